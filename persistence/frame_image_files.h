// Picture files of composed frames: PNG with uncompressed (stored) deflate
// blocks and 24-bit BMP. Neither needs a compression library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The largest picture either writer takes: 3 x width x height bytes.
inline constexpr uint64_t kFrameImageMaxBytes = uint64_t(256) << 20;

// Pixels are rows from top to bottom, 3 x width bytes of red, green, blue.
// True when every byte reached the file; nothing is printed. A picture over
// the size bound is refused, and so is a PNG with no pixels (no reader
// takes one).
bool write_png_rgb24(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height);
bool write_bmp_rgb24(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height);

// The whole PNG file as bytes (what write_png_rgb24 writes).
std::vector<uint8_t> encode_png_rgb24(const uint8_t* pixels, uint32_t width, uint32_t height);
