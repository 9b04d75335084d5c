// The files a run keeps for its user: a program folder the user may not
// write, temporaries left by killed runs, a file size limit, and two sessions
// on one battery save.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/run/child_process.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;
using runtest::ChildResult;

constexpr uid_t kNobody = 65534;

std::string rom(const std::string& name) { return testsupport::test_roms_dir() + "/" + name; }

// A fresh folder per test, holding a link to the program as "game".
std::string work_dir(const std::string& name) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "user_files" / name;
  if (fs::exists(dir)) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  fs::create_symlink(runtest::game_program(), dir / "game");
  return dir.string();
}

std::vector<std::string> cartridge_args(const std::string& image, std::vector<std::string> extra) {
  std::vector<std::string> args{"--rom", image, "--rom-sha1", runtest::file_sha1(image), "--bios-hle"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The id of a process that has ended (a child already waited for).
pid_t dead_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  return pid > 0 && ::waitpid(pid, nullptr, 0) == pid ? pid : -1;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The program folder is read-only to the player (installed by another user,
// or on a read-only mount): the run still starts, plays with the translator
// on, keeps its battery save and choices in the user's data folder and finds
// the save there again.
TEST(UserFiles, ReadOnlyProgramFolderStartsAndPlays) {
  const std::string dir = work_dir("read_only");
  const std::string home = dir + "/home";
  fs::create_directories(home);
  const bool root = ::geteuid() == 0;
  // As the superuser the run goes as another user, since the superuser may
  // write anywhere; otherwise the folder loses its write permission.
  if (root) {
    ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  std::vector<std::string> args = cartridge_args(rom("gba-tests/sram.gba"), {"--frames", "60"});
  std::string program = dir + "/game";
  if (root) {
    args.insert(args.begin(), {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                               "--clear-groups", "--", program});
    program = "/usr/bin/setpriv";
  }
  const std::map<std::string, std::string> env{
      {"HOME", home}, {"XDG_DATA_HOME", ""}, {"VELMORANT_SELFHEAL_TOVREKILE", "on"}};
  const std::string data = home + "/.local/share/game";
  const std::string save = data + "/saves/tarrowby_deluxe_usa_rev1.sav";

  ChildResult r = runtest::run_program(program, args, dir, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("bounded_run start_frame=0 end_frame=60 "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("per-user data goes to " + data), std::string::npos) << r.err;
  ASSERT_TRUE(fs::exists(save)) << r.err;
  EXPECT_EQ(fs::file_size(save), 32768u);
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"game", "home"}));
  // The translator's reports go beside the save, not to a refused write here.
  EXPECT_EQ(r.err.find("Permission denied"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(data + "/tovrek_coverage_1337.json")) << r.err;

  r = runtest::run_program(program, args, dir, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("save_loaded path=\"" + save + "\" size=32768/32768"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Permission denied"), std::string::npos) << r.err;
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
}

// The files read beside the program are read only when they are regular
// files of a sane size: a device grows no line without end, a pipe is not
// waited on, a sparse manifest of gigabytes is not read.
TEST(UserFiles, FilesBesideTheProgramThatAreNoFilesAreNotWaitedOn) {
  const std::string dir = work_dir("not_files");
  fs::create_symlink("/dev/zero", dir + "/config.ini");
  ASSERT_EQ(::mkfifo((dir + "/rom.cfg").c_str(), 0600), 0);
  fs::create_directories(dir + "/mods/packages/big.one/1.0.0");
  ASSERT_EQ(::mkfifo((dir + "/mods/state.toml").c_str(), 0600), 0);
  { std::ofstream(dir + "/mods/packages/big.one/1.0.0/manifest.toml"); }
  fs::resize_file(dir + "/mods/packages/big.one/1.0.0/manifest.toml", uint64_t(4) << 30);
  auto run = [&](const std::vector<std::string>& args) {
    return runtest::run_program_until(
        dir + "/game", args, dir, {}, [] { return false; }, 60);
  };
  ChildResult r = run(cartridge_args(rom("gba-tests/arm.gba"), {"--frames", "5"}));
  EXPECT_FALSE(r.killed) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("mods unavailable: cannot open manifest: cannot read " + dir +
                       "/mods/packages/big.one/1.0.0/manifest.toml: larger than the largest valid size"),
            std::string::npos)
      << r.err;
  fs::remove(dir + "/mods/packages/big.one/1.0.0/manifest.toml");
  r = run(cartridge_args(rom("gba-tests/arm.gba"), {"--frames", "5"}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("mods unavailable: cannot read mod state: cannot read " + dir +
                       "/mods/state.toml: it is a pipe, not a regular file"),
            std::string::npos)
      << r.err;

  // A recording on the zero device is refused at once.
  fs::create_symlink("/dev/zero", dir + "/zero-000001.replay");
  r = run(
      cartridge_args(rom("gba-tests/arm.gba"), {"--frames", "1", "--replay-diagnostic", dir + "/zero-000001.replay"}));
  EXPECT_FALSE(r.killed) << r.err;
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("/zero-000001.replay: it is a device, not a regular file"), std::string::npos) << r.err;
}

// Temporaries of killed runs are removed when their folder is next written;
// those of live processes and every file the program did not make stay,
// however much its name looks like a temporary (a player's
// "notes.<pid>-1.tmp").
TEST(UserFiles, StaleTemporariesOfDeadRunsAreRemoved) {
  const std::string dir = work_dir("stale");
  const std::string folder = dir + "/saves";
  fs::create_directories(folder);
  const pid_t dead = dead_process();
  ASSERT_GT(dead, 0);
  const std::string gone = std::to_string(dead), alive = std::to_string(::getpid());
  const std::vector<std::string> left = {".velmorant-" + gone + "-0-kept.sav.vtmp",
                                         ".velmorant-" + gone + "-12-state1.vtmp"};
  const std::vector<std::string> stay = {".velmorant-" + alive + "-1-kept.sav.vtmp",
                                         "notes.tmp",
                                         "other." + gone + ".tmp",
                                         "notes." + gone + "-1.tmp",
                                         "kept.sav." + gone + "-0.tmp",
                                         ".velmorant-" + gone + "-x-kept.sav.vtmp",
                                         "velmorant-" + gone + "-0-kept.sav.vtmp"};
  for (const auto& name : left) std::ofstream(folder + "/" + name) << "half";
  for (const auto& name : stay) std::ofstream(folder + "/" + name) << "keep";

  const ChildResult r = runtest::run_program(
      dir + "/game", cartridge_args(rom("gba-tests/sram.gba"), {"--frames", "30", "--save", folder + "/kept.sav"}),
      dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> expected = stay;
  expected.insert(expected.end(), {"kept.sav", "kept.sav.lock"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(folder), expected);
  for (const auto& name : stay) {
    std::string text;
    std::ifstream(folder + "/" + name) >> text;
    EXPECT_EQ(text, "keep") << name;
  }
}

// The debug server's savestates left half written by a killed server are
// swept when the next one starts, before any client writes; a player's file
// of a temporary's shape stays.
TEST(UserFiles, DebugServerSavestateTemporariesAreSweptAtStart) {
  const std::string dir = work_dir("stale_debug");
  const std::string folder = dir + "/diagnostics";
  fs::create_directories(folder);
  const pid_t dead = dead_process();
  ASSERT_GT(dead, 0);
  const std::string gone = std::to_string(dead);
  const std::string stale = folder + "/.velmorant-" + gone + "-3-s1.state.vtmp";
  const std::string players = folder + "/notes." + gone + "-1.tmp";
  std::ofstream(stale) << std::string(588 * 1024, 'x');
  std::ofstream(players) << "keep";
  const ChildResult r = runtest::run_program_until(
      dir + "/game", cartridge_args(rom("gba-tests/arm.gba"), {"--tcp", "0"}), dir,
      {{"VELMORANT_DIAGNOSTICS_DIR", folder}}, [&] { return !fs::exists(stale); }, 20);
  EXPECT_TRUE(r.killed);
  EXPECT_FALSE(fs::exists(stale)) << r.out << r.err;
  EXPECT_TRUE(fs::exists(players));
}

// A write past the process's file size limit is an error the run reports,
// not a signal that ends it without a word.
TEST(UserFiles, FileSizeLimitIsReportedAsAWriteError) {
  const std::string dir = work_dir("size_limit");
  std::vector<std::string> args =
      cartridge_args(rom("gba-tests/arm.gba"), {"--frames", "5", "--dump-state", dir + "/big.state"});
  args.insert(args.begin(), {"--fsize=65536", "--", dir + "/game"});
  const ChildResult r = runtest::run_program("/usr/bin/prlimit", args, dir);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir + "/big.state"));
}

// A second session on a save the first still plays is refused and told
// which process holds it; the first keeps playing.
TEST(UserFiles, SecondSessionOnOneSaveIsRefused) {
  const std::string dir = work_dir("lock");
  const std::string save = dir + "/shared.sav";
  const std::vector<std::string> args =
      cartridge_args(rom("gba-tests/sram.gba"), {"--frames", "10000000", "--save", save});
  std::atomic<bool> finished{false};
  ChildResult first;
  std::thread holder([&] {
    first = runtest::run_program_until(
        dir + "/game", args, dir, {}, [&] { return finished.load(); }, 120);
  });
  std::string holder_pid;
  for (int i = 0; i < 400 && holder_pid.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream(save + ".lock") >> holder_pid;
  }
  ChildResult second = runtest::run_program(
      dir + "/game", cartridge_args(rom("gba-tests/sram.gba"), {"--frames", "1", "--save", save}), dir);
  finished = true;
  holder.join();
  ASSERT_FALSE(holder_pid.empty());
  EXPECT_TRUE(first.killed) << first.err;
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_NE(
      second.err.find(save + " is in use by another session (process " + holder_pid + ", lock " + save + ".lock)"),
      std::string::npos)
      << second.err;
  EXPECT_EQ(second.out.find("bounded_run"), std::string::npos);
}

std::string counter_cartridge() { return testsupport::test_programs_dir() + "/run_sram_counter.gba"; }

// The lock is the file's, not its name's: a second session on a link to a
// save that a first session plays is refused, naming the holder.
TEST(UserFiles, SecondSessionThroughALinkToTheSaveIsRefused) {
  const std::string dir = work_dir("lock_link");
  const std::string save = dir + "/real.sav", link = dir + "/link.sav";
  fs::create_symlink("real.sav", link);
  std::atomic<bool> finished{false};
  ChildResult first;
  std::thread holder([&] {
    first = runtest::run_program_until(
        dir + "/game", cartridge_args(counter_cartridge(), {"--frames", "10000000", "--save", save}), dir, {},
        [&] { return finished.load(); }, 120);
  });
  // Until the first session has written its save once (the link then leads
  // to a file).
  std::string holder_pid;
  for (int i = 0; i < 400 && (holder_pid.empty() || !fs::exists(save)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream(save + ".lock") >> holder_pid;
  }
  const ChildResult second =
      runtest::run_program(dir + "/game", cartridge_args(counter_cartridge(), {"--frames", "1", "--save", link}), dir);
  finished = true;
  holder.join();
  ASSERT_FALSE(holder_pid.empty());
  EXPECT_EQ(second.exit_code, 1) << second.err;
  EXPECT_NE(second.err.find("is in use by another session (process " + holder_pid + ", lock " + save + ".lock)"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(second.out.find("bounded_run"), std::string::npos);
  EXPECT_FALSE(fs::exists(link + ".lock"));
}

// A save path that is a link to nothing is refused with the reason; the
// file it points to is not created.
TEST(UserFiles, DanglingSaveLinkIsRefused) {
  const std::string dir = work_dir("dangling");
  const std::string link = dir + "/game.sav", target = dir + "/elsewhere.sav";
  fs::create_symlink("elsewhere.sav", link);
  const ChildResult r =
      runtest::run_program(dir + "/game", cartridge_args(counter_cartridge(), {"--frames", "30", "--save", link}), dir);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("save file " + link + " is a symbolic link to " + target +
                       ", which does not exist; refusing to create a file through it"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(r.out.find("bounded_run"), std::string::npos);
}

// A save that cannot be written is told once, not at every flush.
TEST(UserFiles, SaveThatCannotBeWrittenIsToldOnce) {
  const std::string dir = work_dir("unwritable");
  const std::string save = dir + "/counter.sav";
  std::ofstream(save, std::ios::binary) << std::string(32768, '\0');
  fs::permissions(save, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // 2,000 frames of writes: three flushes on the way and the final one.
  const ChildResult r = runtest::run_program(
      dir + "/game", cartridge_args(counter_cartridge(), {"--frames", "2000", "--save", save}), dir);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  size_t told = 0;
  for (size_t at = r.err.find("save not written"); at != std::string::npos; at = r.err.find("save not written", at + 1))
    ++told;
  EXPECT_EQ(told, 1u) << r.err;
  EXPECT_NE(r.err.find("save not written: cannot write " + save + ": the file is read-only"), std::string::npos)
      << r.err;
}

// Every output of a run is compared with every input and with each other
// before anything is written, the reports the environment names and the
// ones named after the cartridge too; a file there that this program did not
// write is never replaced.
TEST(UserFiles, ReportOutputsNeverReplaceInputsOrForeignFiles) {
  const std::string dir = work_dir("report_outputs");
  const std::string cartridge = dir + "/counter.gba";
  fs::copy_file(counter_cartridge(), cartridge);
  const std::string state = dir + "/in.state", save = dir + "/counter.sav";
  ChildResult r = runtest::run_program(
      dir + "/game", cartridge_args(cartridge, {"--frames", "10", "--dump-state", state, "--save", save}), dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(fs::exists(state));
  ASSERT_TRUE(fs::exists(save));
  const std::string state_sha = runtest::file_sha1(state), save_sha = runtest::file_sha1(save),
                    cartridge_sha = runtest::file_sha1(cartridge);
  auto refused = [&](const std::map<std::string, std::string>& env, const std::vector<std::string>& extra,
                     const std::string& why, const std::string& image) {
    std::vector<std::string> args = cartridge_args(image, extra);
    const ChildResult run = runtest::run_program(dir + "/game", args, dir, env);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find(why), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("bounded_run"), std::string::npos);
  };
  // The state named as the miss proposal is not destroyed before it loads.
  refused({{"VELMORANT_MISS_FRAG", state}}, {"--frames", "5", "--load-state", state, "--save", save},
          "refusing to write the miss proposal " + state + " over the --load-state snapshot " + state, cartridge);
  refused({{"VELMORANT_COVERAGE_JSON", cartridge}}, {"--frames", "5", "--save", save},
          "refusing to write the coverage summary " + cartridge + " over the cartridge image", cartridge);
  refused(
      {{"VELMORANT_FRAME_PHASE", save}}, {"--frames", "5", "--save", save},
      "refusing to write the save file " + save + " over the other output, the VELMORANT_FRAME_PHASE frame-phase table",
      cartridge);
  refused({{"VELMORANT_COVERAGE_JSON", dir + "/report"}, {"VELMORANT_MISS_FRAG", dir + "/report"}},
          {"--frames", "5", "--save", save}, "over the other output, the miss proposal " + dir + "/report", cartridge);
  EXPECT_EQ(runtest::file_sha1(state), state_sha);
  EXPECT_EQ(runtest::file_sha1(save), save_sha);
  EXPECT_EQ(runtest::file_sha1(cartridge), cartridge_sha);
  EXPECT_FALSE(fs::exists(dir + "/report"));

  // A cartridge that bears the default coverage summary's name in the
  // current folder is the run's input: refused, kept.
  const std::string named = dir + "/tovrek_coverage_RSRC.json";
  fs::remove(named);  // the first run's own reports
  fs::remove(dir + "/tovrek_master_misses_RSRC.toml.frag");
  fs::copy_file(counter_cartridge(), named);
  refused({}, {"--frames", "5", "--save", save},
          "refusing to write the coverage summary tovrek_coverage_RSRC.json over the cartridge image " + named, named);
  EXPECT_EQ(runtest::file_sha1(named), cartridge_sha);
  fs::remove(named);

  // A player's file at the default name is no report of this program's.
  const std::string notes = dir + "/tovrek_master_misses_RSRC.toml.frag";
  std::ofstream(notes) << "my own notes\n";
  refused({}, {"--frames", "5", "--save", save},
          "refusing to write the miss proposal over tovrek_master_misses_RSRC.toml.frag: the file there is not a miss "
          "proposal this program wrote",
          cartridge);
  std::string text;
  std::getline(std::ifstream(notes), text);
  EXPECT_EQ(text, "my own notes");
  fs::remove(notes);

  // Its own reports from an earlier run are replaced as before.
  for (int run = 0; run < 2; ++run) {
    r = runtest::run_program(dir + "/game", cartridge_args(cartridge, {"--frames", "5", "--save", save}), dir,
                             {{"VELMORANT_FRAME_PHASE", dir + "/phases.csv"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  EXPECT_TRUE(fs::exists(dir + "/tovrek_coverage_RSRC.json"));
  EXPECT_TRUE(fs::exists(dir + "/tovrek_master_misses_RSRC.toml.frag"));
  EXPECT_TRUE(fs::exists(dir + "/phases.csv"));
}

}  // namespace
