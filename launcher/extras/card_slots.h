// Derived values of the sibling consoles' save and pak cells: the saves
// grid, a memory card's name, blocks and picture size, whether the first
// card may go into a netplay match, and a Transfer Pak cell's lines.
#pragma once

#include <cstdint>
#include <string>

struct LauncherModel;

struct GridLayout {
  int columns;
  float cell_width;
};
// The saves panel's memory-card grid for `cells` cells.
GridLayout saves_grid(int cells, float width, float spacing);
// The Transfer Pak panel's grid for `cells` cells.
GridLayout tpak_grid(int cells, float width, float gap);

// The card file's name, cut to 39 characters, or "Memory Card N".
std::string memcard_card_name(const char* path, int slot);
int memcard_used_blocks(int status);
float memcard_block_size(float width);
struct PictureBox {
  float width, height;
};
PictureBox memcard_picture_box(bool fill, float width, float available_height);
// -1 not the PS1 profile, 0 the first card cannot be used, 1 it can.
int psx_memcard_ready(const LauncherModel* model);

// A Transfer Pak port's cell texts: the cartridge icon (0 empty, 1..4 the
// colours), the first and second line.
struct TpakLines {
  int icon;
  std::string first;
  bool first_is_cartridge;  // drawn in the set-value colour
  std::string second;
  std::string save;
};
TpakLines tpak_lines(const LauncherModel* model, int port);
// A port label in capitals: "PLAYER 1 - TRANSFER PAK".
std::string pak_header(int port, const char* kind_label);
