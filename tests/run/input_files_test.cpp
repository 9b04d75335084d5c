// The key-input trace and assist-script grammars, the recorder's change-only
// lines, replayed keys applied no earlier than their frame, and the memory
// trace's window and primed first pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "machine/bus.h"
#include "run/assist_script.h"
#include "run/frame_helpers.h"
#include "run/input_trace.h"
#include "run/memory_trace.h"
#include "tests/support/picture.h"
#include "tests/support/scoped_switch.h"

namespace {

namespace fs = std::filesystem;
using namespace velmorant;

// Empties the folder on each call, so a test has to use a name of its own and call this before
// writing anything there.
std::string out_dir(const std::string& name) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "input_files" / name;
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  return dir.string();
}

// A file that cannot be opened reads as an empty string, which the comparisons with expected text
// then report.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(InputTrace, LineGrammar) {
  struct Case {
    const char* line;
    // Frame of the event before this line, the lowest frame the line may carry.
    uint64_t previous;
    InputTraceLine result;
    // Frame and keys are compared only for kEvent rows; in the others the zeros mean nothing.
    uint64_t frame;
    uint16_t keys;
  };
  // The long numbers check that overflow is refused, not wrapped. UINT64_MAX itself passes and one
  // more fails. The 0x1...3ff row, cut to its low 64 bits, would read as the valid word 0x3FF.
  const Case cases[] = {
      {"", 0, InputTraceLine::kSkip, 0, 0},
      {"# frame,keyinput_active_low", 0, InputTraceLine::kSkip, 0, 0},
      {"10,0x3FF", 0, InputTraceLine::kEvent, 10, 0x3FF},
      {"10,0x3fe", 10, InputTraceLine::kEvent, 10, 0x3FE},  // same frame again
      {"7,0x001", 0, InputTraceLine::kEvent, 7, 0x001},
      {"7,0x001 trailing text", 0, InputTraceLine::kInvalid, 0, 0},
      {"-1,0x3ff", 0, InputTraceLine::kInvalid, 0, 0},  // no sign
      {" 5,0x3ff", 0, InputTraceLine::kInvalid, 0, 0},
      {"18446744073709551615,0x3ff", 0, InputTraceLine::kEvent, UINT64_MAX, 0x3FF},
      {"18446744073709551616,0x3ff", 0, InputTraceLine::kInvalid, 0, 0},  // past 64 bits
      {"5,0x10000000000000003ff", 0, InputTraceLine::kInvalid, 0, 0},
      {"5,0x", 0, InputTraceLine::kInvalid, 0, 0},
      {"10,0x400", 0, InputTraceLine::kInvalid, 0, 0},   // beyond the ten key bits
      {"10,0X3FF", 0, InputTraceLine::kInvalid, 0, 0},   // the prefix is "0x"
      {"20,0x3fe", 30, InputTraceLine::kInvalid, 0, 0},  // frames go backwards
      {"10", 0, InputTraceLine::kInvalid, 0, 0},
      {"frame,0x3ff", 0, InputTraceLine::kInvalid, 0, 0},
  };
  for (const Case& c : cases) {
    InputTraceEvent e;
    EXPECT_EQ(parse_input_trace_line(c.line, c.previous, &e), c.result) << c.line;
    if (c.result == InputTraceLine::kEvent) {
      EXPECT_EQ(e.frame, c.frame) << c.line;
      EXPECT_EQ(e.keys, c.keys) << c.line;
    }
  }
}

TEST(InputTrace, RecordingWritesChangesOnlyAndReadsBack) {
  const std::string path = out_dir("record") + "/keys.trace";
  {
    // The recorder goes out of scope before the file is read back, so its output has to be
    // complete by then.
    InputRecorder r;
    ASSERT_TRUE(input_recorder_open(r, path));
    input_recorder_write(r, 0, 0x3FF);  // the first word is always written
    input_recorder_write(r, 1, 0x3FF);
    input_recorder_write(r, 2, 0xC3FE);  // bits above the keys are masked away
    // No line results: frame 2 was stored as 0xC3FE & 0x3FF = 0x3FE, and the comparison is made on
    // the masked word.
    input_recorder_write(r, 3, 0x3FE);
    input_recorder_write(r, 4, 0x3FF);
  }
  // Five writes leave three lines. Frames 1 and 3 repeat the word before them, and frame 4 returns
  // to 0x3FF, which counts as a change.
  EXPECT_EQ(slurp(path), "# velmorant-keyinput-v1\n# frame,keyinput_active_low\n0,0x03FF\n2,0x03FE\n4,0x03FF\n");
  std::vector<InputTraceEvent> events;
  std::string error;
  ASSERT_TRUE(read_input_trace(path, events, error)) << error;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].frame, 2u);
  EXPECT_EQ(events[1].keys, 0x3FE);
}

TEST(InputTrace, ReadFailures) {
  const std::string dir = out_dir("read");
  // Comments and blank lines parse without error, yet a trace without a single event is refused.
  std::ofstream(dir + "/comments.trace") << "# velmorant-keyinput-v1\n\n# nothing else\n";
  std::ofstream(dir + "/bad.trace") << "# velmorant-keyinput-v1\n1,0x3ff\n10,0x400\n";
  std::vector<InputTraceEvent> events;
  std::string error;
  EXPECT_FALSE(read_input_trace(dir + "/comments.trace", events, error));
  EXPECT_EQ(error, "input trace has no events: " + dir + "/comments.trace");
  EXPECT_FALSE(read_input_trace(dir + "/bad.trace", events, error));
  EXPECT_EQ(error, "invalid input trace line: 10,0x400 (line 3 of " + dir + "/bad.trace)");
  EXPECT_FALSE(read_input_trace(dir + "/missing.trace", events, error));
  EXPECT_EQ(error, "could not open input trace " + dir + "/missing.trace: No such file or directory");
  // Reading this device would never reach an end, so the kind of file has to be checked before its
  // content is read.
  EXPECT_FALSE(read_input_trace("/dev/zero", events, error));
  EXPECT_EQ(error, "could not read input trace /dev/zero: it is a device, not a regular file");
  // What is echoed of a bad line is cut and escaped.
  std::ofstream(dir + "/long.trace") << "1,0x3ff\n\x1b[31m" << std::string(100000, 'k') << "\n";
  EXPECT_FALSE(read_input_trace(dir + "/long.trace", events, error));
  // 80 source bytes are kept: the escape sequence takes 5 and 75 letters follow. The count in
  // brackets is the whole line, 5 + 100000. Escaping keeps the control byte from reaching the
  // terminal.
  EXPECT_EQ(error, "invalid input trace line: \\x1b[31m" + std::string(75, 'k') + "... (100005 bytes) (line 2 of " +
                       dir + "/long.trace)");
}

TEST(InputTrace, BothSwitchesAreRefusedBeforeAnyFileIsOpened) {
  const std::string dir = out_dir("exclusive");
  platform::set_switch("VELMORANT_INPUT_RECORD", (dir + "/new.trace").c_str());
  // old.trace does not exist, so a message about exclusive switches, and not about a missing file,
  // shows that the check comes before any open.
  platform::set_switch("VELMORANT_INPUT_REPLAY", (dir + "/old.trace").c_str());
  InputRecorder recorder;
  InputReplay replay;
  testing::internal::CaptureStderr();
  EXPECT_EQ(setup_input_trace(recorder, replay), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[velmorant:runtime] VELMORANT_INPUT_RECORD and VELMORANT_INPUT_REPLAY are mutually exclusive\n");
  EXPECT_FALSE(fs::exists(dir + "/new.trace"));
  // Cleared so that later tests in this process do not see them. The checks above are EXPECT, so a
  // failed one still gets here.
  platform::set_switch("VELMORANT_INPUT_RECORD", std::nullopt);
  platform::set_switch("VELMORANT_INPUT_REPLAY", std::nullopt);
}

TEST(InputTrace, ReplayedKeysApplyTheNewestDueEntry) {
  auto bus = std::make_unique<gba::GbaBus>();
  InputReplay r;
  // Keys are active low: 0x3FE has bit 0 clear, which means that one key is held. Entries stand in
  // frame order, and two may share a frame.
  r.events = {{5, 0x3FE}, {8, 0x3FD}, {8, 0x3FB}, {20, 0x3F7}};
  gba::GbaIo& io = bus->io;
  auto keys = [&] { return io.reg16(gba::io_reg::kKeyinput); };
  apply_replayed_keys(r, 4, io);  // nothing is due yet
  EXPECT_EQ(keys(), 0x3FF);
  apply_replayed_keys(r, 5, io);
  EXPECT_EQ(keys(), 0x3FE);
  apply_replayed_keys(r, 9, io);  // two entries at frame 8: the later wins
  EXPECT_EQ(keys(), 0x3FB);
  // The entry for frame 20 is one frame away, so the last word applied stays in the register.
  apply_replayed_keys(r, 19, io);
  EXPECT_EQ(keys(), 0x3FB);
  // Frame 20 itself was never passed in; an entry that is overdue still takes effect at the next
  // call.
  apply_replayed_keys(r, 25, io);
  EXPECT_EQ(keys(), 0x3F7);
}

TEST(AssistScript, Grammar) {
  struct Case {
    const char* text;
    bool ok;
    size_t events;
    // The piece the parser reports on failure. It is empty when the piece itself is empty, as
    // between two semicolons.
    const char* bad;
  };
  // A closing semicolon is allowed, while an empty piece at the start or in the middle is not.
  // Frames start at 1 and may repeat but not go back. Slot 10 is accepted and 11 refused.
  const Case cases[] = {
      {"120:fast_on;600:fast_off;900:save3;1200:load3;", true, 4, ""},
      {"5:save 3", true, 1, ""},
      {"7:rewind;7:save10", true, 2, ""},
      {"0:rewind", false, 0, "0:rewind"},
      {"12x:rewind", false, 0, "12x:rewind"},
      {"5:save", false, 0, "5:save"},
      {"5:save11", false, 0, "5:save11"},
      {"5:save3x", false, 0, "5:save3x"},
      {"5:jump", false, 0, "5:jump"},
      {"10:rewind;;20:rewind", false, 0, ""},
      {";10:rewind", false, 0, ""},
      {"30:save1;20:load1", false, 0, "20:load1"},
      {"rewind", false, 0, "rewind"},
      {"-5:rewind", false, 0, "-5:rewind"},
      {" 5:rewind", false, 0, " 5:rewind"},
      {"+5:rewind", false, 0, "+5:rewind"},
      {"18446744073709551616:rewind", false, 0, "18446744073709551616:rewind"},
      {"5:rewind junk", false, 0, "5:rewind junk"},
  };
  for (const Case& c : cases) {
    std::vector<AssistScriptEvent> events;
    // Preset so that a parser that leaves the string alone fails even in the rows that expect an
    // empty piece.
    std::string bad = "unset";
    EXPECT_EQ(parse_assist_script(c.text, events, bad), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(events.size(), c.events) << c.text;
    } else {
      EXPECT_EQ(bad, c.bad) << c.text;
    }
  }
  std::vector<AssistScriptEvent> events;
  std::string bad;
  ASSERT_TRUE(parse_assist_script("120:fast_on;900:save 3;1200:load3", events, bad));
  EXPECT_EQ(events[0].kind, kAssistFastOn);
  EXPECT_EQ(events[1].kind, kAssistSave);
  EXPECT_EQ(events[1].slot, 3);
  // The action keeps the spelling of the script, blank included, while the slot is already parsed
  // to a number.
  EXPECT_EQ(events[1].action, "save 3");
  EXPECT_EQ(events[2].kind, kAssistLoad);
  EXPECT_EQ(events[2].frame, 1200u);
}

TEST(AssistScript, PumpFiresDueEventsInOrder) {
  AssistScript script;
  std::string bad;
  ASSERT_TRUE(parse_assist_script("2:fast_on;2:save4;4:fast_off;4:rewind", script.events, bad));
  AssistRequests requests;
  testing::internal::CaptureStdout();
  // Each call advances the script by one pump, counted from 1. This is pump 1, and the first
  // events are due at 2.
  assist_script_pump(script, requests);
  EXPECT_FALSE(script.fast_forward);
  assist_script_pump(script, requests);
  EXPECT_TRUE(script.fast_forward);
  // Fast forward is a state kept in the script itself; saves and rewinds are handed over through
  // the requests.
  EXPECT_EQ(requests.save_slot, 4);
  // Pump 3 has no event, so fast forward stays on until pump 4 switches it off and asks for the
  // rewind.
  assist_script_pump(script, requests);
  assist_script_pump(script, requests);
  EXPECT_FALSE(script.fast_forward);
  EXPECT_EQ(requests.rewinds, 1u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "assist_script_event pump=2 action=fast_on\nassist_script_event pump=2 action=save4\n"
            "assist_script_event pump=4 action=fast_off\nassist_script_event pump=4 action=rewind\n");
}

class MemoryTrace : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves a test early, so no trace switch leaks into the next test.
  void TearDown() override {
    platform::set_switch("VELMORANT_WRAM_TRACE", std::nullopt);
    platform::set_switch("VELMORANT_WRAM_TRACE_LO", std::nullopt);
    platform::set_switch("VELMORANT_WRAM_TRACE_HI", std::nullopt);
  }
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
};

TEST_F(MemoryTrace, WindowSelectsRegionsAndLines) {
  const std::string path = out_dir("memory") + "/trace.jsonl";
  platform::set_switch("VELMORANT_WRAM_TRACE", path.c_str());
  // The window runs from the last byte of external work RAM, 0x02000000 + 0x3FFFF, to the first
  // byte of internal work RAM. Both ends are inclusive, so exactly one byte of each is watched.
  platform::set_switch("VELMORANT_WRAM_TRACE_LO", "0x0203FFFF");
  platform::set_switch("VELMORANT_WRAM_TRACE_HI", "0x03000000");
  {
    WramTraceContext trace;
    wram_trace_setup(trace, *bus);
    ASSERT_EQ(trace.ranges.size(), 2u);  // both work RAMs overlap the window
    EXPECT_EQ(trace.ranges[0].base, 0x02000000u);
    EXPECT_EQ(trace.ranges[1].base, 0x03000000u);
    // Set before the priming pass, so 0x11 appears in the file only as the old value of the later
    // change.
    bus->ewram[0x3FFFF] = 0x11;
    wram_trace_write_frame(trace);  // the first pass only primes the shadows
    bus->ewram[0x3FFFF] = 0x22;
    bus->ewram[0x3FFFE] = 0x33;  // changed, but outside the window
    bus->iwram[0] = 0x44;
    bus->iwram[1] = 0x55;  // outside the window
    wram_trace_write_frame(trace);
    bus->iwram[0] = 0x66;
    // A pass compares memory with the shadow of the pass before, so a value that is back to 0x44
    // by then leaves no line.
    bus->iwram[0] = 0x44;  // changed and changed back between passes
    wram_trace_write_frame(trace);
  }
  // Both lines carry frame 1 because the priming pass counts as frame 0.
  EXPECT_EQ(slurp(path),
            "{\"f\":1,\"adr\":\"0x0203ffff\",\"old\":\"0x11\",\"val\":\"0x22\"}\n"
            "{\"f\":1,\"adr\":\"0x03000000\",\"old\":\"0x00\",\"val\":\"0x44\"}\n");
}

TEST_F(MemoryTrace, InternalWorkRamWindowWatchesOneRegion) {
  WramTraceContext trace;
  trace.low = 0x03000000;
  trace.high = 0x03007FFF;
  // This region ends at 0x0203FFFF, below the window, and the one at 0x04000000 starts above it.
  // Neither adds a range.
  wram_trace_watch_region(trace, 0x02000000, bus->ewram, 0x40000);
  wram_trace_watch_region(trace, 0x03000000, bus->iwram, 0x8000);
  wram_trace_watch_region(trace, 0x04000000, bus->io.regs, 0x400);
  ASSERT_EQ(trace.ranges.size(), 1u);
  EXPECT_EQ(trace.ranges[0].base, 0x03000000u);
  // Without a file a pass does nothing at all.
  wram_trace_write_frame(trace);
  // Priming would show that a pass had run, so this flag tells a skipped pass from one that found
  // no change.
  EXPECT_FALSE(trace.primed);
}

TEST_F(MemoryTrace, EmptyValueUsesTheDefaultFileName) {
  const std::string dir = out_dir("default_name");
  const fs::path previous = fs::current_path();
  // The default name is relative, so the test moves into its own folder to catch the file there.
  fs::current_path(dir);
  // An empty value still turns the trace on; only an unset switch leaves it off.
  platform::set_switch("VELMORANT_WRAM_TRACE", "");
  {
    WramTraceContext trace;
    wram_trace_setup(trace, *bus);
    EXPECT_NE(trace.file, nullptr);
    // With no window set, all six regions are watched.
    EXPECT_EQ(trace.ranges.size(), 6u);
  }
  // Restored before the lookup below, since a relative dir would otherwise be searched for from
  // inside itself.
  fs::current_path(previous);
  EXPECT_TRUE(fs::exists(dir + "/velmorant_trace.jsonl"));
}

}  // namespace
