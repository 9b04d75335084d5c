// Prints Dear ImGui's Japanese glyph ranges as a list of code point ranges
// for the font subsetter ("U+3000-30FF,U+4E00,..."), so that the launcher's
// cut of the Japanese font holds exactly the glyphs the launcher merges.
#include <imgui.h>

#include <cstdio>

int main() {
  ImFontAtlas atlas;
  const ImWchar* r = atlas.GetGlyphRangesJapanese();
  bool first = true;
  for (; r[0] != 0; r += 2) {
    std::printf(r[0] == r[1] ? "%sU+%04X" : "%sU+%04X-%04X", first ? "" : ",", unsigned(r[0]), unsigned(r[1]));
    first = false;
  }
  std::printf("\n");
  return 0;
}
