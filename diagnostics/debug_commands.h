// The command routines the request loop calls; each replaces the reply.
#pragma once

#include <cstdint>
#include <string>

#include "diagnostics/debug_protocol.h"
#include "diagnostics/debug_server.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

// Memory and I/O reads.
void debug_read_region(const uint8_t* data, uint64_t size, const DebugRequest& request, std::string& reply,
                       uint32_t base);
void debug_read_io(gba::GbaBus& bus, const DebugRequest& request, std::string& reply);

// The sound unit.
void debug_audio_state(gba::GbaBus& bus, const DebugRequest& request, std::string& reply);
void debug_audio_cap(gba::GbaBus& bus, const DebugRequest& request, std::string& reply);
void debug_audio_trace(gba::GbaBus& bus, const DebugRequest& request, std::string& reply);

// The recorders.
void debug_irq_cap(const DebugRequest& request, std::string& reply);
void debug_mmio_cap(const DebugRequest& request, std::string& reply);
void debug_runtime_trace(const TcpDebugServerHooks& hooks, const DebugRequest& request, std::string& reply);
void debug_cyc_anchor(const DebugRequest& request, std::string& reply);

// Machine state.
void debug_write_mem(gba::GbaBus& bus, const DebugRequest& request, std::string& reply);
void debug_matrix_state(gba::GbaBus& bus, std::string& reply);
void debug_m4a_dump(gba::GbaBus& bus, std::string& reply);
void debug_m4a_detect(gba::GbaBus& bus, std::string& reply);
void debug_ppu_state(gba::GbaBus& bus, gba::GbaPpu& ppu, std::string& reply);
void debug_screenshot(gba::GbaBus& bus, gba::GbaPpu& ppu, bool presentation, std::string& reply);
void debug_audio_samples(gba::GbaBus& bus, const DebugRequest& request, std::string& reply);
void debug_state_hash(gba::GbaBus& bus, std::string& reply);
uint64_t debug_fnv1a(const uint8_t* bytes, size_t size, uint64_t hash);
inline constexpr uint64_t kDebugFnvBasis = 0x14650FB0739D0383ull;

// A path a client names for a file, resolved inside `folder` (the current
// folder when empty); false with the reason when it leaves it.
bool debug_confined_path(const std::string& folder, const std::string& requested, std::string& out, std::string& error);
