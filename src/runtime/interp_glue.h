// Glue between the runtime's CPU record and the ARMv4T interpreter: the two
// record copies and the I/O-freedom test of the instruction at the pc.
#pragma once

#include <cstddef>

#include "armv4t/cpu_state.h"
#include "runtime/cpu_state.h"

namespace gba {
class GbaBus;
}

void runtime_cpu_to_interp(const RuntimeCpuState& source, armv4t::CpuState& destination);
void runtime_cpu_from_interp(const armv4t::CpuState& source, RuntimeCpuState& destination);
// True only when the instruction at the record's R15 provably touches neither
// I/O registers, nor the BIOS, save memory or the cartridge GPIO registers.
bool runtime_insn_is_io_free(const gba::GbaBus* bus, const RuntimeCpuState& cpu);
// Number of ARM words held by the decode cache (for diagnostics and tests).
size_t runtime_io_free_arm_cache_size();
