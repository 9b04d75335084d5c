// The interpreter bridge's block runner against its general pass: the same
// guest code run both ways (the instruction trace keeps the bridge on the
// general pass) ends in the same registers, memory and machine time, for
// code that rewrites itself and for the shared instruction-test cartridges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "machine/bus.h"
#include "machine/replacement_bios.h"
#include "platform/hash.h"
#include "runtime/bios_backend.h"
#include "runtime/block_cache.h"
#include "runtime/block_forms.h"
#include "runtime/break_poll.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/dispatch_miss.h"
#include "runtime/exceptions.h"
#include "runtime/flight_recorder.h"
#include "runtime/memory_interface.h"
#include "runtime/time_base.h"
#include "tests/runtime/runtime_fixture.h"
#include "tests/support/picture.h"
#include "video/ppu.h"

namespace {

struct Outcome {
  uint32_t r[16] = {};
  uint32_t cpsr = 0;
  uint64_t cycles = 0;
  uint64_t insns = 0;
  uint64_t skipped = 0;  // passes of wait loops skipped (the block runner's)
  std::string memory;    // digest of work RAM, VRAM and the finished frame

  // The same machine; the same instructions unless one way skipped passes of
  // a wait loop, which runs fewer.
  bool same_as(const Outcome& o) const {
    const bool insns_agree = skipped || o.skipped ? (insns < o.insns) == (skipped > o.skipped) : insns == o.insns;
    return std::equal(r, r + 16, o.r) && cpsr == o.cpsr && cycles == o.cycles && memory == o.memory && insns_agree;
  }
};

Outcome outcome_of(runtime_test::BoundMachine& machine, uint64_t insns_before, uint64_t skipped_before) {
  Outcome o;
  o.skipped = runtime_idle_counters().skipped_iterations - skipped_before;
  for (int i = 0; i < 16; ++i) o.r[i] = g_cpu.R[i];
  o.cpsr = g_cpu.cpsr;
  o.cycles = g_runtime_cycles;
  o.insns = runtime_interpreted_insn_count() - insns_before;
  gba::GbaBus& bus = machine.bus();
  std::vector<uint8_t> all(bus.ewram, bus.ewram + gba::GbaBus::kEwramSize);
  all.insert(all.end(), bus.iwram, bus.iwram + gba::GbaBus::kIwramSize);
  all.insert(all.end(), bus.vram, bus.vram + gba::GbaBus::kVramSize);
  const uint8_t* front = machine.ppu().front_buffer();
  all.insert(all.end(), front, front + 240 * 160 * 3);
  o.memory = sha1_hex(sha1_digest(all.data(), all.size()));
  return o;
}

// Runs `body` once on blocks and once on the general pass; `body` resets the
// runtime and then calls `start`.
template <class Body>
void expect_same_both_ways(const char* what, Body body) {
  Outcome ways[2];
  for (int traced = 0; traced < 2; ++traced) {
    runtime_insn_trace_reset();
    ways[traced] = body([traced] { g_runtime_insn_trace = uint32_t(traced); });
    EXPECT_EQ(runtime_insn_trace_count() != 0, traced != 0) << what;
  }
  g_runtime_insn_trace = 0;
  EXPECT_TRUE(ways[0].same_as(ways[1])) << what << ": blocks ran " << ways[0].insns << " instructions in "
                                        << ways[0].cycles << " cycles, the general pass " << ways[1].insns << " in "
                                        << ways[1].cycles;
}

// ARM code in IWRAM that patches itself: a store into an instruction the
// pipeline already holds shows only once the loop branches back, one into an
// instruction three on shows at once.
TEST(BlockRunner, SelfModifyingCodeRunsAsTheGeneralPassRunsIt) {
  const uint32_t program[] = {
      0xE3A00000,  // 100 mov r0, #0
      0xE3A03004,  // 104 mov r3, #4
      0xE59F2030,  // 108 ldr r2, [pc, #0x30]   = 0x03000118
      0xE59F1030,  // 10C ldr r1, [pc, #0x30]   = add r0, r0, #5
      0xE2800001,  // 110 add r0, r0, #1
      0xE5821000,  // 114 str r1, [r2]          (0x118, already fetched)
      0xE2800001,  // 118 add r0, r0, #1
      0xE2533001,  // 11C subs r3, r3, #1
      0x1AFFFFFA,  // 120 bne 0x110
      0xE5821014,  // 124 str r1, [r2, #0x14]   (0x12C, already fetched)
      0xE582101C,  // 128 str r1, [r2, #0x1C]   (0x134, not yet fetched)
      0xE2800001,  // 12C add r0, r0, #1
      0xE2800001,  // 130 add r0, r0, #1
      0xE2800001,  // 134 add r0, r0, #1
      0xEAFFFFFE,  // 138 b .
      0x00000000,  // 13C
      0x03000118,  // 140
      0xE2800005,  // 144
  };
  expect_same_both_ways("self-modifying ARM code", [&](auto start) {
    runtime_test::reset_runtime();
    start();
    runtime_test::BoundMachine machine;
    for (uint32_t i = 0; i < sizeof program / 4; ++i) machine.poke32(0x03000100 + 4 * i, program[i]);
    g_cpu.cpsr = 0x1F;
    g_cpu.R[13] = 0x03007F00;
    const uint64_t before = runtime_interpreted_insn_count(), skipped = runtime_idle_counters().skipped_iterations;
    EXPECT_EQ(runtime_interp_bridge(0x03000100, 0, 0x03000138, 0), 1u);
    EXPECT_EQ(g_cpu.R[0], 27u) << "2 + 3 * 6 in the loop, then 1 + 1 + 5";
    return outcome_of(machine, before, skipped);
  });
}

// Code whose blocks run on into one another through taken branches (a loop
// back into its own block, a branch into the next block), in the cartridge
// and in IWRAM: a stop address just past the loop, one reached by a branch,
// and caller budgets that end inside the loop or on one of its branches
// stop both ways at the same instruction (instruction 3k + 2 is the loop's
// branch; the stop address wins over a budget that ends there).
TEST(BlockRunner, StopsAndBudgetsFallAtTheSameInstructionThroughBranches) {
  const uint32_t program[] = {
      0xE3A00000,  // 00 mov r0, #0
      0xE3A03064,  // 04 mov r3, #100
      0xE2800001,  // 08 add r0, r0, #1
      0xE2533001,  // 0C subs r3, r3, #1
      0x1AFFFFFC,  // 10 bne 0x08
      0xEA000000,  // 14 b 0x1C
      0xE2800064,  // 18 add r0, r0, #100 (skipped)
      0xE2800002,  // 1C add r0, r0, #2
      0xEAFFFFFE,  // 20 b .
  };
  std::vector<uint8_t> rom(0x200, 0);
  std::memcpy(rom.data(), program, sizeof program);
  struct Case {
    uint32_t stop;
    uint64_t budget;
    uint32_t left;  // what the bridge returns
  };
  for (const uint32_t base : {0x08000000u, 0x03000100u})
    for (const Case& c : {Case{0x14, 0, 1}, Case{0x1C, 0, 1}, Case{0x20, 0, 1}, Case{0x20, 149, 0}, Case{0x20, 150, 0},
                          Case{0x20, 151, 0}, Case{0x20, 301, 0}, Case{0x20, 302, 0}, Case{0x20, 303, 1}}) {
      const uint32_t stop = base + c.stop;
      const std::string what = "stop " + std::to_string(stop) + " budget " + std::to_string(c.budget);
      expect_same_both_ways(what.c_str(), [&](auto start) {
        runtime_test::reset_runtime();
        start();
        runtime_test::BoundMachine machine(rom);
        machine.bus().page_mapper.configure(machine.bus().rom, machine.bus().rom_size);
        if (base >> 24 == 3)
          for (uint32_t i = 0; i < sizeof program / 4; ++i) machine.poke32(base + 4 * i, program[i]);
        g_cpu.cpsr = 0x1F;
        g_cpu.R[13] = 0x03007F00;
        const uint64_t before = runtime_interpreted_insn_count(), skipped = runtime_idle_counters().skipped_iterations;
        EXPECT_EQ(runtime_interp_bridge(base, 0, stop, c.budget), c.left) << what;
        if (c.left) {
          EXPECT_EQ(g_cpu.R[15], stop) << what;
        }
        return outcome_of(machine, before, skipped);
      });
    }
}

// A loop over two blocks in IWRAM run by one bridge after another, with no
// reset between them: what the runner found going from block to block in
// one bridge does not carry over to a bridge that stops inside the block
// gone on into (at a taken branch's target block and at a block's end), nor
// past a block that took the slot of the one gone on into. Each bridge has
// a budget well past its stop, so that one overshooting its stop ends.
TEST(BlockRunner, LinksBetweenBlocksHoldOnlyForTheBridgeAndBlocksFoundThem) {
  constexpr uint32_t kBase = 0x03000100;
  const uint32_t program[] = {
      0xE3A00000,  // 100 mov r0, #0
      0xE3A03005,  // 104 mov r3, #5
      0xE2800001,  // 108 add r0, r0, #1
      0xEA00003B,  // 10C b 0x200
  };
  const uint32_t tail[] = {
      0xE2533001,  // 200 subs r3, r3, #1
      0x1AFFFFBF,  // 204 bne 0x108
      0xE2800010,  // 208 add r0, r0, #16
      0xEAFFFFFE,  // 20C b .
  };
  // Code whose block takes the slot of the one at 0x200.
  using runtime_blocks_detail::slot_of;
  uint32_t other = kBase + 0x400;
  while (slot_of(other) != slot_of(0x03000200)) other += 4;
  ASSERT_LT(other, 0x03007000u);
  struct Run {
    uint32_t pc, stop, r0;
  };
  const Run runs[] = {
      {kBase, 0x0300020C, 5 + 16},  // every link made
      {kBase + 4, 0x03000204, 22},  // the stop in the target of the taken b
      {kBase, 0x03000208, 5},       // the stop at the block after the loop
      {kBase, 0x0300020C, 5 + 16},  // (the links again)
      {other, other + 4, 0},        // takes the slot of the block at 0x200
      {kBase, 0x0300020C, 5 + 16},
  };
  expect_same_both_ways("bridges one after another", [&](auto start) {
    runtime_test::reset_runtime();
    start();
    runtime_test::BoundMachine machine;
    for (uint32_t i = 0; i < 4; ++i) {
      machine.poke32(kBase + 4 * i, program[i]);
      machine.poke32(kBase + 0x100 + 4 * i, tail[i]);
    }
    machine.poke32(other, 0xE3A00000);      // mov r0, #0
    machine.poke32(other + 4, 0xEAFFFFFE);  // b .
    g_cpu.cpsr = 0x1F;
    g_cpu.R[13] = 0x03007F00;
    const uint64_t before = runtime_interpreted_insn_count(), skipped = runtime_idle_counters().skipped_iterations;
    for (const Run& run : runs) {
      const std::string what = "bridge from " + std::to_string(run.pc) + " to " + std::to_string(run.stop);
      EXPECT_EQ(runtime_interp_bridge(run.pc, 0, run.stop, 1000), 1u) << what;
      EXPECT_EQ(g_cpu.R[15], run.stop) << what;
      EXPECT_EQ(g_cpu.R[0], run.r0) << what;
    }
    return outcome_of(machine, before, skipped);
  });
}

// Runs a cartridge both ways for `vblanks` frames as the run loop drives it;
// `own_bios` serves the project's BIOS for the interrupt entry and waits.
void expect_cartridge_same_both_ways(const std::string& path, uint64_t vblanks, bool own_bios) {
  std::vector<uint8_t> image;
  ASSERT_TRUE(testsupport::read_binary(path, image)) << path;
  expect_same_both_ways(path.c_str(), [&](auto start) {
    runtime_test::reset_runtime();
    start();
    runtime_test::BoundMachine machine(image);
    if (own_bios) gba::serve_replacement_bios(machine.bus());
    runtime_test::boot_cartridge(machine);
    const uint64_t before = runtime_interpreted_insn_count(), skipped = runtime_idle_counters().skipped_iterations;
    while (g_runtime_vblank_count < vblanks) runtime_test::run_step(machine, 100000);
    runtime_test::end_cartridge();
    return outcome_of(machine, before, skipped);
  });
}

// IWRAM after an own cartridge ran, as the run loop drives it with the
// project's BIOS, for `vblanks` frames.
std::vector<uint8_t> iwram_after(const char* rom, uint64_t vblanks) {
  std::vector<uint8_t> image;
  if (!testsupport::read_binary(std::string(VELMORANT_TESTPROGS_DIR) + "/" + rom, image)) {
    ADD_FAILURE() << "cannot read " << rom;
    return {};
  }
  runtime_test::reset_runtime();
  runtime_test::BoundMachine machine(image);
  gba::serve_replacement_bios(machine.bus());
  runtime_test::boot_cartridge(machine);
  while (g_runtime_vblank_count < vblanks) runtime_test::run_step(machine, 100000);
  runtime_test::end_cartridge();
  const uint8_t* iwram = machine.bus().iwram;
  return std::vector<uint8_t>(iwram, iwram + gba::GbaBus::kIwramSize);
}

// The word at `offset` of `memory`; 0 past its end (none was read).
uint32_t word_at(const std::vector<uint8_t>& memory, uint32_t offset) {
  uint32_t w = 0;
  if (size_t(offset) + 4 <= memory.size()) std::memcpy(&w, memory.data() + offset, 4);
  return w;
}

// The shared cartridges run through the bridge as the run loop drives it,
// with interrupts, DMA, timers and the high-level BIOS.
TEST(BlockRunner, CartridgesEndInTheSameStateBothWays) {
  for (const char* rom : {"arm.gba", "thumb.gba", "memory.gba", "hello.gba", "shades.gba"})
    expect_cartridge_same_both_ways(testsupport::test_roms_dir() + "/gba-tests/" + rom, 40, false);
}

// Our own cartridges: the benchmark ones, and one made of the edges of the
// block runner's instruction shapes (R15 operands, shifts by 0 and 32, odd
// halfword loads, PUSH and POP with LR and PC, conditional skips, stores into
// the running code) under a timer interrupt every 256 cycles, so that
// interrupts fall due inside blocks, with the wait control changing; and
// loops in IWRAM that an interrupt handler and an HBlank DMA rewrite; and a
// game whose frames wait on a flag in work RAM (the runner skips the
// wait's passes).
TEST(BlockRunner, OwnCartridgesEndInTheSameStateBothWays) {
  for (const char* rom : {"block_forms.gba", "run_cpu.gba", "run_game_like.gba", "ram_loops.gba",
                          "ram_patched_blocks.gba", "homebrew_snake_flag_wait.gba"})
    expect_cartridge_same_both_ways(std::string(VELMORANT_TESTPROGS_DIR) + "/" + rom, 12, true);
}

// Loops in IWRAM run the code that memory holds at each turn, however it
// was rewritten under them: every round's sums lie strictly between those
// of the loop's two versions (2000 or 3000 turns of add #1 or add #2).
TEST(BlockRunner, RamLoopsRunTheCodeRewrittenUnderThem) {
  const std::vector<uint8_t> iwram = iwram_after("ram_loops.gba", 3);
  const uint32_t rounds = word_at(iwram, 0x2004);
  ASSERT_GE(rounds, 4u);
  for (uint32_t round = 0; round < rounds && round < 64; ++round) {
    const char* what[3] = {"ARM loop under interrupts", "Thumb loop under interrupts", "loop under HBlank DMA"};
    const uint32_t turns[3] = {2000, 2000, 3000};
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t sum = word_at(iwram, 0x2100 + 16 * round + 4 * i);
      EXPECT_GT(sum, turns[i]) << what[i] << ", round " << round;
      EXPECT_LT(sum, 2 * turns[i]) << what[i] << ", round " << round;
    }
  }
}

// Loops in IWRAM over two blocks whose second block rewrites the first, away
// from its own code, on every turn (ARM and Thumb), and one whose second
// block, in EWRAM, rewrites its first in IWRAM: the block gone back to runs
// as memory holds it, so each frame's sums are 1,000 turns of an add going
// #1, #2, #1, ...
TEST(BlockRunner, LoopsOverBlocksRunTheBlockTheirStoresRewrote) {
  const std::vector<uint8_t> iwram = iwram_after("ram_patched_blocks.gba", 4);
  const uint32_t frames = word_at(iwram, 0x2000);
  ASSERT_GE(frames, 3u);
  for (uint32_t frame = 0; frame < frames && frame < 64; ++frame) {
    EXPECT_EQ(word_at(iwram, 0x2100 + 8 * frame), 1500u) << "ARM, frame " << frame;
    EXPECT_EQ(word_at(iwram, 0x2104 + 8 * frame), 1500u) << "Thumb, frame " << frame;
    EXPECT_EQ(word_at(iwram, 0x2300 + 4 * frame), 1500u) << "across IWRAM and EWRAM, frame " << frame;
  }
}

// The edge cartridge does its work: rounds finish and interrupts are taken.
TEST(BlockRunner, EdgeCartridgeRunsRoundsUnderInterrupts) {
  const std::vector<uint8_t> iwram = iwram_after("block_forms.gba", 4);
  EXPECT_GT(word_at(iwram, 0x2000), 100u);
  EXPECT_NE(word_at(iwram, 0x2100), 0u);
  EXPECT_NE(word_at(iwram, 0x2104), 0u);
}

}  // namespace

namespace {

// The flags a block keeps apart while it runs: every flags byte comes back
// whole, and each condition a B tests directly agrees with the interpreter's
// test of the byte.
template <unsigned kCond>
void expect_condition_agrees(uint8_t flags, const RuntimeFlags& kept) {
  EXPECT_EQ(runtime_condition_passed<kCond>(kept), armv4t::condition_passed(kCond, flags))
      << "condition " << kCond << " flags 0x" << std::hex << unsigned(flags);
}
template <unsigned... kConds>
void expect_conditions_agree(uint8_t flags, std::integer_sequence<unsigned, kConds...>) {
  RuntimeFlags kept;
  kept.load(flags);
  EXPECT_EQ(kept.merged(flags), flags);
  EXPECT_EQ(kept.merged(uint8_t(flags ^ 0xF0)), uint8_t(flags ^ 0xF0));
  (expect_condition_agrees<kConds>(flags, kept), ...);
}
TEST(BlockRunner, KeptFlagsTestEveryConditionAsTheFlagsByte) {
  for (uint32_t flags = 0; flags < 256; ++flags)
    expect_conditions_agree(uint8_t(flags), std::make_integer_sequence<unsigned, 14>{});
  // A step's result sets N and Z from one value.
  RuntimeFlags kept;
  kept.load(0);
  kept.n = kept.z = 0x80000000u;
  EXPECT_EQ(kept.nibble(), armv4t::kFlagN);
  kept.n = kept.z = 0;
  EXPECT_EQ(kept.nibble(), armv4t::kFlagZ);
}

}  // namespace
