// The dumped picture of a headless run is the frame as its lines were drawn:
// a scroll changed by HBlank DMA and a display control changed by the HBlank
// interrupt show on the lines they were set for, not as the registers stand
// when the run ends.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/run/child_process.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

// The picture video_line_effects.s draws on every frame once set up.
testsupport::Rgb888Picture expected_line_effects() {
  static const uint16_t kStripes[8] = {0x001F, 0x03E0, 0x7FFF, 0x0000, 0x7FE0, 0x03FF, 0x7C1F, 0x4210};
  const uint16_t backdrop = 0x7C00;
  testsupport::Rgb888Picture p;
  p.width = 240;
  p.height = 160;
  p.pixels.resize(240 * 160 * 3);
  for (int line = 0; line < 160; ++line) {
    for (int x = 0; x < 240; ++x) {
      const uint16_t colour = (line & 16) ? backdrop : kStripes[(((x + 3 * line) & 255) >> 3) & 7];
      testsupport::bgr555_to_rgb888(colour, &p.pixels[size_t(line * 240 + x) * 3]);
    }
  }
  return p;
}

TEST(LinePicture, DumpShowsEachLineAsDrawn) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "line_picture";
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  fs::create_symlink(runtest::game_program(), dir / "game");
  const std::string cartridge = testsupport::test_programs_dir() + "/video_line_effects.gba";
  const std::string png = (dir / "lines.png").string();
  const runtest::ChildResult r = runtest::run_program((dir / "game").string(),
                                                      {"--rom", cartridge, "--rom-sha1", runtest::file_sha1(cartridge),
                                                       "--bios-hle", "--frames", "10", "--dump-png", png, "--uncapped"},
                                                      dir.string());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  testsupport::Rgb888Picture got;
  ASSERT_TRUE(testsupport::load_png(png, got)) << r.err;
  EXPECT_EQ(testsupport::count_15bit_differences(got, expected_line_effects()), 0) << png;
}

}  // namespace
