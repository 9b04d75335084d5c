// The game of life on a 60 x 40 torus drawn as 4-pixel blocks in the
// bitmap mode, seeded again when it settles: table-driven neighbour counts,
// helpers and a VBlank-paced main loop in Thumb code.
#include "hw.h"

#define W 60
#define H 40

static uint8_t cells[2][H][W];
static int current;
static uint32_t seed = 7;
static unsigned generation, unchanged;

static uint32_t next_random(void) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 24;
}

static void seed_board(void) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) cells[current][y][x] = (next_random() & 3) == 0;
  generation = 0;
}

static int neighbours(const uint8_t (*b)[W], int x, int y) {
  const int xl = x ? x - 1 : W - 1, xr = x == W - 1 ? 0 : x + 1;
  const int yu = y ? y - 1 : H - 1, yd = y == H - 1 ? 0 : y + 1;
  return b[yu][xl] + b[yu][x] + b[yu][xr] + b[y][xl] + b[y][xr] + b[yd][xl] + b[yd][x] + b[yd][xr];
}

static void block(int x, int y, uint16_t colour) {
  const uint32_t pair = colour | (uint32_t)colour << 16;
  for (int j = 0; j < 4; ++j) {
    volatile uint32_t* row = (volatile uint32_t*)(VRAM + (y * 4 + j) * 240 + x * 4);
    row[0] = pair;
    row[1] = pair;
  }
}

static int advance(void) {
  const uint8_t(*from)[W] = cells[current];
  uint8_t(*to)[W] = cells[current ^ 1];
  int changes = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int n = neighbours(from, x, y);
      const uint8_t alive = n == 3 || (n == 2 && from[y][x]);
      to[y][x] = alive;
      if (alive != from[y][x]) {
        ++changes;
        block(x, y, alive ? 0x7FE0 : 0x0000);
      }
    }
  current ^= 1;
  ++generation;
  return changes;
}

int main(void) {
#ifdef GAME_WAITCNT
  REG16(0x04000204) = GAME_WAITCNT;  // the wait control, as a game sets it first
#endif
  REG_DISPCNT = 3 | (1 << 10);
  enable_vblank_irq();
  seed_board();
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) block(x, y, cells[current][y][x] ? 0x7FE0 : 0);
  for (int frame = 1;; ++frame) {
    vblank_wait();
#ifdef GAME_WAITCNT_LATE
    // The wait control set once the game's start is over, as some games do.
    if (frame == GAME_WAITCNT_LATE) REG16(0x04000204) = 0x4317;
#endif
    const int changes = advance();
    unchanged = changes < 8 ? unchanged + 1 : 0;
    if (unchanged > 30 || generation > 2000) seed_board();
  }
}
