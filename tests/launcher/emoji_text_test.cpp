// Emoji sequences in the netplay pages' texts over the launcher's glyph
// cache: flags from a test flag sheet become private code points, the
// bounded inverse copy restores them, and new sequences are rendered only a
// few per frame.
#include <gtest/gtest.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include <cstring>
#include <string>

#include "imgui_frames.h"
#include "launcher/extras/emoji_text.h"
#include "launcher/extras/netplay_pages.h"
#include "launcher/shell/emoji.h"
#include "launcher/shell/imgui_compat.h"
#include "tests/support/picture.h"

namespace launcher_test {
namespace {

// A flag of two letters as regional-indicator symbols.
std::string flag(char a, char b) {
  std::string s;
  for (char c : {a, b}) {
    const uint32_t cp = 0x1F1E6 + static_cast<uint32_t>(c - 'A');
    s += {static_cast<char>(0xF0), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
  }
  return s;
}

std::string glyph(size_t entry) {
  const uint32_t cp = launcher_imgui::kPrivateGlyphBase + static_cast<uint32_t>(entry);
  return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
          static_cast<char>(0x80 | (cp & 0x3F))};
}

std::string map(const std::string& text, size_t size = 256) {
  std::vector<char> out(size);
  map_emoji_text(text.c_str(), out.data(), size);
  return out.data();
}

class EmojiText : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Every cell of the sheet holds a flag, except the row of "Z".
    const int cw = 8, ch = 6, w = cw * 26, h = ch * 26;
    std::vector<uint8_t> sheet(size_t(w) * h * 4, 0);
    for (int y = 0; y < ch * 25; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &sheet[(size_t(y) * w + x) * 4];
        p[0] = 200;
        p[3] = 255;
      }
    const std::string path = testsupport::test_output_dir() + "/netplay_flags.png";
    ASSERT_TRUE(stbi_write_png(path.c_str(), w, h, 4, sheet.data(), w * 4));
    ASSERT_TRUE(flag_sheet_load(path.c_str()));
  }
  size_t base() const { return emoji_glyphs().size(); }
};

TEST_F(EmojiText, SequencesBecomeOneCodePointEach) {
  EXPECT_EQ(map(""), "");
  EXPECT_EQ(map("plain text", 6), "plain");
  emoji_render_all(0);
  EXPECT_EQ(map("a" + flag('S', 'E')), "a" + flag('S', 'E'));  // no font built yet: unchanged
  emoji_render_all(16);
  ImGuiFrames ui;
  ui.frame([&] {
    const size_t n = base();
    EXPECT_EQ(map("a" + flag('S', 'E') + "b" + flag('N', 'O') + flag('S', 'E')),
              "a" + glyph(n) + "b" + glyph(n + 1) + glyph(n));
    EXPECT_TRUE(emoji_rebuild_requested());
    EXPECT_EQ(map("ab" + flag('S', 'E'), 5), "ab");  // 2 + 3 reaches the size: the code point is dropped
    EXPECT_EQ(map("ab" + flag('S', 'E'), 6), "ab" + glyph(n));
    // A flag the sheet lacks stays as its letters' symbols.
    EXPECT_EQ(map(flag('Z', 'A')), flag('Z', 'A'));

    char restored[1024];
    utf8_copy_bounded(map("x" + flag('N', 'O') + "y").c_str(), restored);
    EXPECT_EQ(std::string(restored), "x" + flag('N', 'O') + "y");
    utf8_copy_bounded(glyph(base() + 5).c_str(), restored);  // beyond the cache: kept as it is
    EXPECT_EQ(std::string(restored), glyph(base() + 5));
  });
}

TEST(EmojiCopy, BoundedInverseCopyKeepsWholeCharacters) {
  char restored[1024];
  utf8_copy_bounded(std::string(1100, 'a').c_str(), restored);
  EXPECT_EQ(std::strlen(restored), 1023u);
  utf8_copy_bounded((std::string(1021, 'a') + "\xE2\x82\xAC").c_str(), restored);
  EXPECT_EQ(std::strlen(restored), 1021u);
  utf8_copy_bounded("ab\xE2", restored);
  EXPECT_EQ(std::string(restored), "ab\xE2");
  utf8_copy_bounded("", restored);
  EXPECT_EQ(std::string(restored), "");
}

TEST_F(EmojiText, RemoteTextRendersOnlyABoundedNumberPerFrame) {
  emoji_render_all(16);
  ImGuiFrames ui;
  std::string flood;
  for (char a = 'A'; a < 'D'; ++a)
    for (char b = 'A'; b < 'Z'; ++b) flood += flag(a, b);  // 75 flags, most new
  const size_t before = base();
  ui.frame([&] { map(flood, 2048); });
  EXPECT_LE(base() - before, static_cast<size_t>(kEmojiRastersPerFrame));
  for (int i = 0; i < 12; ++i) ui.frame([&] { map(flood, 2048); });
  EXPECT_EQ(map(flood, 2048).size(), 75u * 3);
}

TEST_F(EmojiText, CountryFlagsAndTheChatFieldRewrite) {
  emoji_render_all(16);
  ImGuiFrames ui;
  ui.frame([&] {
    draw_country_flag(ui.theme, "se");
    draw_country_flag(ui.theme, "Us");
    draw_country_flag(ui.theme, "U1");
    draw_country_flag(ui.theme, "");
    draw_country_flag(ui.theme, "za");  // not on the sheet: drawn as "[ZA]"
    ImGui::NewLine();
  });
  EXPECT_TRUE(ui.balanced);

  // Typing a flag between two letters keeps the cursor right after it.
  ui.frame([&] {
    char buffer[256];
    const std::string typed = "a" + flag('F', 'I') + "b";
    std::snprintf(buffer, sizeof buffer, "%s", typed.c_str());
    const std::string expected = "a" + glyph(base()) + "b";
    ImGuiInputTextCallbackData data{};
    data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    data.Buf = buffer;
    data.BufSize = sizeof buffer;
    data.BufTextLen = static_cast<int>(typed.size());
    data.CursorPos = 1 + 8;
    chat_input_callback(&data);
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(data.CursorPos, 4);
    EXPECT_EQ(data.SelectionStart, 4);
  });
}

}  // namespace
}  // namespace launcher_test
