// Picture helpers for cartridge tests: reference PNG loading, comparison at the
// 15-bit colour level, PNG output of a frame, and a mode-4 frame composed
// straight from VRAM and palette.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct Rgb888Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3, rows contiguous
};

bool load_png(const std::string& path, Rgb888Picture& out);
bool save_png(const std::string& path, const Rgb888Picture& picture);

// Number of pixels whose top five bits of any channel differ; -1 when the
// sizes differ.
long count_15bit_differences(const Rgb888Picture& a, const Rgb888Picture& b);

// Expands a 15-bit BGR colour to RGB888 with (v << 3) | (v >> 2).
void bgr555_to_rgb888(uint16_t colour, uint8_t* rgb);

// Composes a 240x160 mode-4 picture from page `page` of VRAM (96 KiB) and the
// background palette (first 512 bytes of palette RAM).
Rgb888Picture compose_mode4(const uint8_t* vram, const uint8_t* palette, int page);

std::string test_roms_dir();      // ../shared/roms
std::string test_programs_dir();  // build/testprogs
std::string test_output_dir();    // build/out, created on first use
// Removes `path` and all beneath it. A compile that a session left running
// may remove its own files meanwhile, so an entry gone before its turn is no
// failure; whatever still stands after a few passes fails the test.
void remove_tree(const std::string& path);
bool read_binary(const std::string& path, std::vector<uint8_t>& out);
// The whole file as text; empty when it cannot be read.
std::string read_text(const std::string& path);

}  // namespace testsupport
