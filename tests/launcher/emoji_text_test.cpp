// Emoji sequences in launcher texts: rewriting to private code points under a
// fake rasteriser, the bounded inverse copy, and the per-frame raster bound.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imgui_frames.h"
#include "launcher/extras/emoji_text.h"
#include "launcher/extras/netplay_pages.h"

namespace launcher_test {
namespace {

int g_renders = 0;
int fake_render(const char*, size_t, int size, int32_t* w, int32_t* h, std::vector<uint8_t>& pixels) {
  ++g_renders;
  *w = *h = size;
  pixels.assign(static_cast<size_t>(size) * size * 4, 0xFF);
  return 1;
}
bool sheet_has(char a, char b) { return a == 'S' && b == 'E'; }
const EmojiRasterizer kFake = {find_emoji_run, fake_render, sheet_has, [] { return "none"; }};

std::string cp(uint32_t n) {
  const uint32_t c = kEmojiFirstCodePoint + n;
  std::string s(4, '\0');
  s[0] = static_cast<char>(0xF0 | (c >> 18));
  s[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  s[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  s[3] = static_cast<char>(0x80 | (c & 0x3F));
  return s;
}

class EmojiText : public testing::Test {
 protected:
  void SetUp() override {
    cache() = EmojiGlyphCache{};
    set_emoji_rasterizer(&kFake);
    g_renders = 0;
  }
  void TearDown() override {
    cache() = EmojiGlyphCache{};
    set_emoji_rasterizer(nullptr);
  }
  static EmojiGlyphCache& cache() { return emoji_glyph_cache(); }
  std::string map(const std::string& text, size_t size = 256) {
    std::vector<char> out(size);
    map_emoji_text(text.c_str(), out.data(), size);
    return out.data();
  }
};

const std::string kGrin = "\xF0\x9F\x98\x80";                                     // U+1F600
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // joined
const std::string kThumbTone = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";               // skin tone
const std::string kKeycap = "1\xEF\xB8\x8F\xE2\x83\xA3";
const std::string kFlag = "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA";                    // SE

TEST_F(EmojiText, SequencesBecomeOneCodePointEach) {
  EXPECT_EQ(map(""), "");
  EXPECT_EQ(map("plain text", 6), "plain");
  EXPECT_EQ(map("a" + kGrin + "b"), "a" + kGrin + "b");  // no font built yet: unchanged
  EXPECT_TRUE(cache().entries.empty());

  cache().pixel_size = 16;
  EXPECT_EQ(map("a" + kGrin + "b" + kFamily + kGrin), "a" + cp(0) + "b" + cp(1) + cp(0));
  EXPECT_EQ(map(kThumbTone + kKeycap + kFlag), cp(2) + cp(3) + cp(4));
  EXPECT_EQ(map("1 2 # plain"), "1 2 # plain");  // digits without a keycap stay text
  EXPECT_TRUE(cache().rebuild_pending);
  EXPECT_EQ(cache().pixel_bytes, 5u * 16 * 16 * 4);
  EXPECT_EQ(map("ab" + kGrin, 6), "ab");  // 2 + 4 reaches the size: the code point is dropped
  EXPECT_EQ(map("ab" + kGrin, 7), "ab" + cp(0));
}

TEST_F(EmojiText, CacheLimitsAndTheInverseCopy) {
  cache().pixel_size = 16;
  cache().pixel_bytes = kEmojiPixelBudget + 1;
  EXPECT_EQ(map(kGrin), kGrin);
  EXPECT_TRUE(cache().entries.empty());
  cache().pixel_bytes = 0;
  cache().entries.resize(kEmojiMaxEntries);
  EXPECT_EQ(map(kGrin), kGrin);
  EXPECT_EQ(cache().entries.size(), static_cast<size_t>(kEmojiMaxEntries));
  cache() = EmojiGlyphCache{};
  cache().pixel_size = 16;

  const std::string mapped = map("x" + kFamily + "y");
  char restored[1024];
  utf8_copy_bounded(mapped.c_str(), restored);
  EXPECT_EQ(std::string(restored), "x" + kFamily + "y");
  utf8_copy_bounded(cp(7).c_str(), restored);  // beyond the table: kept as it is
  EXPECT_EQ(std::string(restored), cp(7));
  utf8_copy_bounded(std::string(1100, 'a').c_str(), restored);
  EXPECT_EQ(std::strlen(restored), 1023u);
  utf8_copy_bounded((std::string(1021, 'a') + "\xE2\x82\xAC").c_str(), restored);
  EXPECT_EQ(std::strlen(restored), 1021u);
  utf8_copy_bounded("ab\xE2", restored);
  EXPECT_EQ(std::string(restored), "ab\xE2");
}

TEST_F(EmojiText, RemoteTextRasterisesOnlyABoundedNumberPerFrame) {
  ImGuiFrames ui;
  cache().pixel_size = 16;
  std::string flood;
  for (uint32_t i = 0; i < 40; ++i) {  // 40 distinct pictographs
    const uint32_t c = 0x1F600 + i;
    flood += std::string{static_cast<char>(0xF0), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                         static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
  ui.frame([&] { map(flood, 1024); });
  EXPECT_EQ(g_renders, kEmojiRastersPerFrame);
  ui.frames(4, [&] { map(flood, 1024); });
  EXPECT_EQ(g_renders, 40);
  EXPECT_EQ(map(flood, 1024).size(), 40u * 4);
}

TEST_F(EmojiText, CountryFlagsAndTheChatFieldRewrite) {
  ImGuiFrames ui;
  cache().pixel_size = 16;
  ui.frame([&] {
    draw_country_flag(ui.theme, "se");
    draw_country_flag(ui.theme, "us");
    draw_country_flag(ui.theme, "U1");
    draw_country_flag(ui.theme, "");
    ImGui::NewLine();
  });
  EXPECT_TRUE(ui.balanced);
  EXPECT_EQ(cache().entries.size(), 1u);  // only the sheet's flag became a glyph
  EXPECT_EQ(cache().entries[0].sequence, kFlag);

  // Typing an emoji between two letters keeps the cursor right after it.
  ui.frame([&] {
    char buffer[256];
    const std::string typed = "a" + kGrin + "b";
    std::snprintf(buffer, sizeof buffer, "%s", typed.c_str());
    ImGuiInputTextCallbackData data{};
    data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    data.Buf = buffer;
    data.BufSize = sizeof buffer;
    data.BufTextLen = static_cast<int>(typed.size());
    data.CursorPos = 1 + 4;
    chat_input_callback(&data);
    EXPECT_EQ(std::string(buffer), "a" + cp(1) + "b");
    EXPECT_EQ(data.CursorPos, 5);
    EXPECT_EQ(data.SelectionStart, 5);
  });
}

}  // namespace
}  // namespace launcher_test
