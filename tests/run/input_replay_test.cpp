// The game program on the key-driven test cartridge: a headless run with the
// demo keys recorded to a key-input trace, then a run replaying that trace,
// end on the same picture and the same machine state (the IWRAM copy and
// the memory trace of every frame); a run without keys does not. Set-up
// failures of the trace and assist-script switches end the run with 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/run/child_process.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;
using runtest::ChildResult;

// Empties the folder, so a test calls it once and lets all its runs share the result, told apart
// by their tags.
std::string work_dir(const std::string& name) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "input_replay" / name;
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  return dir.string();
}

std::string cartridge() { return testsupport::test_programs_dir() + "/runctl_keys.gba"; }

// Runs the program as a child and leaves three files named after the tag: the IWRAM copy, the
// memory trace and the picture. The environment is taken by value, so these additions do not reach
// the caller's map.
ChildResult run(const std::string& dir, const std::string& tag, std::map<std::string, std::string> env,
                int frames = 300) {
  env["VELMORANT_IWRAM_DUMP"] = dir + "/" + tag + ".iwram";
  env["VELMORANT_WRAM_TRACE"] = dir + "/" + tag + ".jsonl";
  env["VELMORANT_WRAM_TRACE_LO"] = "0x02000000";
  // The window spans both work RAMs, up to the last byte of the internal one.
  env["VELMORANT_WRAM_TRACE_HI"] = "0x03007FFF";
  const std::string image = cartridge();
  // The digest is computed from the very image passed in, so the identity check cannot be what
  // makes a run fail.
  return runtest::run_program(runtest::game_program(),
                              {"--rom", image, "--rom-sha1", runtest::file_sha1(image), "--bios-hle", "--frames",
                               std::to_string(frames), "--uncapped", "--dump-png", dir + "/" + tag + ".png"},
                              dir, env);
}

// Returns the text from the marker to the end of its line, or to the end of the output when no
// newline follows. Without the marker the result is empty.
std::string final_line(const std::string& out) {
  const size_t at = out.find("final_pc=");
  return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(InputReplay, RecordedRunReplaysToTheSamePictureAndState) {
  const std::string dir = work_dir("roundtrip");
  const std::string trace = dir + "/keys.trace";
  // Only this run gets the demo keys; the replay below has to take its input from the trace alone.
  const ChildResult recorded =
      run(dir, "recorded", {{"VELMORANT_DEMO_INPUT", "walk"}, {"VELMORANT_INPUT_RECORD", trace}});
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  EXPECT_NE(recorded.out.find("input_record=ENABLED path=\"" + trace + "\"\n"), std::string::npos);
  const std::string text = slurp(trace);
  // Keys are active low: 0x3EE has bits 0 and 4 clear, which are A and Right on the GBA.
  ASSERT_EQ(text.rfind("# velmorant-keyinput-v1\n# frame,keyinput_active_low\n0,0x03EE\n", 0), 0u) << text;
  // 0x37E has bits 0 and 7 clear, so Down has replaced Right. The newlines on both sides pin a
  // whole line.
  EXPECT_NE(text.find("\n180,0x037E\n"), std::string::npos) << "walking down from frame 180";

  const ChildResult replayed = run(dir, "replayed", {{"VELMORANT_INPUT_REPLAY", trace}});
  ASSERT_EQ(replayed.exit_code, 0) << replayed.err;
  EXPECT_NE(replayed.out.find("input_replay=ENABLED path=\"" + trace + "\" events="), std::string::npos);

  testsupport::Rgb888Picture a, b;
  ASSERT_TRUE(testsupport::load_png(dir + "/recorded.png", a));
  ASSERT_TRUE(testsupport::load_png(dir + "/replayed.png", b));
  EXPECT_EQ(testsupport::count_15bit_differences(a, b), 0);
  EXPECT_EQ(runtest::file_sha1(dir + "/recorded.iwram"), runtest::file_sha1(dir + "/replayed.iwram"));
  // Two empty traces would have equal digests, so the trace must be shown to hold something before
  // they are compared.
  EXPECT_GT(fs::file_size(dir + "/recorded.jsonl"), 0u);
  EXPECT_EQ(runtest::file_sha1(dir + "/recorded.jsonl"), runtest::file_sha1(dir + "/replayed.jsonl"));
  EXPECT_EQ(final_line(recorded.out), final_line(replayed.out));
  // Two runs that both lack the line would also compare equal.
  EXPECT_FALSE(final_line(recorded.out).empty());

  // The keys matter: the same run without them ends elsewhere.
  const ChildResult idle = run(dir, "idle", {});
  ASSERT_EQ(idle.exit_code, 0) << idle.err;
  // Guards the comparisons above: if the cartridge ignored its keys, record and replay would agree
  // without proving anything.
  EXPECT_NE(runtest::file_sha1(dir + "/recorded.iwram"), runtest::file_sha1(dir + "/idle.iwram"));
}

TEST(InputReplay, SetUpFailuresEndTheRun) {
  const std::string dir = work_dir("failures");
  std::ofstream(dir + "/comments.trace") << "# velmorant-keyinput-v1\n# frame,keyinput_active_low\n";
  std::ofstream(dir + "/bad.trace") << "# velmorant-keyinput-v1\n10,0X3FF\n";
  struct Case {
    std::map<std::string, std::string> env;
    // Looked for anywhere in the error output, so other lines may surround it.
    std::string line;
  };
  // The first row also names a trace without events, yet expects the message about exclusive
  // switches, so that check comes first. In the last row 80 bytes are kept: "5:" takes 2, the
  // escape sequence 4, the bell 1, and 73 letters follow. The total is 7 + 5000.
  const Case cases[] = {
      {{{"VELMORANT_INPUT_RECORD", dir + "/a.trace"}, {"VELMORANT_INPUT_REPLAY", dir + "/comments.trace"}},
       "[velmorant:runtime] VELMORANT_INPUT_RECORD and VELMORANT_INPUT_REPLAY are mutually exclusive\n"},
      {{{"VELMORANT_INPUT_REPLAY", dir + "/comments.trace"}},
       "[velmorant:runtime] input trace has no events: " + dir + "/comments.trace\n"},
      {{{"VELMORANT_INPUT_REPLAY", dir + "/bad.trace"}},
       "[velmorant:runtime] invalid input trace line: 10,0X3FF (line 2 of " + dir + "/bad.trace)\n"},
      {{{"VELMORANT_INPUT_REPLAY", dir + "/missing.trace"}},
       "[velmorant:runtime] could not open input trace " + dir + "/missing.trace: No such file or directory\n"},
      {{{"VELMORANT_INPUT_REPLAY", "/dev/zero"}},
       "[velmorant:runtime] could not read input trace /dev/zero: it is a device, not a regular file\n"},
      {{{"VELMORANT_INPUT_RECORD", dir + "/no-folder/a.trace"}},
       "[velmorant:runtime] could not create input trace " + dir + "/no-folder/a.trace: No such file or directory\n"},
      {{{"VELMORANT_INPUT_RECORD", dir}},
       "[velmorant:runtime] could not create input trace " + dir + ": it is a folder, not a regular file\n"},
      {{{"VELMORANT_ASSIST_SCRIPT", "10:rewind;;20:rewind"}}, "[velmorant:runtime] invalid Assist script event: \n"},
      {{{"VELMORANT_ASSIST_SCRIPT", "5:save11"}}, "[velmorant:runtime] invalid Assist script event: 5:save11\n"},
      {{{"VELMORANT_ASSIST_SCRIPT", "5:\x1b[2J\x07" + std::string(5000, 'a')}},
       "[velmorant:runtime] invalid Assist script event: 5:\\x1b[2J\\x07" + std::string(73, 'a') +
           "... (5007 bytes)\n"},
  };
  for (const Case& c : cases) {
    // One frame is enough, as the run is expected to end during set-up.
    const ChildResult r = run(dir, "failed", c.env, 1);
    EXPECT_EQ(r.exit_code, 1) << c.line << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << c.line << r.err;
    // The run must stop before it prints its bounded_run text, not merely return 1 after playing.
    EXPECT_EQ(r.out.find("bounded_run"), std::string::npos) << c.line;
  }
  // The recording refused in the first row must not leave a file behind.
  EXPECT_FALSE(fs::exists(dir + "/a.trace"));
}

}  // namespace
