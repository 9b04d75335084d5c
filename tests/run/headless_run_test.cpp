// The game program run headless on the shared test cartridges: the final
// picture against its reference at the 15-bit level, the status lines, the
// identity refusals and the exit codes of failing ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/run/child_process.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;
using runtest::ChildResult;

std::string rom(const std::string& name) { return testsupport::test_roms_dir() + "/" + name; }

// A fresh folder per test holding its own copy of the program: the run
// writes its coverage reports into the current directory and remembers the
// images it loaded beside the program.
std::string work_dir(const std::string& name) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "headless" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::create_symlink(runtest::game_program(), dir / "game");
  return dir.string();
}

std::string program_in(const std::string& dir) { return dir + "/game"; }

ChildResult run_in(const std::string& dir, const std::vector<std::string>& args) {
  return runtest::run_program(program_in(dir), args, dir);
}

ChildResult run_headless(const std::string& cartridge, const std::string& dir, std::vector<std::string> extra) {
  std::vector<std::string> args{"--rom", cartridge, "--rom-sha1", runtest::file_sha1(cartridge), "--bios-hle"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_in(dir, args);
}

struct Cartridge {
  const char* image;
  const char* reference;
  int frames;
  // Why the picture cannot match yet, or null.
  const char* known_gap = nullptr;
};

class CartridgePicture : public ::testing::TestWithParam<Cartridge> {};

TEST_P(CartridgePicture, MatchesReference) {
  const Cartridge& c = GetParam();
  if (c.known_gap) GTEST_SKIP() << c.known_gap;
  const std::string name = fs::path(c.image).stem().string();
  const std::string dir = work_dir(name);
  const std::string png = dir + "/" + name + ".png";
  const ChildResult r =
      run_headless(rom(c.image), dir, {"--frames", std::to_string(c.frames), "--dump-png", png, "--uncapped"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("bounded_run start_frame=0 end_frame=" + std::to_string(c.frames) +
                       " presented=0 view_width=240 uncapped=1 "),
            std::string::npos)
      << r.out;
  testsupport::Rgb888Picture got, expected;
  ASSERT_TRUE(testsupport::load_png(png, got)) << r.err;
  ASSERT_TRUE(testsupport::load_png(rom(c.reference), expected));
  EXPECT_EQ(testsupport::count_15bit_differences(got, expected), 0) << png;
}

INSTANTIATE_TEST_SUITE_P(
    SharedCartridges, CartridgePicture,
    ::testing::Values(Cartridge{"gba-tests/arm.gba", "expected/gba-tests-pass.png", 60},
                      Cartridge{"gba-tests/thumb.gba", "expected/gba-tests-pass.png", 60},
                      Cartridge{"gba-tests/memory.gba", "expected/gba-tests-pass.png", 60},
                      Cartridge{"gba-tests/nes.gba", "expected/gba-tests-pass.png", 60,
                                "stores into the next two instructions must not change what runs (the CPU "
                                "already fetched them); the interpreter bridge fetches at execution time"},
                      Cartridge{"gba-tests/none.gba", "expected/gba-tests-pass.png", 60},
                      Cartridge{"gba-tests/sram.gba", "expected/gba-tests-pass.png", 60},
                      // The chip's erase and program times put the verdict past frame 60.
                      Cartridge{"gba-tests/flash64.gba", "expected/gba-tests-pass.png", 120},
                      Cartridge{"gba-tests/flash128.gba", "expected/gba-tests-pass.png", 120},
                      Cartridge{"gba-tests/hello.gba", "expected/hello.png", 60},
                      Cartridge{"gba-tests/shades.gba", "expected/shades.png", 60},
                      Cartridge{"gba-tests/stripes.gba", "expected/stripes.png", 60},
                      Cartridge{"fuzzarm/ARM_DataProcessing.gba", "expected/fuzzarm-end.png", 4200},
                      Cartridge{"fuzzarm/ARM_Any.gba", "expected/fuzzarm-end.png", 4200},
                      Cartridge{"fuzzarm/THUMB_DataProcessing.gba", "expected/fuzzarm-end.png", 4200},
                      Cartridge{"fuzzarm/THUMB_Any.gba", "expected/fuzzarm-end.png", 4200},
                      Cartridge{"fuzzarm/FuzzARM.gba", "expected/fuzzarm-end.png", 4200}),
    [](const ::testing::TestParamInfo<Cartridge>& info) {
      return fs::path(info.param.image).stem().string();
    });

TEST(HeadlessRun, StatusLinesNameTheImagesAndBackends) {
  const std::string image = rom("gba-tests/arm.gba");
  const ChildResult r = run_headless(image, work_dir("status"), {"--frames", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("rom_loaded sha1=" + runtest::file_sha1(image) +
                       " size=8824 title=\"GBA Tests\" code=1337 entry=0x080000c0 save=unknown signature=\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("bios_loaded sha1=none size=0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bios_boot=HLE (intro skipped)\n"), std::string::npos);
  EXPECT_NE(r.err.find("cpu_backend=static-tovrekiled\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\nfinal_pc=0x"), std::string::npos);
  EXPECT_NE(r.out.find("uncapped=0 "), std::string::npos);
}

TEST(HeadlessRun, CartridgeIdentityIsProvenBeforeTheRun) {
  const std::string image = rom("gba-tests/arm.gba");
  const std::string sha1 = runtest::file_sha1(image);
  std::string upper = sha1;
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  const std::string other = "0123456789abcdef0123456789abcdef01234567";
  const std::string dir = work_dir("identity");
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--rom", image, "--bios-hle", "--frames", "1"});
    return run_in(dir, args);
  };

  ChildResult r = run({"--rom-sha1", other});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[velmorant:runtime] ROM SHA-1 mismatch: got " + sha1 + " expected " + other + "\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("rom_loaded"), std::string::npos);

  r = run({});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[velmorant:runtime] missing expected ROM SHA-1; refusing to launch (per-game TOML must "
                       "set [rom].sha1)\n"),
            std::string::npos)
      << r.err;

  r = run({"--rom-sha1", upper});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(HeadlessRun, BiosImageIsOptionalWithTheHighLevelBios) {
  const std::string dir = work_dir("bios");
  const std::string image = rom("gba-tests/arm.gba");
  const std::string sha1 = runtest::file_sha1(image);

  // Without the high-level BIOS a BIOS image is required, and no dialog
  // holds up a headless run.
  ChildResult r = run_in(dir, {"--rom", image, "--rom-sha1", sha1, "--frames", "1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[velmorant:runtime] BIOS resolution failed: GBA BIOS: no file selected"), std::string::npos)
      << r.err;

  // A BIOS the player named must load, high-level BIOS or not.
  r = run_in(dir, {"--rom", image, "--rom-sha1", sha1, "--bios-hle", "--bios", dir + "/none.bin", "--frames", "1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("BIOS resolution failed"), std::string::npos) << r.err;
}

TEST(HeadlessRun, GameLikeCartridgeWaitsThroughASuppliedBios) {
  const std::string dir = work_dir("game_like");
  const std::string bios = testsupport::test_programs_dir() + "/run_bios.gba";
  const std::string game = testsupport::test_programs_dir() + "/run_game_like.gba";
  ChildResult r = run_headless(game, dir, {"--bios", bios, "--frames", "30"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Not the retail BIOS: used, with the warning.
  EXPECT_NE(r.err.find("GBA BIOS hash mismatch"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("bios_loaded sha1=" + runtest::file_sha1(bios) + " size=16384\n"), std::string::npos);
  EXPECT_NE(r.out.find("oam_nonzero="), std::string::npos);
  EXPECT_EQ(r.out.find("oam_nonzero=0/"), std::string::npos) << "no sprite reached OAM";

  // The BIOS is remembered beside the program for the next run.
  r = run_headless(game, dir, {"--frames", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("bios_loaded sha1=" + runtest::file_sha1(bios)), std::string::npos) << r.out;
}

TEST(HeadlessRun, DigestFromGameTomlCounts) {
  const std::string image = rom("gba-tests/arm.gba");
  const std::string dir = work_dir("toml");
  std::ofstream(dir + "/game.toml") << "[rom]\nsha1 = \"" << runtest::file_sha1(image) << "\"\n";
  const ChildResult r = run_in(dir, {"--rom", image, "--bios-hle", "--frames", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(HeadlessRun, ModeChoice) {
  const std::string image = rom("gba-tests/arm.gba");
  const std::string dir = work_dir("modes");

  ChildResult r = run_headless(image, dir, {"--no-window"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("bounded_run start_frame=0 end_frame=1 "), std::string::npos) << r.out;

  // Play is windowed by default and quiet; no window can open in this build.
  r = run_headless(image, dir, {});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[velmorant:runtime] --window requested but SDL2 is not available in this build\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("rom_loaded"), std::string::npos);

  r = run_headless(image, dir, {"--steps", "0"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("bounded_run"), std::string::npos);
  EXPECT_NE(r.out.find(" steps=0 "), std::string::npos) << r.out;

  r = run_headless(image, dir, {"--steps", "50"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(" steps=50 "), std::string::npos) << r.out;
}

TEST(HeadlessRun, FailingEndsGiveExitCodeOne) {
  const std::string dir = work_dir("failing");
  std::ofstream(dir + "/plain-file") << "x";

  ChildResult r = run_headless(rom("gba-tests/arm.gba"), dir,
                               {"--frames", "1", "--dump-png", dir + "/missing-folder/out.png"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[velmorant:runtime] failed to write " + dir + "/missing-folder/out.png\n"),
            std::string::npos)
      << r.err;

  // The cartridge writes its SRAM; the save cannot be written under a file.
  r = run_headless(rom("gba-tests/sram.gba"), dir, {"--frames", "30", "--save", dir + "/plain-file/game.sav"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("could not create save directory"), std::string::npos) << r.err;
}

TEST(HeadlessRun, BatterySaveWrittenAtExitAndLoadedNextRun) {
  const std::string dir = work_dir("battery");
  const std::string save = dir + "/saves/sram.sav";
  ChildResult r = run_headless(rom("gba-tests/sram.gba"), dir, {"--frames", "30", "--save", save});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("save_flushed path=\"" + save + "\" size=32768\n"), std::string::npos) << r.out;
  ASSERT_TRUE(fs::exists(save));
  EXPECT_EQ(fs::file_size(save), 32768u);

  r = run_headless(rom("gba-tests/sram.gba"), dir, {"--frames", "1", "--save", save});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("save_loaded path=\"" + save + "\" size=32768/32768\n"), std::string::npos) << r.out;

  // A file larger than the chip refuses the start.
  std::ofstream(save, std::ios::binary | std::ios::app) << 'x';
  r = run_headless(rom("gba-tests/sram.gba"), dir, {"--frames", "1", "--save", save});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("save file too large: " + save + " (32769 bytes, SRAM is 32768 bytes)"), std::string::npos)
      << r.err;
}

}  // namespace
