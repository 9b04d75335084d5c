// LCD colour model tables and their application.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "video/lcd_color.h"

namespace {

using gba::LcdColorTable;
using gba::LcdSettings;
using gba::ScreenModel;

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) {
  return o << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

Rgb entry(const LcdColorTable& t, uint32_t c) {
  const uint8_t* e = t.rgb24.get() + c * 3;
  return {e[0], e[1], e[2]};
}

TEST(LcdColor, ModelTableValues) {
  struct Case {
    ScreenModel model;
    int32_t gamut;
    Rgb black, white;
  };
  const Case cases[] = {
      {ScreenModel::classic, 0, {0, 0, 0}, {252, 238, 242}},
      {ScreenModel::unlit, 0, {66, 66, 66}, {245, 245, 245}},
      {ScreenModel::unlit, 1, {66, 66, 66}, {245, 245, 245}},
      {ScreenModel::frontlit, 0, {48, 48, 48}, {245, 245, 245}},
      {ScreenModel::frontlit, 1, {48, 48, 48}, {245, 245, 245}},
      {ScreenModel::backlit, 0, {7, 7, 7}, {248, 248, 248}},
      {ScreenModel::backlit, 1, {7, 7, 7}, {248, 248, 248}},
  };
  for (const Case& c : cases) {
    LcdColorTable t;
    gba::lcd_build_color_table(t, LcdSettings{int32_t(c.model), -1, c.gamut}, 0);
    ASSERT_TRUE(t.rgb24);
    EXPECT_FALSE(t.identity);
    EXPECT_EQ(entry(t, 0), c.black) << int(c.model) << " gamut " << c.gamut;
    EXPECT_EQ(entry(t, 0x7FFF), c.white) << int(c.model) << " gamut " << c.gamut;
  }
}

TEST(LcdColor, LevelIsClampedAndDefaulted) {
  const auto mid = [](double level) {
    LcdColorTable t;
    gba::lcd_build_color_table(t, LcdSettings{int32_t(ScreenModel::unlit), level, 0}, 0);
    return entry(t, 16 | 16 << 5 | 16 << 10);
  };
  EXPECT_EQ(mid(5), mid(1));
  EXPECT_EQ(mid(-0.5), mid(0.7));
  EXPECT_NE(mid(0), mid(1));
}

TEST(LcdColor, RawModelCopiesAndPacksSourceBytes) {
  LcdColorTable t;
  gba::lcd_build_color_table(t, LcdSettings{0, -1, 0}, 1);
  EXPECT_TRUE(t.identity);
  EXPECT_FALSE(t.rgb24);
  EXPECT_FALSE(t.argb);
  const uint8_t src[6] = {1, 2, 3, 200, 100, 50};
  uint8_t dst[6] = {};
  gba::lcd_apply_rgb24(t, src, dst, 2, 1);
  EXPECT_EQ(0, std::memcmp(src, dst, 6));
  uint32_t texels[2];
  gba::lcd_pack_argb32(t, src, texels, 2, 1, false);
  EXPECT_EQ(texels[0], 0xFF010203u);
  gba::lcd_pack_argb32(t, src, texels, 2, 1, true);
  EXPECT_EQ(texels[1], 0xFF3264C8u);
  // A whole frame in both orders, its last pixel at the buffer's very end.
  std::vector<uint8_t> frame(240 * 3 * 3);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 37 + 11);
  std::vector<uint32_t> packed(240 * 3);
  for (const bool abgr : {false, true}) {
    gba::lcd_pack_argb32(t, frame.data(), packed.data(), 240, 3, abgr);
    for (size_t p = 0; p < packed.size(); ++p) {
      const uint32_t r = frame[p * 3], g = frame[p * 3 + 1], b = frame[p * 3 + 2];
      ASSERT_EQ(packed[p], abgr ? 0xFF000000u | b << 16 | g << 8 | r : 0xFF000000u | r << 16 | g << 8 | b) << p;
    }
  }
}

// A colour model's table packs each pixel by the top five bits of its red,
// green and blue: a whole frame of arbitrary bytes (not only the ones the
// picture unit writes), widths with a short last pass, the last pixel at
// the buffer's very end.
TEST(LcdColor, TablePackingTakesEachPixelsTopFiveBits) {
  LcdColorTable t;
  gba::lcd_build_color_table(t, LcdSettings{int32_t(ScreenModel::backlit), -1, 0}, 1);
  ASSERT_TRUE(t.argb);
  for (const int32_t width : {240, 7, 1}) {
    std::vector<uint8_t> frame(size_t(width) * 3 * 3);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 37 + 11 + (i >> 7));
    std::vector<uint32_t> packed(size_t(width) * 3);
    gba::lcd_pack_argb32(t, frame.data(), packed.data(), width, 3, false);
    for (size_t p = 0; p < packed.size(); ++p) {
      const uint32_t index = frame[p * 3] >> 3 | (frame[p * 3 + 1] >> 3) << 5 | (frame[p * 3 + 2] >> 3) << 10;
      ASSERT_EQ(packed[p], t.argb[index]) << "width " << width << " pixel " << p;
    }
  }
}

TEST(LcdColor, PackingInTheOtherOrderFallsBackToTheTable) {
  LcdColorTable t;
  gba::lcd_build_color_table(t, LcdSettings{int32_t(ScreenModel::classic), -1, 0}, 1);
  ASSERT_TRUE(t.argb);
  EXPECT_EQ(t.argb_format, 1);
  const uint8_t white[3] = {255, 255, 255};
  uint32_t texel = 0;
  gba::lcd_pack_argb32(t, white, &texel, 1, 1, true);
  EXPECT_EQ(texel, 0xFF000000u | 242u << 16 | 238u << 8 | 252u);
  gba::lcd_pack_argb32(t, white, &texel, 1, 1, false);
  EXPECT_EQ(texel, 0xFF000000u | 252u << 16 | 238u << 8 | 242u);
  uint8_t out[3];
  gba::lcd_apply_rgb24(t, white, out, 1, 1);
  EXPECT_EQ((Rgb{out[0], out[1], out[2]}), (Rgb{252, 238, 242}));
}

TEST(LcdColor, ModelNamesMatchExactly) {
  ScreenModel m = ScreenModel::backlit;
  EXPECT_TRUE(gba::lcd_parse_screen_model("frontlit", 8, &m));
  EXPECT_EQ(m, ScreenModel::frontlit);
  for (const char* bad : {"Classic", "raw ", ""}) {
    m = ScreenModel::backlit;
    EXPECT_FALSE(gba::lcd_parse_screen_model(bad, std::strlen(bad), &m)) << bad;
    EXPECT_EQ(m, ScreenModel::backlit);
  }
}

TEST(LcdColor, XyzMatrixMapsWhiteToUnitLuminance) {
  const gba::LcdMatrix m = gba::lcd_xyz_matrix(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329);
  EXPECT_NEAR(m[1][0] + m[1][1] + m[1][2], 1.0, 1e-12);
  EXPECT_NEAR(m[0][0] + m[0][1] + m[0][2], 0.3127 / 0.329, 1e-12);
  const gba::LcdMatrix inv = gba::lcd_invert_3x3(m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += m[i][k] * inv[k][j];
      EXPECT_NEAR(v, i == j ? 1.0 : 0.0, 1e-12);
    }
}

}  // namespace
