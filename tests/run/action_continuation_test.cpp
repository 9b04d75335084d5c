// A running test cartridge driven through the action pump, with a game
// descriptor that turns rewind on: a slot load and a rewind each return to
// an earlier frame, and the run from there ends in the state and picture of
// the run that never went back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "machine/bus.h"
#include "persistence/action_pump.h"
#include "persistence/state_files.h"
#include "run/action_wiring.h"
#include "run/core_step.h"
#include "run/debug_callbacks.h"
#include "run/headless_driver.h"
#include "run/machine_setup.h"
#include "run/run_loop.h"
#include "run/run_options.h"
#include "run/run_session.h"
#include "run/startup.h"
#include "run/state_roads.h"
#include "runtime/break_poll.h"
#include "runtime/cpu_state.h"
#include "runtime/exceptions.h"
#include "tests/persistence/snapshot_machine.h"
#include "tests/run/child_process.h"
#include "tests/support/machine_state.h"
#include "tests/support/picture.h"
#include "tests/support/scoped_switch.h"
#include "video/ppu.h"

namespace velmorant {
namespace {

namespace fs = std::filesystem;

class ScriptedHost : public ActionHost {
 public:
  void poll_input(ActionInput& input) override { input = next, next = ActionInput{}; }
  int32_t window_mode() const override { return 0; }
  void set_window_mode(int32_t) override {}
  void step_window_scale(int32_t) override {}
  int32_t volume() const override { return 100; }
  void set_volume(int32_t) override {}
  bool fps_readout() const override { return false; }
  void set_fps_readout(bool) override {}
  bool suspend_in_background() override { return true; }
  ActionInput next;
};

std::vector<uint8_t> machine_state(RunSession& s) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(snapshot_serialize(bytes, session_snapshot_context(s), error)) << error;
  return testsupport::comparable_machine_state(bytes);
}

class ActionContinuation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole executable also runs with the translator on, beside the
    // single cases: each road keeps its own folders.
    const char* heal = std::getenv("VELMORANT_SELFHEAL_TOVREKILE");
    const std::string road =
        heal && std::string(heal) == "on" ? "/action_continuation_translated/" : "/action_continuation/";
    dir = testsupport::test_output_dir() + road + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    testsupport::remove_tree(dir);
    fs::create_directories(dir);
    options.rewind_seconds = 5;
    options.rewind_interval = 15;
    rom = testsupport::test_programs_dir() + "/run_game_like.gba";
    sha1 = runtest::file_sha1(rom);
    args = {"game", "--rom", rom, "--rom-sha1", sha1, "--bios-hle", "--state-dir", dir, "--quiet"};
    for (const std::string& a : args) argv.push_back(a.c_str());
  }
  // A run's hooks must not outlive its machine (the exit does the same).
  void TearDown() override {
    runtime_set_present_in_place_hook({});
    runtime_set_host_pump_hook({});
    runtime_set_frame_start_hook({});
    runtime_set_vblank_hook({});
    runtime_clear_execution_context();
  }

  // Runs the guest to its next frame, then one pump call.
  void next_frame(RunSession& s, RuntimeActionContext& c) {
    const uint64_t last = s.ppu->frame_counter;
    while (s.ppu->frame_counter == last) run_core_step(s.step);
    pump_runtime_actions(c);
  }
  void run_to(RunSession& s, RuntimeActionContext& c, uint64_t frame) {
    while (s.ppu->frame_counter < frame) next_frame(s, c);
  }

  testsupport::ScopedSwitch clock{"TOVREK_RTC_EPOCH", std::string("1700000000")};
  std::string dir, rom, sha1;
  std::vector<std::string> args;
  std::vector<const char*> argv;
  RunOptions options;
  ScriptedHost host;
};

TEST_F(ActionContinuation, SlotLoadAndRewindRejoinTheStraightRun) {
  RunSession s(options);
  s.argc = int(argv.size());
  s.argv = argv.data();
  ASSERT_EQ(run_startup(s), -1);
  ASSERT_EQ(build_and_bind_machine(s), -1);
  RuntimeActionContext& c = s.actions;
  bind_action_context(s, &host, nullptr);
  c.window = true;  // the pump serves windowed play
  ASSERT_EQ(c.rewind.capacity, 21u);

  testing::internal::CaptureStdout();
  run_to(s, c, 300);
  host.next.save_slot = 1;
  next_frame(s, c);
  const uint64_t saved_at = s.ppu->frame_counter;
  run_to(s, c, 600);
  const std::vector<uint8_t> straight = machine_state(s);
  const std::vector<uint8_t> straight_front(s.ppu->front_buffer(), s.ppu->front_buffer() + 240 * 160 * 3);

  host.next.load_slot = 1;
  next_frame(s, c);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("savestate_saved slot=1 path=\"" + dir + "/state1\""), std::string::npos) << out;
  EXPECT_NE(out.find("savestate_loaded slot=1"), std::string::npos) << out;
  EXPECT_EQ(s.ppu->frame_counter, saved_at);
  EXPECT_TRUE(c.rewind.entries.empty());
  run_to(s, c, 600);
  EXPECT_EQ(s.ppu->frame_counter, 600u);
  EXPECT_TRUE(machine_state(s) == straight) << "slot continuation differs";

  // One rewind from frame 600 lands on the newest capture at or below 540.
  testing::internal::CaptureStdout();
  host.next.rewind = true;
  next_frame(s, c);
  const std::string rewound = testing::internal::GetCapturedStdout();
  const size_t at = rewound.find("rewind_loaded frame=");
  ASSERT_NE(at, std::string::npos) << rewound;
  const uint64_t restored = std::stoull(rewound.substr(at + 20));
  EXPECT_LE(restored, 541u);
  EXPECT_GE(restored, 525u);
  run_to(s, c, 600);
  EXPECT_TRUE(machine_state(s) == straight) << "rewind continuation differs";
  EXPECT_EQ(std::vector<uint8_t>(s.ppu->front_buffer(), s.ppu->front_buffer() + 240 * 160 * 3), straight_front);

  // The replay diagnostics' in-memory snapshots take the same road back.
  DiagnosticWiring wiring;
  wiring.bus = s.bus.get();
  wiring.ppu = s.ppu.get();
  wiring.step = &s.step;
  wire_diagnostic_snapshots(s, wiring);
  const DiagnosticHooks hooks = make_diagnostic_hooks(wiring);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(hooks.serialize_machine(bytes, error)) << error;
  const std::vector<uint8_t> ewram(s.bus->ewram, s.bus->ewram + gba::GbaBus::kEwramSize);
  const uint32_t pc = g_cpu.R[15];
  run_to(s, c, 640);
  ASSERT_FALSE(c.rewind.entries.empty());
  ASSERT_TRUE(hooks.load_machine(bytes, error)) << error;
  EXPECT_EQ(s.ppu->frame_counter, 600u);
  EXPECT_EQ(g_cpu.R[15], pc);
  EXPECT_TRUE(std::equal(ewram.begin(), ewram.end(), s.bus->ewram));
  EXPECT_TRUE(c.rewind.entries.empty());
}

TEST_F(ActionContinuation, TerminationLeavesASuspendStateTheNextStartResumes) {
  options.suspend_support = 1;
  const std::string marker = dir + "/suspend.pending";
  {
    RunSession s(options);
    s.argc = int(argv.size());
    s.argv = argv.data();
    ASSERT_EQ(run_startup(s), -1);
    ASSERT_EQ(build_and_bind_machine(s), -1);
    bind_action_context(s, &host, nullptr);
    s.actions.window = true;
    run_to(s, s.actions, 50);
    host.next.terminating = true;
    testing::internal::CaptureStderr();
    pump_runtime_actions(s.actions);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("terminating: save=flushed suspend_state=" + dir + "/suspend.state"), std::string::npos) << err;
    EXPECT_TRUE(s.actions.suspend_kept);
    ASSERT_TRUE(fs::exists(marker));
    runtime_clear_execution_context();
  }

  args.insert(args.end(), {"--frames", "10"});
  argv.clear();
  for (const std::string& a : args) argv.push_back(a.c_str());
  RunSession s(options);
  s.argc = int(argv.size());
  s.argv = argv.data();
  ASSERT_EQ(run_startup(s), -1);
  ASSERT_EQ(build_and_bind_machine(s), -1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_selected_mode(s), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("suspend_resumed path=\"" + dir + "/suspend.state\" frame=50\n"), std::string::npos) << out;
  EXPECT_EQ(s.ppu->frame_counter, 60u);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ActionContinuation, AutosaveWritesTheSuspendStateEveryInterval) {
  options.suspend_support = 1;
  options.autosave_seconds = 1;
  RunSession s(options);
  s.argc = int(argv.size());
  s.argv = argv.data();
  ASSERT_EQ(run_startup(s), -1);
  ASSERT_EQ(build_and_bind_machine(s), -1);
  s.config.window = false;
  bind_autosave(s);
  EXPECT_FALSE(s.autosave_enabled) << "headless runs do not autosave";
  s.config.window = true;
  bind_autosave(s);
  ASSERT_TRUE(s.autosave_enabled);
  EXPECT_EQ(s.autosave.due_frame, 60u);
  const std::string marker = dir + "/suspend.pending";
  uint64_t last = s.ppu->frame_counter;
  while (s.ppu->frame_counter < 59) {
    run_core_step(s.step);
    if (s.ppu->frame_counter != last) run_frame_steps(s, last = s.ppu->frame_counter);
  }
  EXPECT_FALSE(fs::exists(marker));
  while (s.ppu->frame_counter < 130) {
    run_core_step(s.step);
    if (s.ppu->frame_counter != last) run_frame_steps(s, last = s.ppu->frame_counter);
  }
  EXPECT_EQ(testsupport::read_marker(marker), "120 " + file_sha1_or_missing(s.config.save_path));
  EXPECT_EQ(s.autosave.due_frame, 180u);
  EXPECT_TRUE(fs::exists(dir + "/suspend.state"));
}

}  // namespace
}  // namespace velmorant
