#include "launcher/extras/emoji_text.h"

#include <imgui.h>

#include <cctype>
#include <cstring>

#include "launcher/extras/netplay_widgets.h"
#include "launcher/shell/theme.h"

namespace {

EmojiGlyphCache g_cache;

uint32_t decode(const unsigned char* s, size_t length, size_t at, size_t* size) {
  const unsigned char c = s[at];
  if (c < 0xC0) {
    *size = 1;
    return c;
  }
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (at + n > length) n = 1;
  *size = n;
  if (n == 1) return c;
  uint32_t cp = c & (0xFF >> (n + 1));
  for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (s[at + i] & 0x3F);
  return cp;
}

bool pictograph(uint32_t cp) {
  return (cp >= 0x1F300 && cp <= 0x1FAFF) || (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x1F000 && cp <= 0x1F2FF) ||
         cp == 0x00A9 || cp == 0x00AE || cp == 0x203C || cp == 0x2049 || cp == 0x2122 || cp == 0x2139 ||
         (cp >= 0x2194 && cp <= 0x21AA) || (cp >= 0x231A && cp <= 0x23FF) || (cp >= 0x25AA && cp <= 0x25FE) ||
         (cp >= 0x2B05 && cp <= 0x2B55) || cp == 0x3030 || cp == 0x303D || cp == 0x3297 || cp == 0x3299;
}
bool regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool modifier(uint32_t cp) {
  return cp == 0xFE0F || cp == 0x20E3 || (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F);
}

int built_in_split(const char* text, size_t length, size_t from, size_t* start, size_t* run_length) {
  return find_emoji_run(text, length, from, start, run_length);
}

const EmojiRasterizer kNoRasterizer = {built_in_split, nullptr, nullptr, nullptr};
const EmojiRasterizer* g_rasterizer = &kNoRasterizer;

size_t append(char* out, size_t written, size_t limit, const char* bytes, size_t n) {
  const size_t room = limit - written;
  if (n > room) n = room;
  std::memcpy(out + written, bytes, n);
  return written + n;
}

size_t encode(uint32_t cp, char* out) {
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The entry to show for a sequence, or -1 to leave it as it is.
int glyph_for(const char* bytes, size_t length) {
  EmojiGlyphCache& cache = g_cache;
  if (cache.pixel_size <= 0) return -1;
  const std::string key(bytes, length);
  const auto found = cache.index.find(key);
  if (found != cache.index.end()) return cache.entries[found->second].rasterised ? found->second : -1;
  if (cache.entries.size() >= kEmojiMaxEntries || cache.pixel_bytes > kEmojiPixelBudget) return -1;
  const int frame = ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : -1;
  if (frame != cache.frame) {
    cache.frame = frame;
    cache.rasters_this_frame = 0;
  }
  if (cache.rasters_this_frame >= kEmojiRastersPerFrame) return -1;
  ++cache.rasters_this_frame;
  const int n = static_cast<int>(cache.entries.size());
  EmojiGlyph glyph;
  glyph.sequence = key;
  glyph.code_point = kEmojiFirstCodePoint + static_cast<uint32_t>(n);
  if (g_rasterizer->render &&
      g_rasterizer->render(bytes, length, cache.pixel_size, &glyph.width, &glyph.height, glyph.pixels)) {
    glyph.rasterised = true;
    cache.rebuild_pending = true;
    cache.pixel_bytes += glyph.pixels.size();
  }
  cache.index.emplace(key, n);
  cache.entries.push_back(std::move(glyph));
  return cache.entries.back().rasterised ? n : -1;
}

}  // namespace

EmojiGlyphCache& emoji_glyph_cache() { return g_cache; }

void set_emoji_rasterizer(const EmojiRasterizer* rasterizer) {
  g_rasterizer = rasterizer ? rasterizer : &kNoRasterizer;
}

int find_emoji_run(const char* text, size_t length, size_t from, size_t* start, size_t* run_length) {
  if (!text || !start || !run_length) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t at = from;
  while (at < length) {
    size_t size;
    const uint32_t cp = decode(s, length, at, &size);
    const bool keycap_base = (cp >= '0' && cp <= '9') || cp == '#' || cp == '*';
    if (regional(cp)) {
      size_t next_size;
      if (at + size < length && regional(decode(s, length, at + size, &next_size))) {
        *start = at;
        *run_length = size + next_size;
        return 1;
      }
    } else if (pictograph(cp) || keycap_base) {
      size_t end = at + size;
      bool keycap = false;
      for (;;) {
        if (end >= length) break;
        size_t n;
        const uint32_t next = decode(s, length, end, &n);
        if (modifier(next)) {
          keycap = keycap || next == 0x20E3;
          end += n;
        } else if (next == 0x200D && end + n < length) {
          size_t m;
          const uint32_t joined = decode(s, length, end + n, &m);
          if (!pictograph(joined)) break;
          end += n + m;
        } else {
          break;
        }
      }
      if (!keycap_base || keycap) {
        *start = at;
        *run_length = end - at;
        return 1;
      }
    }
    at += size;
  }
  return 0;
}

char* map_emoji_text(const char* text, char* out, size_t out_size) {
  const size_t length = text ? std::strlen(text) : 0;
  const size_t limit = out_size - 1;
  size_t written = 0, pos = 0;
  while (length > 0 && pos < length && written + 1 < out_size) {
    size_t start = 0, run = 0;
    if (!g_rasterizer->split_runs || !g_rasterizer->split_runs(text, length, pos, &start, &run)) {
      written = append(out, written, limit, text + pos, length - pos);
      break;
    }
    written = append(out, written, limit, text + pos, start - pos);
    const int entry = glyph_for(text + start, run);
    if (entry < 0) {
      written = append(out, written, limit, text + start, run);
    } else {
      char encoded[4];
      const size_t n = encode(g_cache.entries[entry].code_point, encoded);
      if (written + n >= out_size) break;
      std::memcpy(out + written, encoded, n);
      written += n;
    }
    pos = start + run;
  }
  out[written] = '\0';
  return out + written;
}

void utf8_copy_bounded(const char* source, char destination[1024]) {
  constexpr size_t kLimit = 1023;
  size_t written = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(source ? source : "");
  const size_t length = std::strlen(reinterpret_cast<const char*>(s));
  size_t at = 0;
  while (at < length) {
    const unsigned char c = s[at];
    size_t unit = 1;
    if ((c & 0xE0) == 0xC0 && length - at >= 2) unit = 2;
    else if ((c & 0xF0) == 0xE0 && length - at >= 3) unit = 3;
    else if ((c & 0xF8) == 0xF0 && length - at >= 4) unit = 4;
    const char* bytes = reinterpret_cast<const char*>(s + at);
    size_t out_length = unit;
    if (unit == 4) {
      const uint32_t cp = ((c & 0x07u) << 18) | ((s[at + 1] & 0x3Fu) << 12) | ((s[at + 2] & 0x3Fu) << 6) |
                          (s[at + 3] & 0x3Fu);
      if (cp >= kEmojiFirstCodePoint && cp < kEmojiFirstCodePoint + g_cache.entries.size()) {
        const std::string& sequence = g_cache.entries[cp - kEmojiFirstCodePoint].sequence;
        bytes = sequence.data();
        out_length = sequence.size();
      }
    }
    if (written + out_length > kLimit) break;
    std::memcpy(destination + written, bytes, out_length);
    written += out_length;
    at += unit;
  }
  destination[written] = '\0';
}

void draw_country_flag(const LauncherTheme& theme, const char* code) {
  if (!code || !code[0] || !code[1]) return;
  const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
  const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(code[1])));
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
  const char* backend = g_rasterizer->backend_name ? g_rasterizer->backend_name() : "none";
  const bool sheet = g_rasterizer->flag_sheet_has && g_rasterizer->flag_sheet_has(a, b);
  const bool backend_draws = backend && std::strcmp(backend, "none") != 0 && std::strcmp(backend, "directwrite") != 0;
  if (backend_draws || sheet) {
    char flag[9];
    encode(0x1F1E6 + static_cast<uint32_t>(a - 'A'), flag);
    encode(0x1F1E6 + static_cast<uint32_t>(b - 'A'), flag + 4);
    flag[8] = '\0';
    char mapped[32];
    map_emoji_text(flag, mapped, sizeof mapped);
    ImGui::TextUnformatted(mapped);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
  } else {
    text_in_colour(theme, 12, "[%c%c]", a, b);
  }
  ImGui::SameLine(0, 6);
}
