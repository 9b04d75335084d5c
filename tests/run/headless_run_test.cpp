// The game program run headless on the shared test cartridges: the final
// picture against its reference at the 15-bit level, the status lines, the
// identity refusals and the exit codes of failing ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "machine/bios_image.h"
#include "machine/replacement_bios.h"
#include "tests/run/child_process.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;
using runtest::ChildResult;

// Joins a path relative to the shared cartridge folder. The reference pictures live under the same
// root, so "expected/hello.png" is resolved here just like "gba-tests/hello.gba".
std::string rom(const std::string& name) { return testsupport::test_roms_dir() + "/" + name; }

// A fresh folder per test holding its own copy of the program: the run
// writes its coverage reports into the current directory and remembers the
// images it loaded beside the program.
std::string work_dir(const std::string& name) {
  // The name must differ between tests. A second call with the same name wipes the folder, and
  // with it the remembered BIOS, the saves and any output that an earlier run left for a later
  // one. The picture tests use the image stem as name, so a new cartridge must not have a stem
  // equal to a folder name used further down.
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "headless" / name;
  // Emptying comes first: create_symlink throws when the link is already there, and a leftover
  // save, game.toml or remembered BIOS would change what the next run does.
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  // The program is started through this link, so "beside the program" means this folder. The
  // identity test depends on that when it expects the refusal to name game.toml in here.
  fs::create_symlink(runtest::game_program(), dir / "game");
  return dir.string();
}

std::string program_in(const std::string& dir) { return dir + "/game"; }

// Starts the program with exactly the given arguments and the test's folder as current directory.
// Tests that must leave out the digest or --bios-hle use this instead of run_headless.
ChildResult run_in(const std::string& dir, const std::vector<std::string>& args) {
  return runtest::run_program(program_in(dir), args, dir);
}

// Adds the arguments nearly every run needs. The digest is computed from the cartridge file
// itself, so the identity check passes whatever the image; a test about a wrong or absent digest
// has to go through run_in.
ChildResult run_headless(const std::string& cartridge, const std::string& dir, std::vector<std::string> extra) {
  std::vector<std::string> args{"--rom", cartridge, "--rom-sha1", runtest::file_sha1(cartridge), "--bios-hle"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_in(dir, args);
}

// One picture test. Both paths are relative to the root that rom() uses, and the stem of the image
// becomes the test name, the work folder and the picture's file name, so no two entries may share
// a stem.
struct Cartridge {
  const char* image;
  const char* reference;
  // Must reach past the point where the cartridge has drawn its final screen, because the picture
  // compared is the one left at the end of the run.
  int frames;
  // Why the picture cannot match yet, or null.
  const char* known_gap = nullptr;
};

// Holds no state of its own; it ties the parameter type to the test below.
class CartridgePicture : public ::testing::TestWithParam<Cartridge> {};

TEST_P(CartridgePicture, MatchesReference) {
  const Cartridge& c = GetParam();
  // Skips before a folder is made or the program is started, so a known gap costs nothing and
  // shows up as skipped, not passed.
  if (c.known_gap) GTEST_SKIP() << c.known_gap;
  const std::string name = fs::path(c.image).stem().string();
  const std::string dir = work_dir(name);
  const std::string png = dir + "/" + name + ".png";
  const ChildResult r =
      run_headless(rom(c.image), dir, {"--frames", std::to_string(c.frames), "--dump-png", png, "--uncapped"});
  // Fatal, unlike the status line check after it: without a clean end there may be no picture to
  // load, and the program's error text is the useful message.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // A run of 60 frames from the start reports start_frame=0 end_frame=60, and presented=0 because
  // no window showed any of them. The closing space makes the match end at the whole value.
  EXPECT_NE(r.out.find("bounded_run start_frame=0 end_frame=" + std::to_string(c.frames) +
                       " presented=0 view_width=240 uncapped=1 "),
            std::string::npos)
      << r.out;
  // The cartridges report their verdict on screen, so comparing the last picture is the actual
  // test. No differing pixel is tolerated, and a failure prints the path of the picture to look
  // at.
  testsupport::Rgb888Picture got, expected;
  ASSERT_TRUE(testsupport::load_png(png, got)) << r.err;
  ASSERT_TRUE(testsupport::load_png(rom(c.reference), expected));
  EXPECT_EQ(testsupport::count_15bit_differences(got, expected), 0) << png;
}

// The stem names each case, for example SharedCartridges/CartridgePicture.MatchesReference/arm.
// GoogleTest accepts only letters, digits and underscores in such a name and wants each one
// unique, so an image with a dash in its stem would need another naming rule.
INSTANTIATE_TEST_SUITE_P(
    SharedCartridges, CartridgePicture,
    ::testing::Values(Cartridge{"gba-tests/arm.gba", "expected/gba-tests-pass.png", 60},
                      Cartridge{"gba-tests/thumb.gba", "expected/gba-tests-pass.png", 60},
                      Cartridge{"gba-tests/memory.gba", "expected/gba-tests-pass.png", 60},
                      Cartridge{"gba-tests/nes.gba", "expected/gba-tests-pass.png", 60},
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
    [](const ::testing::TestParamInfo<Cartridge>& info) { return fs::path(info.param.image).stem().string(); });

// Checks the wording and the stream of each line: the backend goes to the error stream, the others
// to standard output. A change to one of these texts has to be made here too.
TEST(HeadlessRun, StatusLinesNameTheImagesAndBackends) {
  const std::string image = rom("gba-tests/arm.gba");
  const ChildResult r = run_headless(image, work_dir("status"), {"--frames", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Size, title, code and entry are written out as they stand in this one image, so replacing
  // arm.gba means updating them. The signature is empty, which is why the newline follows the
  // equals sign directly.
  EXPECT_NE(r.out.find("rom_loaded sha1=" + runtest::file_sha1(image) +
                       " size=8824 title=\"GBA Tests\" code=1337 entry=0x080000c0 save=unknown signature=\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("bios_loaded sha1=none size=0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bios_boot=HLE (intro skipped)\n"), std::string::npos);
  EXPECT_NE(r.err.find("cpu_backend=static-tovrekiled\n"), std::string::npos) << r.err;
  // The leading newline demands that the text starts a line of its own. The next check holds
  // because this run, unlike the picture runs, does not pass --uncapped.
  EXPECT_NE(r.out.find("\nfinal_pc=0x"), std::string::npos);
  EXPECT_NE(r.out.find("uncapped=0 "), std::string::npos);
}

// Three starts of the same image: with a wrong digest, with none, and with the right one in
// capitals. The first two must end with 1, the third must run.
TEST(HeadlessRun, CartridgeIdentityIsProvenBeforeTheRun) {
  const std::string image = rom("gba-tests/arm.gba");
  const std::string sha1 = runtest::file_sha1(image);
  std::string upper = sha1;
  // The cast matters because toupper is undefined for a negative char. Digits pass through
  // unchanged, so only the letters a to f differ from the computed digest.
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  // A well-formed digest of 40 hex digits, so the refusal is about the mismatch and not about the
  // shape of the argument.
  const std::string other = "0123456789abcdef0123456789abcdef01234567";
  const std::string dir = work_dir("identity");
  // Takes the digest arguments from the caller and appends the rest. run_headless would not do
  // here, since it supplies the right digest itself.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--rom", image, "--bios-hle", "--frames", "1"});
    return run_in(dir, args);
  };

  ChildResult r = run({"--rom-sha1", other});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[velmorant:runtime] ROM SHA-1 mismatch: got " + sha1 + " expected " + other + "\n"),
            std::string::npos)
      << r.err;
  // No rom_loaded line may appear: the refusal has to come before the cartridge is announced as
  // loaded.
  EXPECT_EQ(r.out.find("rom_loaded"), std::string::npos);

  // The folder is fresh and holds no game.toml, so neither the command line nor a config supplies
  // a digest. The message has to name the place where the config was looked for.
  r = run({});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[velmorant:runtime] missing expected ROM SHA-1; refusing to launch (per-game TOML must "
                       "set [rom].sha1; no config file at " +
                       dir + "/game.toml)\n"),
            std::string::npos)
      << r.err;

  r = run({"--rom-sha1", upper});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(HeadlessRun, BiosImageIsOptionalWithTheHighLevelBios) {
  // A fresh folder is essential for the first run: a BIOS remembered from an earlier run would
  // satisfy it, as the game-like test below shows.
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

// A BIOS image of the test's own (the replacement BIOS code with a marker
// byte past its end): the run loads and runs it in place of the built-in one.
std::string write_own_bios(const std::string& dir) {
  std::array<uint8_t, gba::GbaBiosImage::kSize> bytes = gba::replacement_bios_image().data;
  // The last byte lies outside the code, so the image behaves like the built-in one while its
  // digest is its own. That lets the status lines tell which of the two was loaded.
  bytes.back() = 0x5A;
  const std::string path = dir + "/own_bios.bin";
  // The stream is a temporary and closes at the end of the statement, so the file is complete on
  // disk before a caller hashes it or starts the program.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

// The runs share one folder on purpose, and their order counts: each depends on the BIOS that the
// runs before it left remembered. Calling work_dir again in between would forget it.
TEST(HeadlessRun, GameLikeCartridgeWaitsThroughASuppliedBios) {
  const std::string dir = work_dir("game_like");
  const std::string bios = write_own_bios(dir);
  const std::string game = testsupport::test_programs_dir() + "/run_game_like.gba";
  ChildResult r = run_headless(game, dir, {"--bios", bios, "--frames", "30"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Not the retail BIOS: used, with the warning.
  EXPECT_NE(r.err.find("GBA BIOS hash mismatch"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("bios_loaded sha1=" + runtest::file_sha1(bios) + " size=16384\n"), std::string::npos);
  // The notice belongs to runs without an image. Its absence shows that the supplied file is
  // served even though --bios-hle is given as well.
  EXPECT_EQ(r.err.find("serving the built-in replacement BIOS"), std::string::npos) << r.err;
  // This check keeps the next one from passing for the wrong reason: if the field vanished from
  // the output, "oam_nonzero=0/" would be missing too.
  EXPECT_NE(r.out.find("oam_nonzero="), std::string::npos);
  EXPECT_EQ(r.out.find("oam_nonzero=0/"), std::string::npos) << "no sprite reached OAM";

  // The BIOS is remembered beside the program for the next run that needs
  // a BIOS image; a high-level BIOS run without one stays on the built-in one.
  r = run_in(dir, {"--rom", game, "--rom-sha1", runtest::file_sha1(game), "--frames", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("bios_loaded sha1=" + runtest::file_sha1(bios)), std::string::npos) << r.out;
  r = run_headless(game, dir, {"--frames", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("bios_loaded sha1=none size=0\n"), std::string::npos) << r.out;

  // A remembered BIOS that changed since it was chosen is not taken in
  // silence; named again, it is remembered as it now is.
  const std::string chosen = runtest::file_sha1(bios);
  {
    // Opening for reading and writing keeps the contents; writing alone would cut the file to
    // nothing. The block closes the stream, so the changed byte is on disk before the file is
    // hashed again.
    std::fstream f(bios, std::ios::in | std::ios::out | std::ios::binary);
    // With 16384 bytes this is offset 16382, just before the marker at 16383. The size stays right
    // and the digest changes, so the refusal can come from nothing but the digest.
    f.seekp(gba::GbaBiosImage::kSize - 2);
    f.put('\x33');
  }
  const std::string now = runtest::file_sha1(bios);
  // Neither --bios nor --bios-hle, so this start needs an image and can get one only from what was
  // remembered. The same arguments are used twice: refused before the file is named again,
  // accepted after.
  const std::vector<std::string> remembered{"--rom", game, "--rom-sha1", runtest::file_sha1(game), "--frames", "1"};
  r = run_in(dir, remembered);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("BIOS resolution failed: GBA BIOS " + bios + " changed since it was chosen (SHA-1 now " + now +
                       ", was " + chosen + "); choose it again"),
            std::string::npos)
      << r.err;
  r = run_headless(game, dir, {"--bios", bios, "--frames", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = run_in(dir, remembered);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("bios_loaded sha1=" + now), std::string::npos) << r.out;
}

// A bounded run ends on its frame even when the guest never comes back to the
// run loop: here every interrupt enters a BIOS whose IRQ vector loops.
TEST(HeadlessRun, FrameBoundEndsARunStuckInAnInterruptHandler) {
  const std::string dir = work_dir("stuck_irq");
  std::array<uint8_t, gba::GbaBiosImage::kSize> bytes = gba::replacement_bios_image().data;
  // Little-endian for 0xEAFFFFFE, an unconditional ARM branch with offset -2 words. The program
  // counter reads 8 bytes ahead, and 8 - 8 = 0, so the instruction jumps to itself.
  const uint8_t spin[4] = {0xFE, 0xFF, 0xFF, 0xEA};  // b .
  // 0x18 is the ARM exception vector for IRQ. Replacing this one word leaves the rest of the BIOS
  // working, so the program starts normally and hangs at its first interrupt.
  std::copy(spin, spin + 4, bytes.begin() + 0x18);
  const std::string bios = dir + "/stuck_bios.bin";
  std::ofstream(bios, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string game = testsupport::test_programs_dir() + "/run_game_like.gba";
  const ChildResult r = run_headless(game, dir, {"--bios", bios, "--frames", "20", "--uncapped"});
  // Reaching this line is already part of the test, because a bound checked only in the run loop
  // would leave the child spinning. The run must also count as a success.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("bounded_run start_frame=0 end_frame=20 "), std::string::npos) << r.out;
}

// Without a BIOS image the bus serves the replacement BIOS: its IRQ entry and
// VBlankIntrWait pace an interrupt-driven program and the game-like
// cartridge, and a bounded run ends on the frame it was asked for.
TEST(HeadlessRun, RunsWithoutABiosImageOnTheReplacementBios) {
  const std::string dir = work_dir("no_bios");
  // The program shows its verdict as the backdrop colour, so the final picture tells whether its
  // waits were paced correctly.
  const std::string counter = testsupport::test_programs_dir() + "/bridge_vblank_wait.gba";
  const std::string png = dir + "/counter.png";
  ChildResult r = run_headless(counter, dir, {"--frames", "120", "--dump-png", png, "--uncapped"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("bios_loaded sha1=none size=0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("[velmorant:runtime] no BIOS image loaded; serving the built-in replacement BIOS"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("end_frame=120 "), std::string::npos) << r.out;
  // Green backdrop: every wait returned after exactly one served interrupt.
  testsupport::Rgb888Picture got, green;
  ASSERT_TRUE(testsupport::load_png(png, got));
  green.width = 240;
  green.height = 160;
  // Builds the expected picture in memory instead of loading a reference: 240 * 160 = 38400 pixels
  // of three bytes each, 115200 bytes in all, every pixel pure green.
  for (int i = 0; i < 240 * 160; ++i) green.pixels.insert(green.pixels.end(), {0, 255, 0});
  EXPECT_EQ(testsupport::count_15bit_differences(got, green), 0) << png;

  const std::string game = testsupport::test_programs_dir() + "/run_game_like.gba";
  // A second folder keeps the game-like run apart from the counter run, so no file left by the
  // first can affect it.
  r = run_headless(game, work_dir("no_bios_game_like"), {"--frames", "600", "--uncapped"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("bounded_run start_frame=0 end_frame=600 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("oam_nonzero="), std::string::npos);
  EXPECT_EQ(r.out.find("oam_nonzero=0/"), std::string::npos) << "no sprite reached OAM";
}

// One start that must fail. The name serves only the failure messages, env holds extra environment
// variables for the child, and line is text that must occur somewhere in its error output. Many
// entries stop short of the end of the real line, so the remainder is left unchecked.
struct Refusal {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string line;
  int exit_code;
};

// Every entry runs in the same folder, and the files they refer to are made first. Refused output
// paths, out-of-range bounds and replay-diagnostic errors end with 2; the other refusals here end
// with 1.
TEST(HeadlessRun, StartRefusalsPrintOneLineAndExit) {
  const std::string dir = work_dir("refusals");
  // 191 bytes is one short of the 192-byte cartridge header. The next file has exactly 192, so it
  // gets past the size check and is refused for its header instead.
  std::ofstream(dir + "/tiny.gba", std::ios::binary) << std::string(191, '\0');
  std::ofstream(dir + "/blank.gba", std::ios::binary) << std::string(192, '\0');
  std::ofstream(dir + "/broken.toml") << "[save]\ntype = \"tape\"\n";
  // This file and the next have the exact size of a BIOS, so their contents and not their length
  // must be the reason for the refusal.
  std::ofstream(dir + "/zero.bin", std::ios::binary) << std::string(16384, '\0');
  std::ofstream(dir + "/erased.bin", std::ios::binary) << std::string(16384, '\xFF');
  const std::string arm = rom("gba-tests/arm.gba");
  const std::string arm_sha1 = runtest::file_sha1(arm);
  // Returns arguments for the table instead of starting a run. The image is hashed while the table
  // is being built, so each file passed here must exist by then.
  auto with_rom = [&](const std::string& image, std::vector<std::string> extra) {
    std::vector<std::string> args{"--rom", image, "--rom-sha1", runtest::file_sha1(image), "--bios-hle"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // Outputs that name an input are refused before anything is written; the
  // cartridge is a copy, so a fault cannot damage the shared one.
  const std::string cartridge = dir + "/game.gba";
  fs::copy_file(arm, cartridge, fs::copy_options::overwrite_existing);
  fs::remove(dir + "/alias.gba");
  // A second name for the same file. A check that compared the paths as text would miss it, and
  // the output would go through the link into the cartridge.
  fs::create_symlink(cartridge, dir + "/alias.gba");
  const std::string sram = rom("gba-tests/sram.gba");
  // Used in two ways: as a save path that is a folder, and as a detour in
  // "save-folder/../new.out", which leads to the same place as "new.out".
  fs::create_directories(dir + "/save-folder");
  const std::string kept_save = dir + "/kept.sav";
  // Has the full 32768 bytes of the SRAM chip, so it is a plausible save for this cartridge and
  // its size gives no other ground for refusal. Its digest is compared again at the end.
  std::ofstream(kept_save, std::ios::binary) << std::string(32768, '\x5a');
  const std::string kept_sha1 = runtest::file_sha1(kept_save);
  // Order matters for the BIOS entries: the remembered one names no BIOS and relies on the entry
  // just before it. Limits are probed just outside the range, such as -1 and 10000001 for
  // --frames, and port 70000 lies above 65535. The last two entries each contain two faults, and
  // the expected message shows which is met first: with a bad assist script and an absent replay,
  // the script is reported and the exit code is 1, not the replay's 2.
  const std::vector<Refusal> cases = {
      {"save over the cartridge",
       with_rom(cartridge, {"--frames", "1", "--save", cartridge}),
       {},
       "[velmorant:runtime] refusing to write the save file " + cartridge + " over the cartridge image " + cartridge +
           ": they are the same file\n",
       2},
      {"picture over the cartridge",
       with_rom(cartridge, {"--frames", "1", "--dump-png", dir + "/alias.gba"}),
       {},
       "[velmorant:runtime] refusing to write the --dump-png picture " + dir + "/alias.gba over the cartridge image ",
       2},
      {"snapshot over the save",
       with_rom(sram, {"--frames", "1", "--save", kept_save, "--dump-state", kept_save}),
       {},
       "[velmorant:runtime] refusing to write the save file " + kept_save +
           " over the other output, the --dump-state snapshot " + kept_save + ": they are the same file\n",
       2},
      {"picture and snapshot, neither there yet",
       with_rom(arm,
                {"--frames", "1", "--dump-png", dir + "/save-folder/../new.out", "--dump-state", dir + "/new.out"}),
       {},
       "refusing to write the --dump-png picture " + dir +
           "/save-folder/../new.out over the other output, the "
           "--dump-state snapshot " +
           dir + "/new.out",
       2},
      {"input record over the cartridge",
       with_rom(cartridge, {"--frames", "1"}),
       {{"VELMORANT_INPUT_RECORD", dir + "/alias.gba"}},
       "refusing to write the VELMORANT_INPUT_RECORD input trace " + dir + "/alias.gba over the cartridge image ",
       2},
      {"memory trace over the cartridge",
       with_rom(cartridge, {"--frames", "1"}),
       {{"VELMORANT_WRAM_TRACE", cartridge}},
       "refusing to write the VELMORANT_WRAM_TRACE memory trace " + cartridge + " over the cartridge image ",
       2},
      {"memory dump over the picture",
       with_rom(arm, {"--frames", "1", "--dump-png", dir + "/last.png"}),
       {{"VELMORANT_IWRAM_DUMP", dir + "/last.png"}},
       "refusing to write the --dump-png picture " + dir +
           "/last.png over the other output, the "
           "VELMORANT_IWRAM_DUMP memory dump",
       2},
      {"input record over its replay",
       with_rom(arm, {"--frames", "1"}),
       {{"VELMORANT_INPUT_RECORD", dir + "/keys.txt"}, {"VELMORANT_INPUT_REPLAY", dir + "/keys.txt"}},
       "refusing to write the VELMORANT_INPUT_RECORD input trace " + dir +
           "/keys.txt over the "
           "VELMORANT_INPUT_REPLAY input trace",
       2},
      {"config is a device",
       with_rom(arm, {"--frames", "1", "--config", "/dev/zero"}),
       {},
       "[velmorant:runtime] could not open config /dev/zero: it is a device, not a regular file\n",
       1},
      {"save is a folder",
       with_rom(sram, {"--frames", "1", "--save", dir + "/save-folder"}),
       {},
       "[velmorant:runtime] could not read " + dir + "/save-folder: it is a folder, not a regular file\n",
       1},
      {"too small", with_rom(dir + "/tiny.gba", {"--frames", "1"}), {}, "invalid ROM size: 191 bytes\n", 1},
      {"bad header", with_rom(dir + "/blank.gba", {"--frames", "1"}), {}, "invalid ROM header: ", 1},
      {"broken game.toml",
       with_rom(arm, {"--frames", "1", dir + "/broken.toml"}),
       {},
       "[velmorant:runtime] invalid [save].type value \"tape\"",
       1},
      {"internal resolution",
       with_rom(arm, {"--frames", "1", "--internal-resolution", "2"}),
       {},
       "This game has not enabled higher internal resolution.\n",
       1},
      {"strict static",
       with_rom(arm, {"--frames", "1"}),
       {{"VELMORANT_FORCE_INTERP", "1"}, {"VELMORANT_STRICT_STATIC", "1"}},
       "force_interp=REJECTED strict static mode requires the generated native backend\n",
       1},
      {"load state", with_rom(arm, {"--frames", "1", "--load-state", dir + "/none.state"}), {}, "--load-state \"", 1},
      {"replay",
       with_rom(arm, {"--frames", "1", "--replay-diagnostic", dir + "/none.replay"}),
       {},
       "[velmorant:diagnostics] ",
       2},
      {"replay with the debug server",
       with_rom(arm, {"--tcp", "0", "--replay-diagnostic", dir + "/none.replay"}),
       {},
       "[velmorant:diagnostics] --replay-diagnostic needs present-in-place and no --tcp\n",
       2},
      {"debug server port", with_rom(arm, {"--tcp", "70000"}), {}, "invalid --tcp value", 1},
      // A bound out of range would run without end.
      {"frames below zero",
       with_rom(arm, {"--frames", "-1"}),
       {},
       "[velmorant:runtime] --frames -1 is out of range: a bounded run takes 0 to 10000000 frames\n",
       2},
      {"frames past the range",
       with_rom(arm, {"--frames", "10000001"}),
       {},
       "[velmorant:runtime] --frames 10000001 is out of range: a bounded run takes 0 to 10000000 frames\n",
       2},
      {"steps below zero",
       with_rom(arm, {"--steps", "-1"}),
       {},
       "[velmorant:runtime] --steps -1 is out of range: a bounded run takes 0 to 10000000 steps\n",
       2},
      // Images that cannot be a BIOS, which would leave the CPU spinning; the
      // refused one stays remembered in bios.cfg and is refused again.
      {"zero-filled BIOS",
       {"--rom", arm, "--rom-sha1", arm_sha1, "--bios", dir + "/zero.bin", "--frames", "1"},
       {},
       "[velmorant:runtime] the BIOS image " + dir +
           "/zero.bin cannot be a BIOS: every one of its 16384 bytes is 0x00\n",
       1},
      {"remembered zero-filled BIOS",
       {"--rom", arm, "--rom-sha1", arm_sha1, "--frames", "1"},
       {},
       "/zero.bin cannot be a BIOS: every one of its 16384 bytes is 0x00\n",
       1},
      {"erased BIOS",
       {"--rom", arm, "--rom-sha1", arm_sha1, "--bios-hle", "--bios", dir + "/erased.bin", "--frames", "1"},
       {},
       "[velmorant:runtime] the BIOS image " + dir +
           "/erased.bin cannot be a BIOS: every one of its 16384 bytes is 0xFF\n",
       1},
      // The input files are set up before the replay and the state load.
      {"assist script before replay",
       with_rom(arm, {"--frames", "1", "--replay-diagnostic", dir + "/none.replay"}),
       {{"VELMORANT_ASSIST_SCRIPT", "bogus"}},
       "[velmorant:runtime] invalid Assist script event: bogus",
       1},
      {"input replay before state load",
       with_rom(arm, {"--frames", "1", "--load-state", dir + "/none.state"}),
       {{"VELMORANT_INPUT_REPLAY", dir + "/none.keys"}},
       dir + "/none.keys",
       1},
  };
  for (const Refusal& c : cases) {
    const ChildResult r = runtest::run_program(program_in(dir), c.args, dir, c.env);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << c.name << "\n" << r.err;
    // A bounded_run line would mean that the cartridge ran in spite of the refusal. Exit code and
    // message alone would not show that.
    EXPECT_EQ(r.out.find("bounded_run"), std::string::npos) << c.name;
  }
  // Checked after all the entries: the cartridge and the save still have their first digests, and
  // the output named by two options was not created. A refusal printed after the file had been
  // opened for writing would fail here.
  EXPECT_EQ(runtest::file_sha1(cartridge), arm_sha1);
  EXPECT_EQ(runtest::file_sha1(kept_save), kept_sha1);
  EXPECT_FALSE(fs::exists(dir + "/new.out"));
}

TEST(HeadlessRun, ForcedInterpretationRunsTheSameCartridgeAndDumpsOnRequest) {
  const std::string dir = work_dir("force_interp");
  const std::string png = dir + "/arm.png";
  const std::string image = rom("gba-tests/arm.gba");
  // Calls run_program directly because the helpers above pass no environment, and the interpreter
  // and both dumps are switched on through variables.
  const ChildResult r = runtest::run_program(
      program_in(dir),
      {"--rom", image, "--rom-sha1", runtest::file_sha1(image), "--bios-hle", "--frames", "60", "--dump-png", png}, dir,
      {{"VELMORANT_FORCE_INTERP", "1"},
       {"VELMORANT_MMIO_DUMP", dir + "/mmio.csv"},
       {"VELMORANT_IWRAM_DUMP", dir + "/iwram.bin"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("cpu_backend=interpreter (VELMORANT_FORCE_INTERP)\n"), std::string::npos);
  EXPECT_NE(r.out.find("force_interp=ENABLED\n"), std::string::npos);
  testsupport::Rgb888Picture got, expected;
  ASSERT_TRUE(testsupport::load_png(png, got));
  ASSERT_TRUE(testsupport::load_png(rom("expected/gba-tests-pass.png"), expected));
  // The same reference as the picture test for arm.gba, so both backends are held to the same
  // result.
  EXPECT_EQ(testsupport::count_15bit_differences(got, expected), 0);
  // The I/O capture of the run, oldest first.
  std::ifstream csv(dir + "/mmio.csv");
  std::string header, first;
  std::getline(csv, header);
  std::getline(csv, first);
  EXPECT_EQ(header, "idx,cycle,pc,addr,value,size");
  // rfind with position 0 tests for a prefix: the first record must have index 0, which a row such
  // as "10,..." would not satisfy.
  EXPECT_EQ(first.rfind("0,", 0), 0u) << first;
  EXPECT_NE(r.err.find("[mmio-dump] wrote 0.."), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("iwram_dump_saved path=\"" + dir + "/iwram.bin\" bytes=32768\n"), std::string::npos);
  // 32768 bytes is the whole 32 KiB of internal work RAM, and the status line above must report
  // the same number.
  EXPECT_EQ(fs::file_size(dir + "/iwram.bin"), 32768u);
}

TEST(HeadlessRun, DigestFromGameTomlCounts) {
  const std::string image = rom("gba-tests/arm.gba");
  const std::string dir = work_dir("toml");
  // The counterpart of the missing-digest refusal: no --rom-sha1 is given in this test, so the
  // digest can come only from this file. The temporary stream closes before the program starts,
  // and each later write replaces the whole file.
  std::ofstream(dir + "/game.toml") << "[rom]\nsha1 = \"" << runtest::file_sha1(image) << "\"\n";
  ChildResult r = run_in(dir, {"--rom", image, "--bios-hle", "--frames", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;

  // A byte-order mark in front of the first section is no part of it.
  std::ofstream(dir + "/game.toml") << "\xEF\xBB\xBF[rom]\nsha1 = \"" << runtest::file_sha1(image) << "\"\n";
  r = run_in(dir, {"--rom", image, "--bios-hle", "--frames", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;

  // A file that is no configuration says where it stops making sense.
  std::ofstream(dir + "/game.toml", std::ios::binary) << std::string(
                                                             "\x7f"
                                                             "ELF\x02\x01\x01\0",
                                                             8)
                                                      << "\n";
  r = run_in(dir, {"--rom", image, "--bios-hle", "--frames", "1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[velmorant:runtime] parse error in " + dir +
                       "/game.toml:1: expected a [section] header or "
                       "key = value, got \"\\x7fELF\\x02\\x01\\x01\\x00\"\n"),
            std::string::npos)
      << r.err;
}

TEST(HeadlessRun, ModeChoice) {
  const std::string image = rom("gba-tests/arm.gba");
  const std::string dir = work_dir("modes");

  // Without --frames or --steps a headless run lasts a single frame, hence end_frame=1.
  ChildResult r = run_headless(image, dir, {"--no-window"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("bounded_run start_frame=0 end_frame=1 "), std::string::npos) << r.out;

  // Play is windowed by default and quiet; a window that cannot open ends
  // the run with 1 and says so.
  const std::vector<std::string> args{"--rom", image, "--rom-sha1", runtest::file_sha1(image), "--bios-hle"};
  // No bound and no --no-window, so this start wants a window. The made-up driver name makes SDL's
  // video start fail whether or not the machine has a display.
  r = runtest::run_program(program_in(dir), args, dir, {{"SDL_VIDEODRIVER", "no-such-driver"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[velmorant:runtime] the game window could not be opened"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("host_window: SDL_InitSubSystem(VIDEO) failed: "), std::string::npos) << r.err;
  // The window is opened before the cartridge is announced, so a failed window leaves no
  // rom_loaded line.
  EXPECT_EQ(r.out.find("rom_loaded"), std::string::npos);

  // Asked for a window and a bounded run: the bounded run plays in the window.
  std::vector<std::string> bounded = args;
  bounded.insert(bounded.end(), {"--window", "--frames", "2"});
  // SDL's dummy drivers open a window and an audio device without real hardware, so the windowed
  // path can be tested on a machine with no display.
  r = runtest::run_program(program_in(dir), bounded, dir, {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("bounded_window start_frame=0 "), std::string::npos) << r.out;
  // Both frames went to the window. A headless run of any length reports presented=0 instead.
  EXPECT_NE(r.out.find(" presented=2 "), std::string::npos) << r.out;

  // Zero is a valid bound and not "no bound": the program starts, executes nothing and succeeds. A
  // run bounded by steps reports steps= and prints no bounded_run line.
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
  // An ordinary file whose path is later used as if it were a folder, so creating the save
  // directory fails whatever rights the test runs with.
  std::ofstream(dir + "/plain-file") << "x";

  // The cartridge itself runs without trouble; it is the picture that cannot be written, because
  // its folder does not exist. The program must report that in its exit code and not just in a
  // message.
  ChildResult r =
      run_headless(rom("gba-tests/arm.gba"), dir, {"--frames", "1", "--dump-png", dir + "/missing-folder/out.png"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[velmorant:runtime] failed to write " + dir + "/missing-folder/out.png\n"), std::string::npos)
      << r.err;

  // The cartridge writes its SRAM; the save cannot be written under a file.
  r = run_headless(rom("gba-tests/sram.gba"), dir, {"--frames", "30", "--save", dir + "/plain-file/game.sav"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("could not create save directory"), std::string::npos) << r.err;
}

TEST(HeadlessRun, BatterySaveWrittenAtExitAndLoadedNextRun) {
  const std::string dir = work_dir("battery");
  // The saves folder does not exist yet, so the first run has to create it as well as the file.
  const std::string save = dir + "/saves/sram.sav";
  ChildResult r = run_headless(rom("gba-tests/sram.gba"), dir, {"--frames", "30", "--save", save});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("save_flushed path=\"" + save + "\" size=32768\n"), std::string::npos) << r.out;
  ASSERT_TRUE(fs::exists(save));
  EXPECT_EQ(fs::file_size(save), 32768u);

  // The same folder and path as before, so the file loaded is the one the first run wrote. One
  // frame is enough, since loading happens at the start.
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

TEST(HeadlessRun, SaveOfAnotherChipAtTheDefaultPathIsRefusedAndKept) {
  // Two cartridges started from one folder share the default save path: the
  // second chip must neither load the first's file nor write over it.
  const std::string dir = work_dir("shared_save");
  const std::string save = dir + "/saves/tarrowby_deluxe_usa_rev1.sav";
  // No --save here, so the program picks its default path. That path is relative to the current
  // directory, which is why the file appears in the test's folder and why the refusal below shows
  // it without the folder.
  ChildResult r = run_headless(rom("gba-tests/sram.gba"), dir, {"--frames", "30"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(fs::file_size(save), 32768u) << r.out;
  std::vector<uint8_t> before;
  ASSERT_TRUE(testsupport::read_binary(save, before));

  // Both flash chips are larger than the 32768 bytes in the file. The expected message stops
  // before the chip's size, so one check covers the two. The folder is not renewed between runs,
  // as that would delete the save under test.
  for (const char* cartridge : {"gba-tests/flash64.gba", "gba-tests/flash128.gba"}) {
    r = run_headless(rom(cartridge), dir, {"--frames", "30"});
    EXPECT_EQ(r.exit_code, 1) << cartridge << r.out;
    EXPECT_NE(r.err.find("save file too small: saves/tarrowby_deluxe_usa_rev1.sav (32768 bytes, flash is "),
              std::string::npos)
        << r.err;
    std::vector<uint8_t> after;
    ASSERT_TRUE(testsupport::read_binary(save, after));
    // Compared byte for byte after each cartridge, so a failure names the one that wrote. An
    // unchanged size would not prove that the contents were kept.
    EXPECT_EQ(after, before) << cartridge;
  }
}

TEST(HeadlessRun, FlightRecorderDumpReportsOnlyWhatItWrote) {
  const std::string dir = work_dir("fp_save");
  const std::string ring = dir + "/ring.fp";
  // Shared by both runs, which differ only in their environment: the first asks for the dump
  // alone, the second turns on the instruction trace as well.
  std::vector<std::string> args{"--rom",      rom("gba-tests/arm.gba"),
                                "--rom-sha1", runtest::file_sha1(rom("gba-tests/arm.gba")),
                                "--bios-hle", "--frames",
                                "2"};
  // Without the instruction trace the ring holds nothing.
  ChildResult r = runtest::run_program(program_in(dir), args, dir, {{"VELMORANT_FP_SAVE", ring}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("fp_ring_saved"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("VELMORANT_FP_SAVE: nothing written to " + ring), std::string::npos) << r.err;
  // An empty dump must leave no file behind, so that the file's presence means there is something
  // in it. This also ensures that the file found after the second run is new.
  EXPECT_FALSE(fs::exists(ring));

  r = runtest::run_program(program_in(dir), args, dir, {{"VELMORANT_FP_SAVE", ring}, {"VELMORANT_INSN_TRACE", "1"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The position is kept so that the count is read from this line and not from an earlier
  // "records=" elsewhere in the output.
  const size_t at = r.out.find("fp_ring_saved path=\"" + ring + "\" records=");
  ASSERT_NE(at, std::string::npos) << r.out;
  // The 8 skips the length of "records=", and atoi stops at the first character after the digits.
  // For "records=512" it yields 512.
  EXPECT_GT(std::atoi(r.out.c_str() + r.out.find("records=", at) + 8), 0);
  EXPECT_GT(fs::file_size(ring), 16u);
}

TEST(HeadlessRun, CartridgeTextIsEscapedInTheStatusLine) {
  // A title with a terminal control sequence and a quote, its header
  // checksum mended so that the cartridge still starts.
  const std::string dir = work_dir("title");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(testsupport::read_binary(rom("gba-tests/arm.gba"), bytes));
  // Eight characters: A, escape, [, 2, J, a quote, B and a backslash. Printed raw, the sequence
  // would clear a terminal, and the quote would end the title field early.
  const std::string title = "A\x1b[2J\"B\\";
  // Clears all 12 bytes of the title field first. The new title fills eight of them, and the
  // remains of the old one would otherwise follow it.
  std::fill(bytes.begin() + 0xA0, bytes.begin() + 0xAC, 0);
  std::copy(title.begin(), title.end(), bytes.begin() + 0xA0);
  // The header checksum is the negated sum of bytes 0xA0 to 0xBC, less 0x19, kept to eight bits
  // and stored at 0xBD. If the bytes sum to 0x10, the loop leaves 0xF0 and the stored value is
  // 0xD7. It has to be computed after the title is in place.
  uint8_t sum = 0;
  for (size_t i = 0xA0; i < 0xBD; ++i) sum = uint8_t(sum - bytes[i]);
  bytes[0xBD] = uint8_t(sum - 0x19);
  const std::string image = dir + "/titled.gba";
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const ChildResult r = run_headless(image, dir, {"--frames", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The escape byte must come out as the four characters \x1b, and the quote and the backslash
  // each with a backslash in front. The doubled backslashes here are C++ escaping on top of that.
  EXPECT_NE(r.out.find(" title=\"A\\x1b[2J\\\"B\\\\\" "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST(HeadlessRun, PerFrameWorkRunsWhileTheRunLasts) {
  // A long bounded run flushes the battery save while it runs, so a kill
  // does not lose it.
  const std::string dir = work_dir("per_frame");
  const std::string save = dir + "/sram.sav";
  const std::string image = rom("gba-tests/sram.gba");
  // Called while the child is still running, when the file may not exist yet; the error_code form
  // reports that instead of throwing. Asking for the full size keeps a partly written file from
  // counting.
  auto flushed = [&] {
    std::error_code ec;
    return fs::file_size(save, ec) == 32768 && !ec;
  };
  // 10000000 is the highest frame count the program accepts, so the run is still under way when
  // the save appears. The child is then killed, which rules out the flush at exit as the source of
  // the file.
  ChildResult r = runtest::run_program_until(
      program_in(dir),
      {"--rom", image, "--rom-sha1", runtest::file_sha1(image), "--bios-hle", "--frames", "10000000", "--save", save},
      dir, {}, flushed, 60);
  // Says that the helper stopped the child. If the run had ended by itself, the save could have
  // been written at exit and the test would prove nothing.
  EXPECT_TRUE(r.killed) << r.err;
  EXPECT_TRUE(flushed()) << r.out << r.err;

  // The memory trace has a pass per frame: the moving sprites of the
  // game-like cartridge change its shadow sprite table every frame.
  const std::string trace = dir + "/trace.jsonl";
  const std::string game = std::string(VELMORANT_TESTPROGS_DIR) + "/run_game_like.gba";
  r = runtest::run_program(program_in(dir),
                           {"--rom", game, "--rom-sha1", runtest::file_sha1(game), "--bios-hle", "--frames", "30"}, dir,
                           {{"VELMORANT_WRAM_TRACE", trace}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::ifstream in(trace);
  std::set<std::string> frames;
  // Keeps the text before the first comma, the field that tells frames apart, so several records
  // from one frame count once. Twenty distinct values out of 30 frames leave room for frames in
  // which nothing traced has changed.
  for (std::string line; std::getline(in, line);) frames.insert(line.substr(0, line.find(',')));
  EXPECT_GE(frames.size(), 20u);
}

}  // namespace
