// PNG and BMP frame files: byte layout, stored deflate blocks, and that a
// PNG reader gets the pixels back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "persistence/frame_image_files.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::vector<uint8_t> gradient(uint32_t w, uint32_t h) {
  std::vector<uint8_t> px(size_t(w) * h * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 + i / 3);
  return px;
}

std::string out(const std::string& name) { return testsupport::test_output_dir() + "/" + name; }

TEST(PngFile, FullFrameRoundTripsThroughAReaderInTwoStoredBlocks) {
  const std::vector<uint8_t> px = gradient(240, 160);
  const std::vector<uint8_t> file = encode_png_rgb24(px.data(), 240, 160);
  // Signature, IHDR (8 + 13 + 4 bytes), then IDAT's length.
  const size_t idat = 8 + 25;
  ASSERT_EQ(std::string(file.begin() + idat + 4, file.begin() + idat + 8), "IDAT");
  const uint32_t zlib_size = be32(file, idat);
  EXPECT_EQ(zlib_size, 2u + 5 + 65535 + 5 + 49825 + 4);  // 160 rows x 721 bytes
  const size_t z = idat + 8;
  EXPECT_EQ(file[z + 2], 0);  // first block not final
  EXPECT_EQ(file[z + 3] | file[z + 4] << 8, 65535);
  EXPECT_EQ(file[z + 7 + 65535], 1);  // second block final
  EXPECT_EQ(file[z + 8 + 65535] | file[z + 9 + 65535] << 8, 49825);

  ASSERT_TRUE(write_png_rgb24(out("png_roundtrip.png"), px.data(), 240, 160));
  testsupport::Rgb888Picture back;
  ASSERT_TRUE(testsupport::load_png(out("png_roundtrip.png"), back));
  EXPECT_EQ(back.width, 240);
  EXPECT_EQ(back.height, 160);
  EXPECT_EQ(back.pixels, px);
}

TEST(PngFile, EmptyPictureHasOneEmptyFinalBlock) {
  const std::vector<uint8_t> file = encode_png_rgb24(nullptr, 0, 0);
  const size_t idat = 8 + 25;
  ASSERT_EQ(be32(file, idat), 11u);
  const std::vector<uint8_t> zlib(file.begin() + idat + 8, file.begin() + idat + 8 + 11);
  EXPECT_EQ(zlib, (std::vector<uint8_t>{0x78, 0x01, 1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 1}));
  EXPECT_EQ(std::string(file.end() - 8, file.end() - 4), "IEND");
}

TEST(BmpFile, RowsBottomUpInBlueGreenRedWithPadding) {
  const std::vector<uint8_t> px{1, 2, 3, 4, 5, 6};  // 1 x 2: top (1,2,3), bottom (4,5,6)
  const std::string path = out("one_column.bmp");
  ASSERT_TRUE(write_bmp_rgb24(path, px.data(), 1, 2));
  std::vector<uint8_t> file;
  ASSERT_TRUE(testsupport::read_binary(path, file));
  ASSERT_EQ(file.size(), 54u + 8);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(le32(file, 2), 62u);
  EXPECT_EQ(le32(file, 10), 54u);
  EXPECT_EQ(le32(file, 18), 1u);
  EXPECT_EQ(le32(file, 22), 2u);
  EXPECT_EQ(le32(file, 34), 8u);
  EXPECT_EQ(le32(file, 38), 2835u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()), (std::vector<uint8_t>{6, 5, 4, 0, 3, 2, 1, 0}));
}

TEST(FrameFiles, ReplaceExistingFilesAndReportUnwritablePaths) {
  const std::string path = out("replaced.png");
  std::ofstream(path) << std::string(500000, 'x');
  const std::vector<uint8_t> px = gradient(2, 2);
  ASSERT_TRUE(write_png_rgb24(path, px.data(), 2, 2));
  EXPECT_LT(fs::file_size(path), 200u);

  const std::string missing = out("no-such-folder/frame");
  EXPECT_FALSE(write_png_rgb24(missing + ".png", px.data(), 2, 2));
  EXPECT_FALSE(write_bmp_rgb24(missing + ".bmp", px.data(), 2, 2));
}

TEST(FrameFiles, PicturesWithoutPixelsOrTooLargeAreRefused) {
  const std::vector<uint8_t> px = gradient(2, 2);
  const std::string path = out("refused.png");
  fs::remove(path);
  EXPECT_FALSE(write_png_rgb24(path, px.data(), 0, 2));
  EXPECT_FALSE(write_png_rgb24(path, px.data(), 2, 0));
  // 3 x w x h beyond the bound (and beyond 32 bits): refused before any pixel is read.
  EXPECT_FALSE(write_png_rgb24(path, px.data(), 0x80000000u, 0x80000000u));
  EXPECT_FALSE(write_bmp_rgb24(out("refused.bmp"), px.data(), 0x60000000u, 1));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(write_bmp_rgb24(out("header_only.bmp"), px.data(), 0, 0));
  EXPECT_EQ(fs::file_size(out("header_only.bmp")), 54u);
}

}  // namespace
