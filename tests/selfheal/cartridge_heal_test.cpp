// The game program on the shared cartridges with self-heal on: the same
// picture as the interpreter alone, with background healing and with
// synchronous healing (then also the same IWRAM and final pc); and a second
// run that loads every overlay from the cache and starts no compiler.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/run/child_process.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;
using runtest::ChildResult;

std::string rom(const std::string& name) { return std::string(VELMORANT_TEST_ROMS_DIR) + "/" + name; }

struct CartridgeRun {
  ChildResult result;
  std::string png;
  std::vector<uint8_t> iwram;
};

// One headless run of `frames` frames in its own folder.
CartridgeRun run_cartridge(const std::string& image, const std::string& tag, int frames,
                  std::map<std::string, std::string> env) {
  const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / tag;
  fs::create_directories(dir);
  CartridgeRun r;
  r.png = (dir / "frame.png").string();
  const std::string iwram = (dir / "iwram.bin").string();
  fs::remove(r.png);
  fs::remove(iwram);
  env["VELMORANT_IWRAM_DUMP"] = iwram;
  r.result = runtest::run_program(
      VELMORANT_GAME_PROGRAM,
      {"--rom", image, "--rom-sha1", runtest::file_sha1(image), "--bios-hle", "--frames", std::to_string(frames),
       "--dump-png", r.png, "--uncapped"},
      dir.string(), env);
  testsupport::read_binary(iwram, r.iwram);
  return r;
}

std::string final_pc(const std::string& out) {
  std::smatch m;
  return std::regex_search(out, m, std::regex("final_pc=(0x[0-9a-f]+)")) ? m[1].str() : "";
}

long picture_difference(const std::string& a, const std::string& b) {
  testsupport::Rgb888Picture pa, pb;
  if (!testsupport::load_png(a, pa) || !testsupport::load_png(b, pb)) return -1;
  return testsupport::count_15bit_differences(pa, pb);
}

struct Cartridge {
  const char* image;
  const char* reference;
};

class HealedCartridge : public ::testing::TestWithParam<Cartridge> {};

TEST_P(HealedCartridge, SamePictureAsTheInterpreter) {
  const Cartridge& c = GetParam();
  const std::string name = fs::path(c.image).stem().string();
  const std::string cache = (fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / "cache").string();
  const CartridgeRun healed = run_cartridge(rom(c.image), name + "-background", 60,
                                   {{"VELMORANT_SELFHEAL_TOVREKILE", "on"}, {"VELMORANT_HEAL_CACHE", cache}});
  ASSERT_EQ(healed.result.exit_code, 0) << healed.result.err;
  EXPECT_NE(healed.result.out.find("self_heal_tovrekile=ENABLED"), std::string::npos) << healed.result.out;
  EXPECT_EQ(picture_difference(healed.png, rom(c.reference)), 0) << healed.png;
}

INSTANTIATE_TEST_SUITE_P(
    SharedCartridges, HealedCartridge,
    ::testing::Values(Cartridge{"gba-tests/arm.gba", "expected/gba-tests-pass.png"},
                      Cartridge{"gba-tests/thumb.gba", "expected/gba-tests-pass.png"},
                      Cartridge{"gba-tests/memory.gba", "expected/gba-tests-pass.png"},
                      Cartridge{"gba-tests/nes.gba", "expected/gba-tests-pass.png"},
                      Cartridge{"gba-tests/none.gba", "expected/gba-tests-pass.png"},
                      Cartridge{"gba-tests/sram.gba", "expected/gba-tests-pass.png"},
                      Cartridge{"gba-tests/hello.gba", "expected/hello.png"},
                      Cartridge{"gba-tests/shades.gba", "expected/shades.png"},
                      Cartridge{"gba-tests/stripes.gba", "expected/stripes.png"}),
    [](const ::testing::TestParamInfo<Cartridge>& info) { return fs::path(info.param.image).stem().string(); });

class SyncHealedCartridge : public ::testing::TestWithParam<const char*> {};

TEST_P(SyncHealedCartridge, SameStateAsTheInterpreterThenWarmFromTheCache) {
  const std::string image = rom(GetParam());
  const std::string name = fs::path(GetParam()).stem().string();
  const std::string cache = (fs::path(VELMORANT_TEST_OUTPUT_DIR) / "cartridge-heal" / ("sync-cache-" + name)).string();
  fs::remove_all(cache);
  const CartridgeRun interp = run_cartridge(image, name + "-interp", 60, {});
  const std::map<std::string, std::string> heal{{"VELMORANT_SELFHEAL_TOVREKILE", "on"},
                                                {"VELMORANT_SYNC_OVERLAY_HEAL", "1"},
                                                {"VELMORANT_HEAL_CACHE", cache}};
  const CartridgeRun synced = run_cartridge(image, name + "-sync", 60, heal);
  ASSERT_EQ(interp.result.exit_code, 0) << interp.result.err;
  ASSERT_EQ(synced.result.exit_code, 0) << synced.result.err;
  EXPECT_EQ(synced.result.err.find("compile FAILED"), std::string::npos) << synced.result.err;
  EXPECT_EQ(picture_difference(synced.png, interp.png), 0);
  EXPECT_EQ(final_pc(synced.result.out), final_pc(interp.result.out));
  EXPECT_FALSE(interp.iwram.empty());
  EXPECT_EQ(synced.iwram, interp.iwram);

  // The second run finds every overlay in the cache: nothing is compiled
  // (a compiler that cannot start would fail each compile).
  std::map<std::string, std::string> warm_env = heal;
  warm_env["VELMORANT_HEAL_CXX"] = "/nonexistent/g++";
  warm_env["PATH"] = "/nonexistent";
  const CartridgeRun warm = run_cartridge(image, name + "-warm", 60, warm_env);
  ASSERT_EQ(warm.result.exit_code, 0) << warm.result.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(warm.result.out, m, std::regex("warm_loaded=([0-9]+)"))) << warm.result.out;
  EXPECT_GT(std::stoi(m[1].str()), 0);
  EXPECT_EQ(warm.result.err.find("compile FAILED"), std::string::npos) << warm.result.err;
  EXPECT_EQ(picture_difference(warm.png, interp.png), 0);
  EXPECT_EQ(warm.iwram, interp.iwram);
}

INSTANTIATE_TEST_SUITE_P(InstructionSets, SyncHealedCartridge,
                         ::testing::Values("gba-tests/arm.gba", "gba-tests/thumb.gba"),
                         [](const auto& info) { return fs::path(info.param).stem().string(); });

}  // namespace
