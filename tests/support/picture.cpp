#include "tests/support/picture.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace testsupport {

bool load_png(const std::string& path, Rgb888Picture& out) {
  int w = 0, h = 0, channels = 0;
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 3);
  if (!data) return false;
  out.width = w;
  out.height = h;
  out.pixels.assign(data, data + size_t(w) * size_t(h) * 3);
  stbi_image_free(data);
  return true;
}

bool save_png(const std::string& path, const Rgb888Picture& picture) {
  return stbi_write_png(path.c_str(), picture.width, picture.height, 3, picture.pixels.data(), picture.width * 3) != 0;
}

long count_15bit_differences(const Rgb888Picture& a, const Rgb888Picture& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
  long differing = 0;
  for (size_t i = 0; i < a.pixels.size(); i += 3) {
    bool same = true;
    for (size_t c = 0; c < 3; ++c) same = same && (a.pixels[i + c] >> 3) == (b.pixels[i + c] >> 3);
    if (!same) ++differing;
  }
  return differing;
}

void bgr555_to_rgb888(uint16_t colour, uint8_t* rgb) {
  for (int c = 0; c < 3; ++c) {
    uint8_t v = (colour >> (5 * c)) & 31;
    rgb[c] = uint8_t((v << 3) | (v >> 2));
  }
}

Rgb888Picture compose_mode4(const uint8_t* vram, const uint8_t* palette, int page) {
  Rgb888Picture picture;
  picture.width = 240;
  picture.height = 160;
  picture.pixels.resize(240 * 160 * 3);
  const uint8_t* base = vram + (page ? 0xA000 : 0);
  for (int i = 0; i < 240 * 160; ++i) {
    uint8_t index = base[i];
    uint16_t colour = uint16_t(palette[index * 2] | (palette[index * 2 + 1] << 8));
    bgr555_to_rgb888(colour, &picture.pixels[size_t(i) * 3]);
  }
  return picture;
}

std::string test_roms_dir() { return VELMORANT_TEST_ROMS_DIR; }
std::string test_programs_dir() { return VELMORANT_TESTPROGS_DIR; }
std::string test_output_dir() {
  std::filesystem::create_directories(VELMORANT_TEST_OUTPUT_DIR);
  return VELMORANT_TEST_OUTPUT_DIR;
}

void remove_tree(const std::string& path) {
  std::error_code ec;
  for (int pass = 0; pass < 20; ++pass) {
    std::filesystem::remove_all(path, ec);
    if (!ec || !std::filesystem::exists(path)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::filesystem::filesystem_error("cannot remove the test's folder", path, ec);
}

bool read_binary(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::string read_text(const std::string& path) {
  std::vector<uint8_t> bytes;
  read_binary(path, bytes);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace testsupport
