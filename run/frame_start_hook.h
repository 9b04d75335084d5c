// Work done at the start of every frame: the RAM pokes of the environment
// cheat list, the applied mod cheats and the game's per-frame view callback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mods/cheats.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace velmorant {

struct RunSession;
struct ViewFrameInfo;

// One environment cheat: `bytes` low bytes of `value`, least significant
// first, written to guest RAM at every frame start.
struct RamPoke {
  uint8_t* target = nullptr;
  uint32_t bytes = 0;
  uint32_t value = 0;
};

// Entries "address:bits:value" (hexadecimal, decimal, hexadecimal) separated
// by ";". Invalid entries and entries outside EWRAM and IWRAM are reported
// on standard error and skipped; the count line follows the list.
std::vector<RamPoke> parse_environment_cheats(const std::string& text, gba::GbaBus& bus);
void apply_ram_pokes(const std::vector<RamPoke>& pokes);

// The bus access table mod cheats write through.
CheatBusOps cheat_bus_ops(gba::GbaBus& bus);

void fill_view_frame_info(ViewFrameInfo& info, const gba::GbaPpu& ppu, const gba::GbaBus& bus);

// Installs the frame-start hook when the game has a view callback or cheats
// were kept, and makes the first view call.
void install_frame_start_hook(RunSession& session);

}  // namespace velmorant
