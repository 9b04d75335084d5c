// The timing suite: programs of our own that measure cycle counts with the
// timers, as hardware test cartridges do, run headless by the game program on
// the interpreter's general pass, on its block runner and on native code
// (synchronous healing, with g++ and with tcc). Every runner stores the same counts, pinned here,
// and ends on the same clock; a change that moves any count fails.
//
// Where the handheld's documented timing fixes a count, the pin is that
// count plus the measuring overhead (a timer counts from two cycles after
// the store that starts it, as the hardware timing cartridges measure it):
// the first access of a cartridge halfword costs 1 + 4/3/2/8 cycles and a
// following one 1 + 2/1 (wait state 0), an ARM opcode from the cartridge two halfword accesses, the opcode
// fetch a load pays for sequential (LDR 1S+1N+1I, LDM nS+1N+1I: the fetch
// follows the load's internal cycle, but a new access after a load from the
// cartridge by cartridge code) and a store's non-sequential, the first
// opcode fetched in a 128 KiB block of the cartridge a first access, a DMA
// 2N + 2(n-1)S + 2I, a serial transfer 8 or 32 bits at 64 or 8 cycles a
// bit, a sound FIFO refill of four words every 16 samples, taking the bus 4
// cycles after the timer overflow that asks for it. The multiplies
// are pinned to today's counts, reviewed: the processor's data sheet gives
// MUL 1S+mI (one to four internal cycles by the multiplier's bytes, as
// charged), but this machine charges the opcode fetch after the internal
// cycles as non-sequential, which the data sheet does not settle for the
// cartridge bus; with the prefetch buffer off each multiply in the
// cartridge costs the difference of the two waits more.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "machine/bios_image.h"
#include "machine/replacement_bios.h"
#include "tests/run/child_process.h"
#include "tests/run/engine_runners.h"
#include "tests/support/picture.h"
#include "tests/support/state_dump.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kResultsOffset = 0x4000;  // in IWRAM
constexpr uint32_t kDone = 0x600DF00D;

using runtest::kRunners;
using runtest::Runner;

struct Measured {
  runtest::ChildResult result;
  std::vector<uint32_t> counts;  // up to the end marker
  bool finished = false;         // the end marker was found
  std::string clock;
};

// Ten frames of `program` headless on `runner`, in a folder of their own
// (its heal cache there), ending with `dump_option` (--dump-state or
// --dump-png) writing `file` in it; `path` is set to that file.
runtest::ChildResult run_ten_frames(const std::string& program, const Runner& runner, const char* dump_option,
                                    const char* file, std::string& path,
                                    const std::map<std::string, std::string>& extra_env = {}) {
  // An own program by name, or a shared cartridge by its path there.
  const bool shared = program.find('/') != std::string::npos;
  const std::string folder = fs::path(program).stem().string() + "-" + runner.name;
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "timing-suite" / folder;
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  const std::string image = shared ? testsupport::test_roms_dir() + "/" + program
                                   : std::string(VELMORANT_TESTPROGS_DIR) + "/" + program + ".gba";
  path = (dir / file).string();
  std::map<std::string, std::string> env = runner.env;
  env.insert(extra_env.begin(), extra_env.end());
  env["VELMORANT_HEAL_CACHE"] = (dir / "cache").string();
  return runtest::run_program_until(
      VELMORANT_GAME_PROGRAM,
      {"--rom", image, "--rom-sha1", runtest::file_sha1(image), "--bios-hle", "--frames", "10", dump_option, path,
       "--uncapped"},
      dir.string(), env, [] { return false; }, 240);
}

Measured run_timing_program(const std::string& program, const Runner& runner) {
  std::string dump;
  Measured m;
  m.result = run_ten_frames(program, runner, "--dump-state", "end.state", dump);
  std::smatch clock;
  if (std::regex_search(m.result.out, clock, std::regex(" cycles=([0-9]+)"))) m.clock = clock[1].str();
  const std::vector<uint8_t> bus = testsupport::state_dump_sections(dump)["BUS0"];
  const size_t from = testsupport::kDumpEwramBytes + kResultsOffset;
  const size_t to = testsupport::kDumpEwramBytes + testsupport::kDumpIwramBytes;
  for (size_t at = from; at + 4 <= to && at + 4 <= bus.size(); at += 4) {
    uint32_t word;
    std::memcpy(&word, bus.data() + at, 4);
    if (word == kDone) {
      m.finished = true;
      break;
    }
    m.counts.push_back(word);
  }
  return m;
}

struct TimingProgram {
  const char* name;
  std::vector<uint32_t> counts;
};

void PrintTo(const TimingProgram& p, std::ostream* os) { *os << p.name; }

class TimingSuite : public ::testing::TestWithParam<TimingProgram> {};

TEST_P(TimingSuite, EveryRunnerMeasuresThePinnedCountsAndEndsOnOneClock) {
  std::string first_clock;
  for (const Runner& runner : kRunners) {
    SCOPED_TRACE(runner.name);
    const Measured m = run_timing_program(GetParam().name, runner);
    ASSERT_EQ(m.result.exit_code, 0) << m.result.err;
    ASSERT_TRUE(m.finished) << "the program did not reach its end marker";
    EXPECT_EQ(m.counts, GetParam().counts);
    runtest::expect_native_ran(runner, m.result.out, m.result.err);
    ASSERT_FALSE(m.clock.empty()) << m.result.out;
    if (first_clock.empty()) first_clock = m.clock;
    EXPECT_EQ(m.clock, first_clock) << "the run ended on another clock";
  }
}

// Cartridge code: ten bodies (ARM: empty, 16 NOPs, 8 MULs with a three-cycle
// multiplier, 8 LDRs from IWRAM, an 8-pass loop; the same five in Thumb, the
// MULs with a one-cycle multiplier) at each WAITCNT setting of wait state 0,
// prefetch off then on; then ARM and Thumb 16 NOPs away from and across a
// 128 KiB boundary and 8 branches inside and beyond the prefetch window;
// then Thumb PUSH and POP with an empty list; then stores to WAITCNT; then
// Thumb loads from IWRAM and from the cartridge.
// clang-format off
const TimingProgram kCart{"timing_cart", {
      // WAITCNT 0x0000
      24, 120, 118, 94, 224, 15, 63, 69, 61, 122,
      // WAITCNT 0x0004
      23, 119, 109, 93, 216, 14, 62, 60, 60, 114,
      // WAITCNT 0x0008
      22, 118, 100, 92, 208, 13, 61, 51, 59, 106,
      // WAITCNT 0x000C
      28, 124, 154, 98, 256, 19, 67, 105, 65, 154,
      // WAITCNT 0x0010
      19, 83, 103, 71, 164, 13, 45, 65, 49, 96,
      // WAITCNT 0x0014
      18, 82, 94, 70, 156, 12, 44, 56, 48, 88,
      // WAITCNT 0x0018
      17, 81, 85, 69, 148, 11, 43, 47, 47, 80,
      // WAITCNT 0x001C
      23, 87, 139, 75, 196, 17, 49, 101, 53, 128,
      // The prefetch buffer on (the rows below and the second pair of
      // boundary rows): each count holds the store that starts the timer
      // fetching its opcode as a new access (N - S more than before: the
      // literal load from the cartridge moved the cartridge bus), as the
      // handheld's prefetch cartridges (full_thumb, branch_thumb_2/5/6,
      // Push_no_regs) measure that same sequence. handheld: 8 Thumb LDRs
      // from IWRAM take at least 1S+1N+1I each (24 cycles over the empty
      // body), which the former 20 at a sequential wait of 1 went below;
      // they take 28 there, the first fetches waiting on the buffer that
      // the literal load emptied.
      // WAITCNT 0x4000
      26, 122, 80, 80, 226, 17, 65, 47, 47, 124,
      // WAITCNT 0x4004
      24, 120, 78, 78, 217, 15, 63, 45, 45, 115,
      // WAITCNT 0x4008
      22, 118, 76, 76, 208, 13, 61, 43, 43, 106,
      // WAITCNT 0x400C
      34, 130, 88, 88, 262, 25, 73, 55, 55, 160,
      // WAITCNT 0x4010
      22, 86, 58, 58, 167, 16, 48, 36, 44, 99,
      // WAITCNT 0x4014
      20, 84, 56, 56, 158, 14, 46, 34, 42, 90,
      // WAITCNT 0x4018
      18, 82, 54, 54, 149, 12, 44, 32, 40, 81,
      // WAITCNT 0x401C
      30, 94, 66, 66, 203, 24, 56, 44, 52, 135,
      // boundary and branches, WAITCNT 0x0000
      120, 122, 63, 65, 184, 184, 103, 103,
      // boundary and branches, WAITCNT 0x0014
      82, 84, 44, 46, 130, 130, 76, 76,
      // boundary and branches, WAITCNT 0x4000
      122, 124, 65, 67, 186, 186, 105, 105,
      // boundary and branches, WAITCNT 0x4014
      84, 86, 46, 48, 132, 132, 78, 78,
      // Thumb PUSH {} and POP {}: counts, then SP changes
      41, 61, 64, 64,
      // A store to WAITCNT from 0x0014 leaving the buffer off, then one
      // turning it on: equal, as the handheld's are (the buffer cannot fetch
      // during the store that starts it)
      51, 51,
      // Thumb loads at 0x0014 from IWRAM, then from the cartridge: 4 + 2
      // cycles for the cartridge's word against 1, and 4 against 2 for the
      // opcode fetch after it, a new access to the cartridge
      20, 27,
}};
// clang-format on

// Devices, measured from IWRAM code.
// clang-format off
const TimingProgram kDevices{"timing_devices", {
      // DMA 3 immediate: 16 words IWRAM, 16 halfwords, 1 word, 16 words from EWRAM
      36, 36, 6, 116,
      // armed for VBlank: count, first word; made immediate while enabled:
      // count, first word, control; enabled afresh: count, first word, control
      3, 0, 3, 0, 0x8400, 13, 0x11111111, 0x0400,
      // FIFO A refills: the stopwatch at each of six, 2 then 16 samples of
      // 256 cycles apart (to the wait loop's instruction); each transfer
      // starts 4 cycles after the overflow that asks for it, the overflows
      // counted from the cycle of the write that starts the timer (one after
      // its fetch): the first falls due in the internal cycle that ends the
      // wait loop's load, which it overlaps (the CPU waits 29 of its 30
      // cycles, as the timing_fifo_overlap program below measures), and its
      // interrupt is taken where the stall ends; the later ones do not
      // overlap the load (the CPU waits all 30), and their interrupts (3
      // cycles past the transfer's end) wait for the loop's compare and branch. These are the program's
      // own readings of those rules, which the handheld's fifo_dma_fifo_3, _5
      // and _6 and BL_IRQ cartridges check; no cartridge reads this loop.
      340, 854, 4950, 9046, 13142, 17238,
      // IF: cancelled (IF before, after, taken), left standing (the same)
      16, 0, 0, 16, 16, 1,
      // timer interrupt armed by a write, due after 256 and 1024 cycles:
      // stopwatch and wait-loop passes each (the timer starts at the cycle
      // of the store's write, one after its fetch: the interrupt comes
      // one pass of the loop later; the request reaches the CPU 3 cycles
      // after the overflow, within the loop's instruction that ends there,
      // and the handler's read comes after the interrupt's 2-cycle entry,
      // as the handheld's BL_IRQ cartridge measures a request due inside an
      // instruction)
      322, 34, 1090, 130,
      // serial from the start bit: 8 bits at 256 KiHz and 2 MiHz, 32 bits at both
      518, 70, 2058, 266,
      // the stopwatch read back by the load after the store that starts it
      0,
}};
// clang-format on

// Sound FIFO A refills, from IWRAM code: a window in which timer 0
// overflows onto the empty FIFO, one in which it does not, and one after the
// sound unit was switched off (with overflows while off) and on again. A
// refill of four words from EWRAM costs 2N + 2(n-1)S + 2I = 7 + 21 + 2 = 30
// cycles more than the window alone, as the hardware timing cartridges'
// sound FIFO cases measure it (0x51 against 0x33).
// clang-format off
const TimingProgram kSoundFifo{"timing_sound_fifo", {
      // refilled, not overflowing, refilled after sound off and on
      113, 83, 113,
}};
// clang-format on

// A sound driver's FIFO A refills (timer 0 at 1,024 cycles a sample, DMA 1
// from EWRAM, a VBlankIntrWait each frame) seen from a poll of timer 0 in
// its frame work, over six frames: a read 3 cycles after the overflow goes
// through and one 4 cycles after is held, as the handheld's sound FIFO
// cartridges measure the refill's start; the hold is the transfer,
// 2N + 2(n-1)S + 2I = 30 cycles for four words from EWRAM, on the poll's
// 12-cycle step, but 29 for a refill due in the internal cycle that ends the
// poll's load, which it overlaps (see timing_fifo_overlap); a refill every
// 16 samples of the polled time.
// clang-format off
const TimingProgram kSoundDriver{"timing_sound_driver", {
      // refills seen, latest read let through, earliest held (cycles after
      // the overflow), longest and shortest step with a refill in it
      53, 3, 34, 42, 41,
}};
// clang-format on

// Padding in a game's cartridge code: runs of one instruction (2,048 ARM
// NOPs or zero words, 4,096 Thumb NOPs or zero halfwords), each timed
// against its bare return, so that every count is the run's opcode fetches
// alone: 2,048 sequential words or 4,096 sequential halfwords at 1 + 1
// (WAITCNT 0x0014) or 1 + 2 (0x0000) cycles a halfword, the prefetch
// buffer on or off alike (a run with no idle cycle leaves it nothing to
// fetch ahead), and where the run goes over a 128 KiB boundary the first
// fetch there a first access: N - S = 2 cycles more at either setting. A
// branch or a loop into the middle of a run pays for the rest of it alone.
// clang-format off
const TimingProgram kPadding{"timing_padding", {
      // WAITCNT 0x0014: ARM NOPs, Thumb NOPs
      8192, 8192,
      // WAITCNT 0x0000: ARM zero words, Thumb zero halfwords
      12288, 12288,
      // WAITCNT 0x4014: ARM NOPs; ARM then Thumb NOPs across a boundary
      8192, 8194, 8194,
      // WAITCNT 0x0000: Thumb NOPs across a boundary
      12290,
      // WAITCNT 0x0014, into the middle of a run: 512 ARM NOPs before a loop
      // head inside it, run once; 1,024 ARM and 512 Thumb NOPs after the
      // target of a branch over the first half
      2048, 4096, 1024,
}};
// clang-format on

// Sound FIFO A refills (four words from EWRAM: 30 cycles of bus) that fall
// due on every cycle of one instruction in a game's main loop, code in
// IWRAM at WAITCNT 0x0014. Each stretch is 48 NOPs, the instruction, 12
// NOPs, timed by the stopwatch; a sweep of 16 timer reloads moves the
// refill one cycle earlier each time, and a last pass has none. Without a
// refill a stretch takes 1 + 2 + 48 + the instruction + 12 cycles: LDR of a
// cartridge word 1S+1N+1I = 1 + 6 + 1, LDM of two IWRAM words 1 + 2 + 1, an
// ADD shifted by a register 1S+1I, a STR to IWRAM 2N. A refill adds its 30
// cycles, but the CPU does not use the bus in an internal cycle: one due in
// the internal cycle that ends the instruction takes the bus at once, and
// one due inside the data access before it (after the access's first cycle)
// at that access's end; either overlaps the internal cycle, and the CPU
// waits 29. The handheld's sound FIFO cartridge fifo_dma_fifo_5 shows the
// second (a refill due in the last cycle of a cartridge load's data access
// reads 0x58, not 0x59). One due as the access begins has the bus first,
// and the CPU waits all 30; so does one due anywhere in the STR.
// clang-format off
const TimingProgram kFifoOverlap{"timing_fifo_overlap", {
      // LDR: due after it, at its end, in its internal cycle, the last five
      // cycles of its 6-cycle access, its access's first cycle and before
      101, 101, 101, 101, 101, 101, 100, 100, 100, 100, 100, 100, 101, 101, 101, 101, 71,
      // LDM: due in its internal cycle only among its 1-cycle accesses
      97, 97, 97, 97, 97, 97, 97, 97, 97, 97, 96, 97, 97, 97, 97, 97, 67,
      // ADD shifted by a register: its internal cycle
      95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 94, 95, 95, 95, 65,
      // STR: no internal cycle
      95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 65,
}};
// clang-format on

// The prefetch buffer around a game's cartridge code at WAITCNT 0x4014, the
// buffer filled by loads from EWRAM first: each helper against its twin.
// A block transfer or a swap with the cartridge stops the buffer as one
// load or store does, so each differs from its twin by its further data
// accesses alone (LDM and STM nS+1N+1I against LDR 1S+1N+1I and STR 2N:
// a sequential word 1 + 3 cycles; SWP 1S+2N+1I: its write, a first word
// 1 + 5), and the opcodes after it are new accesses in both, none taken
// from the buffer.
// clang-format off
const TimingProgram kBuffer{"timing_buffer", {
      // Thumb LDMIA and STMIA of two words, ARM LDMIA of four words, SWP
      4, 4, 12, 6,
}};
// clang-format on

// Copies by the memory they move between, from IWRAM code in forced blank
// (the picture unit never holds video memory), each DMA count 2 over the
// transfer as above. The handheld's DMA documentation gives a transfer
// 2N + 2(n-1)S + xI, its reads and writes timed by each area's waits and bus
// width, x = 2, or 4 when both sides are in the cartridge area; its memory
// documentation gives EWRAM 3 cycles a halfword (6 a word), VRAM and palette
// RAM 1 a halfword on a 16-bit bus (2 a word), OAM 1 a word; WAITCNT's
// gives the cartridge's waits (a word two halfword accesses, the second
// sequential) and forces a non-sequential access where a 128 KiB block
// opens, also inside a transfer (an LDMIA's word there, its example). So a
// transfer across a boundary costs N - S more than one inside a block (2
// at WAITCNT 0x0000), and LDMIA of eight cartridge words nS+1N+1I = 1 + 8 +
// 7 * 6 + 1, or 2 more across one, in a loop as alone, in Thumb as in ARM.
// The prefetch buffer serves only opcodes fetched from the cartridge (its
// documentation: code in RAM reading the cartridge is not affected), so it
// leaves a DMA from the cartridge as it was; a word count of 0 is the
// largest, 0x4000 units for DMA 0; and a channel of higher priority pauses
// a lower one for its own transfer, so DMA 0 at HBlank runs at the HBlank
// even inside DMA 3, and the CPU waits for both. The LCD documentation has
// the HBlank condition on every line, VBlank's hidden ones too: 228 HBlank
// interrupts a frame. A transfer's units each read and then write in turn
// (2N + 2(n-1)S), so a DMA of a running timer's count reads it a unit's
// cycles apart: an I/O read 1 (a word too, on its 32-bit bus) and an IWRAM
// write 1, an EWRAM halfword write 3 and a word 6.
// clang-format off
const TimingProgram kDmaAreas{"timing_dma_areas", {
      // cartridge to IWRAM: halfwords and words at WAITCNT 0x0000 (4,2
      // waits) and 0x0014 (3,1), halfwords from wait states 1 (4,4) and 2 (4,8)
      70, 118, 54, 86, 100, 160,
      // halfwords and words across a 128 KiB boundary, WAITCNT 0x0000
      72, 120,
      // IWRAM to EWRAM (halfwords, words), VRAM (halfwords, words),
      // palette RAM and OAM (words)
      68, 116, 36, 52, 52, 36,
      // cartridge to cartridge, halfwords: both sides' waits and 4I
      106,
      // cartridge to IWRAM with the prefetch buffer on: as off
      70,
      // LDMIA of eight words inside a block, across a boundary
      52, 54,
      // the same, 16 passes of a loop (1 + 3 for SUBS and BNE a pass)
      894, 926,
      // Thumb LDMIA of four words (1 + 8 + 3 * 6 + 1), once and 16 passes
      // of a loop (1 + 1 + 3 for MOV, SUB and BNE a pass): inside a block,
      // then across a boundary
      28, 526, 30, 558,
      // DMA 0, word count 0: 0x4000 halfwords, IWRAM to IWRAM
      32772,
      // DMA 3 of 1,000 halfwords with DMA 0's HBlank copy inside it: the
      // CPU waits for both (LDRH, STRH 3 + 2, then 2,002 + 4); DMA 0's
      // readings a line apart, the one inside DMA 3 as the rest
      2011, 1232, 1232,
      // HBlank interrupts in a frame: one a line, VBlank's lines too
      228,
      // DMA 3 of the stopwatch's count, the steps from each unit's reading
      // to the next: halfwords into IWRAM, into EWRAM, words into EWRAM
      2, 2, 2, 4, 4, 4, 7, 7, 7,
      // the same by DMA 0 at an HBlank, halfwords into IWRAM
      2, 2, 2,
}};
// clang-format on

// Timers and what they time, from IWRAM code. The handheld's timer
// documentation: a 32-bit store that sets the reload and the start bit
// together starts the count from the new reload; the reload goes into the
// count only at the start and at an overflow, so one written while the
// timer runs leaves the count going on and is the count after the next
// overflow; a count-up timer steps once for each overflow of the timer
// before it (timer 0 reloading 0xFFFF overflows every cycle, so it reads as
// the stopwatch does over the same NOPs, and one started while its chain
// runs counts from its start as any timer does, a control write taking
// effect as the stopwatch's); prescalers 64, 256 and 1024 step
// once every as many cycles (reads 4,096 cycles apart differ by 64, 16, 4
// whatever the prescaler's phase). Its LCD timing: a line is 1,232 cycles
// and a frame 228 lines, 280,896 cycles: DMA started by each HBlank, by
// each VBlank and a VCOUNT-match interrupt each frame, with the CPU halted
// between, come that far apart (280,896 is 4,389 steps of prescaler 64 and
// 18,752 more than four wraps of the stopwatch); a timer's interrupt, with
// the CPU halted between, comes every (0x10000 - reload) of its steps (a
// halt ends on the request with IME off as well: the interrupt control
// documentation ends HALT when IE and IF share a bit); a stopped timer
// keeps its count and only a start loads the reload (neither a control
// write that leaves it running nor a reload write touches the count); and
// no HBlank starts a DMA in VBlank (the handheld's programming manual: no
// start trigger is sent then), so a repeating HBlank DMA moves 160 units a
// frame. The processor's data sheet has a block transfer's data cycles one
// after the other (STM nS + 1N, LDM nS + 1N + 1I), an I/O access a cycle:
// two timers started by one STM start a cycle apart, and one LDM reads two
// a cycle apart.
// clang-format off
const TimingProgram kTimerUnits{"timing_timer_units", {
      // started with its reload by one store: the count read after it
      0x1234,
      // reload 0x8000 written 2 cycles after a start from 0xFFF0: the count
      // then, and 23 cycles later (9 past the overflow)
      0xFFF2, 0x8009,
      // timer 1 counting timer 0's overflows, the stopwatch: over 16 NOPs
      16, 16,
      // over 16 NOPs from their start: timer 1 counting up, started with
      // timer 0 running; timer 2 counting up on timer 1 counting up on
      // timer 0, started before them, then while they run
      16, 16, 16,
      // prescalers 64, 256, 1024 over 4,096 cycles
      64, 16, 4,
      // stopwatch readings by HBlank DMA, lines 0-7
      1232, 1232, 1232, 1232, 1232, 1232, 1232,
      // prescaler-64 readings by VBlank DMA, three frames
      4389, 4389,
      // stopwatch readings by the VCOUNT-match handler, three frames
      18752, 18752,
      // stopwatch readings by timer 2's handler: from reload 0xFE00 at
      // prescaler 1, from 0xFFF0 at 64, from 0xFFFC counting up on timer 1
      // (0xFF00 at prescaler 1)
      512, 512, 512, 512, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024,
      // stopwatch readings after halts ended by timer 2 (from 0xFF00) with
      // IME off
      256, 256, 256, 256,
      // a stopped timer's count 16 cycles on, a restart's count from its
      // new reload
      0, 0x2000,
      // a running timer's count after its IRQ bit is set (8 NOPs, a MOV
      // and the write's 2 cycles: no restart), a stopped one's change on a
      // reload write
      11, 0,
      // units HBlank DMA moved over a frame
      160,
      // timers 0 and 1 started by one STM, read by two LDRH (3 cycles
      // apart): timer 1's count less timer 0's; started by two STR (2
      // cycles apart), read by one LDMIA: timer 0's less timer 1's
      2, 1,
      // timers 1 and 2 at prescaler 64 started 32 cycles apart, read by one
      // LDMIA at 8 passes half a period out of step: timer 1's count less
      // timer 2's. The four timers share one clock divider (the handheld's
      // timer documentation), so the two step together and the difference
      // holds at every pass; it would be 1 at every other pass if each
      // counted its periods from its own start.
      0, 0, 0, 0, 0, 0, 0, 0,
}};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Programs, TimingSuite,
                         ::testing::Values(kCart, kDevices, kSoundFifo, kSoundDriver, kPadding, kFifoOverlap, kBuffer,
                                           kDmaAreas, kTimerUnits),
                         [](const auto& info) { return std::string(info.param.name); });

// What a polling program sees of the picture unit and of a serial interrupt
// that wakes a halted CPU. The handheld's line is 1,232 cycles; VCOUNT moves
// at its start and the HBlank flag of DISPSTAT is set from cycle 1,008 to
// its end, so the flag rises 224 cycles before VCOUNT changes and 1,008
// after. A poll pass of these loops takes 7 cycles and each edge is seen up
// to a pass late, with the stopwatch's own start and read around it: a
// distance counts as right within 16 cycles. A serial transfer at 256 KiHz
// takes 64 cycles a bit; the interrupt's entry and the handler's first load
// come after its end, within 48 cycles on any runner.
struct Window {
  const char* what;
  uint32_t low, high;
};

// `program` on every runner: each reaches its end marker with `size`
// counts, which `check` looks at; native code ran on the native runners;
// every runner measures the first one's counts and ends on its clock.
// The objects native runner `runner` built for `program` whose source holds
// a match of `pattern` (of ARM code or of Thumb code alone where `mode` is
// "a" or "t", as the source's name ends).
size_t native_objects_holding(const char* program, const char* runner, const char* pattern, const char* mode = "") {
  const std::regex wanted(pattern);
  const std::string ending = *mode ? std::string("_") + mode + ".c" : ".c";
  const fs::path cache =
      fs::path(VELMORANT_TEST_OUTPUT_DIR) / "timing-suite" / (std::string(program) + "-" + runner) / "cache";
  size_t holding = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(cache, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().string().ends_with(ending)) {
      std::ifstream in(it->path());
      const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      holding += std::regex_search(source, wanted);
    }
  return holding;
}

void expect_every_runner_alike(const char* program, size_t size,
                               const std::function<void(const std::vector<uint32_t>&)>& check) {
  std::vector<uint32_t> first;
  std::string first_clock;
  for (const Runner& runner : kRunners) {
    SCOPED_TRACE(runner.name);
    const Measured m = run_timing_program(program, runner);
    ASSERT_EQ(m.result.exit_code, 0) << m.result.err;
    ASSERT_TRUE(m.finished) << "the program did not reach its end marker";
    ASSERT_EQ(m.counts.size(), size);
    check(m.counts);
    runtest::expect_native_ran(runner, m.result.out, m.result.err);
    if (first.empty()) first = m.counts, first_clock = m.clock;
    EXPECT_EQ(m.counts, first) << "runners measured differently";
    EXPECT_EQ(m.clock, first_clock) << "the run ended on another clock";
  }
}

TEST(TimingSuiteVideo, PollsSeeEveryLineAndTheFlagDistancesAndSerialWakesOnTime) {
  const Window kWindows[] = {
      {"distinct lines a VCOUNT poll sees in two frames", 228, 228},
      {"highest line seen", 227, 227},
      {"a wait for VCOUNT 161 reaches it", 161, 161},
      {"a wait for VCOUNT 220 reaches it", 220, 220},
      {"a wait for VCOUNT 227 reaches it", 227, 227},
      {"HBlank flag rising to VCOUNT changing", 224 - 16, 224 + 16},
      {"VCOUNT changing to HBlank flag rising", 1008 - 16, 1008 + 16},
      {"8 bits, woken from HALTCNT", 512, 512 + 48},
      {"8 bits, woken from the BIOS halt", 512, 512 + 48},
      {"32 bits, woken from HALTCNT", 2048, 2048 + 48},
      {"32 bits, woken from the BIOS halt", 2048, 2048 + 48},
      {"serial interrupts taken", 4, 4},
  };
  expect_every_runner_alike("timing_video", std::size(kWindows), [&](const std::vector<uint32_t>& counts) {
    for (size_t i = 0; i < std::size(kWindows); ++i) {
      EXPECT_GE(counts[i], kWindows[i].low) << kWindows[i].what;
      EXPECT_LE(counts[i], kWindows[i].high) << kWindows[i].what;
    }
  });
}

// One wait routine polling VCOUNT against the line in a register, called
// for lines 100, 50, 200, 150 and 10 in turn from the start of a frame
// (timing_vcount_targets), the VBlank interrupt counting frames: each wait
// ends on its line, in the frame the handheld's VBlank at line 160 puts it
// (the skip of a wait's passes works out each line ahead anew for the
// line it waits for).
TEST(TimingSuiteVideo, AWaitForEachLineInTurnEndsThereInItsFrame) {
  expect_every_runner_alike("timing_vcount_targets", 10, [](const std::vector<uint32_t>& counts) {
    const uint32_t kExpected[] = {0, 100, 1, 50, 2, 200, 2, 150, 3, 10};  // frame, line
    EXPECT_EQ(counts, std::vector<uint32_t>(std::begin(kExpected), std::end(kExpected)));
  });
}

// Main loops that wait for each VBlank by polling, as games do: a still
// title screen polling VCOUNT (video_title_polled) or the VBlank flag of
// DISPSTAT (video_title_polled_dispstat), a game in Thumb code polling
// VCOUNT (homebrew_snake_vcount_wait), and a game polling a flag in work
// RAM that its interrupt handler raises (homebrew_snake_flag_wait); a
// title screen waiting after each VBlank for the start key by polling
// KEYINPUT (video_title_keywait), without input and with start held on
// frames 4-6 (the host sets the keys at frame boundaries); and a
// test cartridge idling on a branch to itself once its verdict is drawn.
// Headless, the picture unit runs behind the clock between the events it
// must stop at, and a read works out the line and flags from its position
// and the lag; the block runner and native code skip the wait's passes up
// to the first change a read could see that would end the wait (what the
// read sees at each line and HBlank ahead, and what the loop does with it,
// are worked out), so a polled wait costs a few skips a frame; a wait on
// work RAM sees no line change, and its passes, which write nothing, are
// skipped past the lines drawn at their HBlank (drawn later from the same
// memory, as for a halted CPU). Every runner ends on the same clock with
// the same picture (the general pass, which skips none, included); the
// skipping runners skipped most cycles in a few skips a frame.
TEST(TimingSuiteVideo, APolledVBlankWaitIsSkippedToEachChangeAndEndsOnTheInterpretersClock) {
  struct Wait {
    const char* program;
    uint64_t most_skips;    // over the ten frames; 0: any number
    const char* keys = "";  // an input trace replayed, if any
  };
  for (const Wait wait :
       {Wait{"video_title_polled", 10 * 4}, Wait{"video_title_polled_dispstat", 10 * 4},
        Wait{"homebrew_snake_vcount_wait", 10 * 4}, Wait{"homebrew_snake_flag_wait", 10 * 8},
        Wait{"video_title_keywait", 10 * 4}, Wait{"video_title_keywait", 10 * 4, "0,0x3ff\n4,0x3f7\n7,0x3ff\n"},
        Wait{"timing/DMA_DMA_Mode_Change.gba", 0}}) {
    const char* program = wait.program;
    SCOPED_TRACE(std::string(program) + (*wait.keys ? " with start held on frames 4-6" : ""));
    std::map<std::string, std::string> input;
    if (*wait.keys) {
      const fs::path trace = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "timing-suite" / "start-held.trace";
      fs::create_directories(trace.parent_path());
      std::ofstream(trace) << wait.keys;
      input["VELMORANT_INPUT_REPLAY"] = trace.string();
    }
    std::string first_clock, first_picture;
    for (const Runner& runner : kRunners) {
      SCOPED_TRACE(runner.name);
      std::string png;
      const runtest::ChildResult r = run_ten_frames(program, runner, "--dump-png", "end.png", png, input);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      if (*wait.keys) EXPECT_NE((r.out + r.err).find("input_replay=ENABLED"), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find("compile FAILED"), std::string::npos) << r.err;
      std::smatch clock;
      ASSERT_TRUE(std::regex_search(r.out, clock, std::regex(" cycles=([0-9]+)"))) << r.out;
      const std::string picture = testsupport::read_text(png);
      ASSERT_FALSE(picture.empty());
      if (first_clock.empty()) first_clock = clock[1].str(), first_picture = picture;
      EXPECT_EQ(clock[1].str(), first_clock) << "the run ended on another clock";
      EXPECT_TRUE(picture == first_picture) << "the picture differs";
      if (runner.env.count("VELMORANT_INSN_TRACE")) continue;
      std::smatch elided;
      ASSERT_TRUE(std::regex_search(
          r.err, elided, std::regex(R"(elided [0-9]+ loop iterations \(([0-9]+) cycles\) over ([0-9]+) skip ops)")))
          << r.err;
      EXPECT_GT(std::stoull(elided[1].str()), std::stoull(clock[1].str()) / 2)
          << "most of the wait was run pass by pass";
      if (wait.most_skips != 0)
        EXPECT_LE(std::stoull(elided[2].str()), wait.most_skips) << "the wait was cut at lines or HBlanks";
    }
  }
}

// Interrupts in a game's Thumb code (timing_irq_calls): a cartridge loop of
// BL calls under a timer interrupt every 211 cycles, its handler in IWRAM.
// The handheld takes no interrupt between a BL's two halves (its BL_IRQ
// cartridge: one due at the first half's end is taken after the second);
// here none is taken there on any runner, among thousands taken everywhere
// else in the loop, and every runner takes each at the same boundary (the
// handlers' reads of the timer agree).
TEST(TimingSuiteInterrupts, NoneIsTakenBetweenTheHalvesOfABlAndEveryRunnerAgrees) {
  expect_every_runner_alike("timing_irq_calls", 3, [](const std::vector<uint32_t>& counts) {
    EXPECT_GT(counts[0], 1000u) << "interrupts taken";
    EXPECT_EQ(counts[1], 0u) << "interrupts taken between a BL's halves";
  });
}

// A device's interrupt request as a program polling IF sees it
// (timing_irq_flags, Thumb code in the cartridge): the overflow that
// reloads a timer's count sets its request, and the end of a serial
// transfer clears SIOCNT's start bit and sets its request, so IF shows each
// from the read on that first shows the reload or the end, where the reads
// fall on any phase of it (the phases put the first sighting on several
// reads). An acknowledgement written to IF acts at its cycle as a read
// does: at each of five phases of a timer's one overflow, where a read of
// IF in its place shows the request, the acknowledgement clears it (the
// overflow came before its write, if inside its instruction), else the
// request is raised after it and a later read shows it.
TEST(TimingSuiteInterrupts, IfShowsARequestFromTheReadThatShowsItsCause) {
  expect_every_runner_alike("timing_irq_flags", 35, [](const std::vector<uint32_t>& counts) {
    std::set<uint32_t> sightings;
    for (size_t phase = 0; phase < 5; ++phase) {
      const uint32_t* at = &counts[20 + 3 * phase];
      const uint32_t read_first = at[0], read_later = at[1], after_ack = at[2];
      EXPECT_EQ(read_later, 8u) << "phase " << phase << ": the overflow is past by the later read";
      EXPECT_EQ(after_ack, read_first != 0 ? 0u : 8u) << "phase " << phase;
      sightings.insert(read_first);
    }
    EXPECT_EQ(sightings.size(), 2u) << "the phases fall on one side of the overflow";
    for (const size_t from : {size_t(0), size_t(10)}) {
      SCOPED_TRACE(from == 0 ? "timer 0" : "serial");
      std::set<uint32_t> first_reads;
      for (size_t phase = 0; phase < 5; ++phase) {
        EXPECT_EQ(counts[from + 2 * phase], counts[from + 2 * phase + 1]) << "phase " << phase;
        EXPECT_LT(counts[from + 2 * phase + 1], 6u) << "phase " << phase << ": no read saw it";
        first_reads.insert(counts[from + 2 * phase + 1]);
      }
      EXPECT_GE(first_reads.size(), 3u) << "the phases fall on too few reads to tell";
    }
  });
}

// A timer interrupt that comes due while an immediate DMA holds the bus
// (timing_dma_irq: Thumb code in IWRAM starts the timer, then the transfer,
// and runs on through one-cycle instructions). The handheld's synchroniser
// stands still while a transfer holds the CPU (public hardware reports: a
// request that rises inside an HBlank transfer held in a load is taken
// later than at the transfer's end, by two instructions there), so such a
// request passes its three cycles (BL_IRQ's) after the end. The count here
// follows from the cartridges' two numbers, not from a report of this
// shape: two of the three cycles are the access the transfer held
// (fifo_dma_fifo_3 and _6), so one one-cycle instruction runs first,
// wherever in the transfer the request rose. One that rises after the end
// is taken three cycles after its rise, an instruction later for each
// cycle later.
TEST(TimingSuiteInterrupts, ARequestRisingInsideATransferPassesItsSynchroniserAfterIt) {
  constexpr size_t kInside[] = {8, 9, 10, 11, 12};  // 10 to 192 cycles after the timer's start
  constexpr size_t kAfter = 13;                     // 194 cycles on, past the transfer
  expect_every_runner_alike("timing_dma_irq", 20, [&](const std::vector<uint32_t>& counts) {
    for (size_t pass : kInside) EXPECT_EQ(int32_t(counts[pass]), 1) << "pass " << pass;
    for (size_t pass = kAfter; pass + 1 < counts.size(); ++pass)
      EXPECT_EQ(int32_t(counts[pass + 1]) - int32_t(counts[pass]), 2) << "pass " << pass;
    EXPECT_GT(int32_t(counts[kAfter]), 1);
  });
}

// Interrupts around MSR writes of the I bit (timing_msr_irq, ARM code in
// IWRAM under timer 0). The handheld latches I as the next instruction is
// decoded (public hardware reports on its PSR tests): an MSR that clears I
// with a request standing runs one more instruction before the request is
// taken, and a request that passes the synchroniser as a masking MSR ends
// is still taken there, with the interrupted code's I set. Passes that
// start the timer 1 to 15 cycles before the masking MSR's end see the
// request taken a cycle's instruction later for each cycle later, up to
// the MSR's own end, and never after.
TEST(TimingSuiteInterrupts, AnMsrsChangeOfTheMaskIsSeenOneInstructionLate) {
  constexpr int32_t kNone = 99;
  expect_every_runner_alike("timing_msr_irq", 16, [&](const std::vector<uint32_t>& counts) {
    EXPECT_EQ(int32_t(counts[0]), 1) << "unmasking: where the standing request is taken";
    int32_t last_taken = -100;
    size_t taken_passes = 0;
    for (size_t pass = 1; pass < counts.size(); ++pass) {
      const int32_t at = int32_t(counts[pass]);
      if (at == kNone) continue;
      ++taken_passes;
      EXPECT_EQ(at, last_taken == -100 ? at : last_taken + 1) << "pass " << pass;
      last_taken = at;
    }
    EXPECT_EQ(last_taken, 0) << "the last pass taken is taken after the masking MSR";
    EXPECT_GE(taken_passes, 3u);
    EXPECT_EQ(int32_t(counts.back()), kNone) << "a request due after the masking MSR waits";
  });
}

// Reads of the BIOS from the cartridge (timing_bios_latch), which the BIOS
// answers with the last opcode it fetched. The handler it calls reads
// 0xE25EF004, the handheld's value during an interrupt: its BIOS, as the
// one served here, calls the handler with the LDR two opcodes before that
// SUBS PC, LR, #4. After the BIOS's code has left (a wait's return, an
// interrupt's return into the cartridge) a read gives the opcode two after
// the instruction that left it.
TEST(TimingSuiteBios, ReadsFromOutsideSeeTheLastOpcodeTheBiosFetched) {
  const gba::GbaBiosImage& bios = gba::replacement_bios_image();
  // The waits' way out: LDMFD SP!, {R11, R12, LR}, then MOVS PC, LR.
  uint32_t wait_return = 0;
  for (uint32_t at = 0; at + 12 <= gba::GbaBiosImage::kSize; at += 4)
    if (bios.read_u32(at) == 0xE8BD5800u && bios.read_u32(at + 4) == 0xE1B0F00Eu) wait_return = at + 4;
  ASSERT_NE(wait_return, 0u);
  constexpr uint32_t kInterruptReturn = 0x13C;  // SUBS PC, LR, #4
  ASSERT_EQ(bios.read_u32(kInterruptReturn), 0xE25EF004u);
  expect_every_runner_alike("timing_bios_latch", 24, [&](const std::vector<uint32_t>& counts) {
    for (size_t frame = 0; frame < 8; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      EXPECT_EQ(counts[3 * frame], 0xE25EF004u) << "read by the handler";
      EXPECT_EQ(counts[3 * frame + 1], bios.read_u32(wait_return + 8)) << "after the wait";
      EXPECT_EQ(counts[3 * frame + 2], bios.read_u32(kInterruptReturn + 8)) << "after the interrupt";
    }
  });
}

// ARM code entered with bit 1 of the pc set (cpu_pc_bit1): a Thumb `bx pc`
// at an address that is not a word's. The handheld fetches the aligned
// words and keeps the bit in the pc (public hardware tests of a MOV from pc
// there), so a MOV from pc reads the helper's address + 6 + 8, a
// pc-relative load reads its word rotated by a halfword, and a branch runs
// on from its target; the helper runs in the cartridge and in IWRAM on
// every frame, native code calling it on the native runners.
TEST(CpuPcBit1, ArmCodeEnteredAtAHalfwordFetchesWordsAndReadsThePcItHolds) {
  expect_every_runner_alike("cpu_pc_bit1", 24, [](const std::vector<uint32_t>& counts) {
    for (size_t call = 0; call < 8; ++call) {
      SCOPED_TRACE(call % 2 ? "in IWRAM" : "in the cartridge");
      EXPECT_EQ(counts[3 * call], 14u) << "MOV from pc";
      EXPECT_EQ(counts[3 * call + 1], 0x56781234u) << "pc-relative LDR";
      EXPECT_EQ(counts[3 * call + 2], 30u) << "loop";
    }
  });
}

// A game's loop with the prefetch buffer on (homebrew_timed_calls, built
// from C): helpers called from several places, so that their returns go
// back to different callers, tables read from the cartridge, multiplies by
// changing values, a routine in IWRAM, each call timed with a timer. The
// block runner takes a block's buffer fetches from what it recorded for
// the block and its entry state, the alternative fetch of a place kept
// beside it; every runner times every call alike, to the cycle.
// Native code runs the game's batched runs in their copy timed by the
// buffer (the game turned it on before its helpers were compiled).
TEST(TimingSuiteBufferedGame, EveryRunnerTimesEveryCallAlike) {
  expect_every_runner_alike("homebrew_timed_calls", 16, [](const std::vector<uint32_t>& counts) {
    // Each frame's work: a few thousand cycles, and a sum of its calls'.
    for (size_t frame = 0; frame < 8; ++frame) EXPECT_GT(counts[2 * frame + 1], 1000u) << frame;
  });
  for (const char* runner : {"native", "native-tcc"})
    EXPECT_GT(native_objects_holding("homebrew_timed_calls", runner, "OVERLAY_RUN_FETCH(_IN)?\\("), 0u)
        << runner << ": no object has a run timed by the buffer";
}

// A game's loops of BL calls to small helpers that only work on registers
// (timing_leaf_calls with the buffer off, timing_leaf_calls_buffered with
// it on), under a timer interrupt every 211 cycles: native code runs such a
// helper in place inside the caller's batched run (with the buffer on, each
// of its instructions timed by the buffer at the run's own time), and goes
// out of it where an interrupt or another event falls inside. Every runner
// serves each interrupt as late, ends each loop on the same cycle and
// computes the same sums.
TEST(TimingSuiteCalls, HelpersRunInPlaceServeEveryInterruptAsTheInterpreter) {
  const char* kCalleeLeaves = R"(OVERLAY_BATCH_LEAVE\(_owed, 0x[0-9A-F]+u, _cyc_[0-9A-F]+\);\n +return;)";
  uint32_t arm_sum = 0, clamps = 0, thumb_sum = 0;
  const auto clamp = [&](uint32_t v, uint32_t low, uint32_t high) {
    if (v < low || v > high) ++clamps;
    return v < low ? low : v > high ? high : v;
  };
  for (uint32_t i = 0; i < 3000; ++i) {
    arm_sum += clamp(i & 0xFF, 16, 200) + ((i ^ (i << 3)) + 7) + clamp(i ^ 0x55, 40, 90);
    const uint32_t low = i & 0xFF;
    thumb_sum += 2 * (2 * i + 5) + ((low & 1) ? low >> 1 : low + 1);
  }
  for (const char* program : {"timing_leaf_calls", "timing_leaf_calls_buffered"}) {
    SCOPED_TRACE(program);
    expect_every_runner_alike(program, 7, [&](const std::vector<uint32_t>& counts) {
      EXPECT_GT(counts[0], 1000u) << "interrupts taken";
      EXPECT_EQ(counts[2], arm_sum) << "the ARM helpers' results";
      EXPECT_EQ(counts[3], clamps) << "the ARM clamps";
      EXPECT_EQ(counts[5], thumb_sum) << "the Thumb helpers' results";
      EXPECT_GT(counts[4], 3000u * 20u) << "the ARM loop's cycles";
      EXPECT_GT(counts[6], 3000u * 20u) << "the Thumb loop's cycles";
    });
    for (const char* runner : {"native", "native-tcc"}) {
      EXPECT_GT(native_objects_holding(program, runner, "_inline_calls"), 0u) << runner << ": no call ran in place";
      // The buffer's copy of a run with a callee in place goes out of the
      // function from inside the callee; in the ARM loop and the Thumb one.
      if (std::string(program).ends_with("buffered"))
        for (const char* mode : {"a", "t"})
          EXPECT_GT(native_objects_holding(program, runner, kCalleeLeaves, mode), 0u)
              << runner << ", " << mode << ": no call in place timed by the buffer";
    }
  }
}

}  // namespace
