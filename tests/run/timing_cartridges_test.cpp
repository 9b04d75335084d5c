// The shared hardware timing cartridges (../shared/roms/timing) that the
// machine passes, run headless by the game program on every runner: the
// interpreter's general pass, its block runner and native code (synchronous
// healing, with g++ and with tcc). Each cartridge measures cycles with a
// timer and compares them with the handheld's; it draws "All tests passed"
// only when every case gives the handheld's count. Every runner must show
// that picture and end on the same pc and clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "tests/run/child_process.h"
#include "tests/run/engine_runners.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

// The verdict is drawn within the first frames; 600 is the cartridges' own
// rule for reading it.
constexpr int kFrames = 600;

using runtest::kRunners;
using runtest::Runner;

struct Cartridge {
  const char* name;  // image name without .gba
  const char* what;  // the mechanism its cases measure
};

void PrintTo(const Cartridge& c, std::ostream* os) { *os << c.name; }

// The cartridges that pass today, each for the mechanism named.
const Cartridge kCartridges[] = {
    // The store to WAITCNT that turns the prefetch buffer on: the buffer
    // cannot have fetched during it, so the count equals the one with the
    // buffer left off; loads (LDR, LDM) pay a sequential opcode fetch.
    {"timing_prefetch_enable", "buffer turned on by the measured store"},
    {"timing_prefetch_enable_2", "ARM cartridge code, loads and stores, buffer off"},
    {"prefetcher_prefetcher_branch_thumb_6", "Thumb EWRAM load, a loop of taken and untaken branches, buffer on"},
    // A timer counts from two cycles after the store that starts it; a load
    // from the cartridge makes the next opcode fetch there a new access.
    {"DMA_DMA_Mode_Change", "a DMA armed for HBlank made immediate while enabled: it waits, CPU time alone"},
    {"thumb_Push_no_regs", "Thumb PUSH with an empty list: R15 stored, SP moved by 0x40, its cycles"},
    // A sound FIFO refill takes the bus four cycles after the timer overflow
    // that asks for it: an overflow 43 cycles after timer 0's start holds
    // the stopwatch read, one 44 cycles after lets it through.
    {"fifo_dma_fifo_2", "FIFO A refill of four words from EWRAM: before or after a timer read by the overflow's cycle"},
    // Four words in the FIFO ask for no refill at the first overflow; the
    // second asks, and its transfer falls between two stopwatch reads.
    {"fifo_dma_fifo_4", "FIFO A filled with four words: the refill at the second overflow, between two timer reads"},
    // An interrupt taken where a refill's stall ends reaches the vector four
    // cycles after it: the access the transfer held, then the entry.
    {"fifo_dma_fifo_3", "a timer interrupt taken while FIFO A refills, its handler in cartridge code, buffer on"},
    {"fifo_dma_fifo_6", "the refill DMA's own interrupt, taken before the stopwatch read, buffer on"},
    // A request reaches the CPU three cycles after it rises and is taken at
    // the next instruction boundary, never between a Thumb BL's halves; the
    // entry to the vector takes two cycles.
    {"irq_BL_IRQ", "a timer interrupt due around a Thumb BL: taken before it or after its second half"},
    // The CPU leaves the bus alone in an internal cycle: a refill due inside
    // a load's data access takes the bus at the access's end and overlaps
    // the load's internal cycle, one cycle of its stall.
    {"fifo_dma_fifo_5", "a refill due in a cartridge load's data access, overlapping its internal cycle, buffer on"},
    // The timed prefetch buffer: it fills while loads from EWRAM leave the
    // cartridge bus free, a branch into what it holds or fetches costs no
    // new access, a cartridge load empties it; the I/O accesses that start
    // and read the timer see it at their own cycles.
    {"prefetcher_prefetcher_full_thumb", "Thumb EWRAM loads filling the buffer, branches into it, past its room"},
    {"prefetcher_prefetcher_branch_thumb",
     "Thumb branches to nearby addresses: a new access waits for the fetch begun"},
    {"prefetcher_prefetcher_branch_thumb_2", "Thumb branches into and beyond the buffer"},
    {"prefetcher_prefetcher_branch_thumb_5", "Thumb branches after EWRAM loads, buffer on"},
    // A branch serves its target from the buffer only where the code would
    // have gone on: past a held halfword it is a new access.
    {"prefetcher_prefetcher_branch_thumb_3", "Thumb branches over held halfwords and onto the one in flight"},
    {"prefetcher_prefetcher_branch_thumb_arm", "Thumb to ARM branches with the buffer on"},
    {"unsafe_prefetcher_branch_thumb_arm_2",
     "Thumb to ARM BX into a full buffer: the refill from it, then a new access"},
    // A full buffer stops until the CPU has taken all it holds; the fetch
    // after that is a new access, and the buffer runs on from it. A load
    // from the cartridge waits for a fetch the buffer has begun.
    {"prefetcher_prefetcher_branch_thumb_4", "Thumb: nine opcodes after a full buffer, then a branch"},
    {"prefetcher_prefetcher_full_arm_2", "ARM EWRAM loads filling the buffer, then a cartridge load"},
    {"Serial_serial_time_start_bit_2", "a serial transfer's start bit measured from cartridge code, buffer on"},
    // A branch to the first opcode of a 128 KiB block: the CPU fetches it
    // itself, non-sequentially, after the buffer's begun fetch, whatever the
    // buffer holds (the count follows the pushes before it in steps of two).
    {"prefetcher_prefetcher_boundary_1", "Thumb branch onto a 128 KiB block's start after a one-word push"},
    {"prefetcher_prefetcher_boundary_2", "the same after a two-word push"},
    {"prefetcher_prefetcher_boundary_3", "the same after a three-word push"},
    {"prefetcher_prefetcher_boundary_4", "the same after a four-word push"},
    {"prefetcher_bounday_test_1", "Thumb code running straight onto a 128 KiB block's start after EWRAM loads"},
};

struct Outcome {
  runtest::ChildResult result;
  long differences = -1;
  std::string end;  // final pc and clock from the run's summary
};

Outcome run_cartridge(const Cartridge& cartridge, const Runner& runner) {
  const fs::path dir =
      fs::path(VELMORANT_TEST_OUTPUT_DIR) / "timing-cartridges" / (std::string(cartridge.name) + "-" + runner.name);
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  const std::string image = testsupport::test_roms_dir() + "/timing/" + cartridge.name + ".gba";
  const std::string png = (dir / "end.png").string();
  std::map<std::string, std::string> env = runner.env;
  env["VELMORANT_HEAL_CACHE"] = (dir / "cache").string();
  Outcome o;
  o.result = runtest::run_program_until(
      VELMORANT_GAME_PROGRAM,
      {"--rom", image, "--rom-sha1", runtest::file_sha1(image), "--bios-hle", "--frames", std::to_string(kFrames),
       "--uncapped", "--dump-png", png},
      dir.string(), env, [] { return false; }, 300);
  std::smatch end;
  if (std::regex_search(o.result.out, end, std::regex("final_pc=(0x[0-9a-f]+).* cycles=([0-9]+)")))
    o.end = end[1].str() + " " + end[2].str();
  testsupport::Rgb888Picture got, expected;
  if (testsupport::load_png(png, got) &&
      testsupport::load_png(testsupport::test_roms_dir() + "/expected/gba-tests-pass.png", expected))
    o.differences = testsupport::count_15bit_differences(got, expected);
  return o;
}

class TimingCartridges : public ::testing::TestWithParam<Cartridge> {};

TEST_P(TimingCartridges, EveryRunnerShowsAllTestsPassedAndEndsOnOnePcAndClock) {
  const std::string image = testsupport::test_roms_dir() + "/timing/" + GetParam().name + ".gba";
  ASSERT_TRUE(fs::exists(image)) << image;
  std::string first_end;
  for (const Runner& runner : kRunners) {
    SCOPED_TRACE(std::string(runner.name) + ": " + GetParam().what);
    const Outcome o = run_cartridge(GetParam(), runner);
    ASSERT_EQ(o.result.exit_code, 0) << o.result.err;
    EXPECT_EQ(o.differences, 0) << "the screen is not \"All tests passed\"";
    runtest::expect_native_ran(runner, o.result.out, o.result.err);
    ASSERT_FALSE(o.end.empty()) << o.result.out;
    if (first_end.empty()) first_end = o.end;
    EXPECT_EQ(o.end, first_end) << "the run ended on another pc or clock";
  }
}

INSTANTIATE_TEST_SUITE_P(Shared, TimingCartridges, ::testing::ValuesIn(kCartridges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
