#include "launcher/extras/card_slots.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "launcher/shell/content_accessors.h"
#include "launcher/shell/model.h"

GridLayout saves_grid(int cells, float width, float spacing) {
  if (cells < 1) return {0, 0};
  const int fit = std::max(1, static_cast<int>(std::floor((width + spacing) / (spacing + 300.0f))));
  float w = 300.0f;
  if (std::min(cells, fit) == 1) w = std::min(width, 300.0f);
  const int columns = std::min(cells, std::max(1, static_cast<int>(std::floor((width + spacing) / (spacing + w)))));
  return {columns, w};
}

GridLayout tpak_grid(int cells, float width, float gap) {
  if (cells < 1) return {0, 0};
  const int columns = std::min(cells, std::max(1, static_cast<int>(std::floor((gap + width) / (300.0f + gap)))));
  float w = (width - static_cast<float>(columns - 1) * gap) / static_cast<float>(columns);
  if (w < 1.0f) w = width;
  return {columns, w};
}

std::string memcard_card_name(const char* path, int slot) {
  const std::string p = path ? path : "";
  const size_t sep = p.find_last_of("/\\");
  std::string name = sep == std::string::npos ? p : p.substr(sep + 1);
  if (name.empty()) return "Memory Card " + std::to_string(slot + 1);
  if (name.size() > 39) name.resize(39);
  return name;
}

int memcard_used_blocks(int status) {
  int n = 0;
  for (int i = 0; i < 15; ++i) n += (status >> i) & 1;
  return n;
}

float memcard_block_size(float width) { return std::min(18.0f, (width - 56.0f) / 15.0f); }

PictureBox memcard_picture_box(bool fill, float width, float available_height) {
  if (!fill) return {108.0f * 37.0f / 41.0f, 108.0f};
  float h = std::min(width / 2.0f * 41.0f / 37.0f, available_height - 110.0f);
  if (h < 92.0f) return {92.0f * 37.0f / 41.0f, 92.0f};
  h = std::min(h, 200.0f);
  return {h * 37.0f / 41.0f, h};
}

int psx_memcard_ready(const LauncherModel* m) {
  if (m == nullptr || m->profile == nullptr || m->profile->code == nullptr || !lm_profile_is(m, "psx")) return -1;
  if (!m->settings.memcard_enabled[0]) return 0;
  if (m->settings.memcard_path[0][0] == '\0') return 1;
  return m->memcard_checked[0] && !m->memcard_valid[0] ? 0 : 1;
}

TpakLines tpak_lines(const LauncherModel* m, int port) {
  TpakLines t{0, "Empty", false, "No cartridge", "Default (runtime chooses)"};
  if (m == nullptr || port < 0 || port > 3) return t;
  const char* cart = m->settings.tpak_cart_path[port];
  const char* save = m->settings.tpak_save_path[port];
  if (save[0]) t.save = memcard_card_name(save, 0);
  if (cart[0] == '\0') return t;
  const bool valid = m->tpak_info_valid[port];
  const LauncherTpakCartridgeInfo& info = m->tpak_info[port];
  // The host's record carries the cartridge's colour in the low flag bits.
  const int colour = info.flags & 0xF;
  t.icon = valid && colour >= 1 && colour <= 4 ? colour : 0;
  t.first_is_cartridge = true;
  const std::string path = cart;
  const size_t sep = path.find_last_of("/\\");
  t.first = valid && info.title[0] ? std::string(info.title, strnlen(info.title, sizeof info.title))
                                   : (sep == std::string::npos ? path : path.substr(sep + 1));
  t.second = valid && info.title[0] ? std::string(info.title, strnlen(info.title, sizeof info.title)) : "No save data";
  return t;
}

std::string pak_header(int port, const char* kind_label) {
  std::string text = "PLAYER " + std::to_string(port + 1) + " - " + (kind_label ? kind_label : "");
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
