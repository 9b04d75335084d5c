// A snake that steers itself to the food on a 30 x 20 grid of 8-pixel
// cells in the bitmap mode, with a score in digits and a beep per meal:
// a main loop, a VBlank wait, small helpers, all Thumb code in ROM.
#include "hw.h"

#define COLS 30
#define ROWS 20
#define MAX_LEN 600

static uint8_t grid[ROWS][COLS];
static uint8_t body_x[MAX_LEN], body_y[MAX_LEN];
static int head, length, food_x, food_y, dir, score;
static uint32_t seed = 12345;

static const uint8_t digits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                      {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                      {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
static const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};

static uint32_t next_random(void) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 16;
}

static void fill_rect(int x, int y, int w, int h, uint16_t colour) {
  for (int j = 0; j < h; ++j) {
    volatile uint16_t* row = VRAM + (y + j) * 240 + x;
    for (int i = 0; i < w; ++i) row[i] = colour;
  }
}

static void draw_cell(int x, int y, uint16_t colour) { fill_rect(x * 8, y * 8, 8, 8, colour); }

static void draw_digit(int x, int y, int d, uint16_t colour) {
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 3; ++c) fill_rect(x + c * 2, y + r * 2, 2, 2, (digits[d][r] >> (2 - c)) & 1 ? colour : 0);
}

static void draw_score(void) {
  int s = score;
  for (int k = 0; k < 4; ++k) {
    draw_digit(232 - k * 8, 2, s % 10, 0x7FFF);
    s /= 10;
  }
}

static void beep(void) {
  REG_SOUND1CNT_H = 0xF780;
  REG_SOUND1CNT_X = 0x8600 | (score & 0xFF);
}

static void place_food(void) {
  do {
    food_x = (int)(next_random() % COLS);
    food_y = (int)(next_random() % ROWS);
  } while (grid[food_y][food_x]);
  draw_cell(food_x, food_y, 0x001F);
}

static int free_at(int x, int y) { return x >= 0 && y >= 0 && x < COLS && y < ROWS && !grid[y][x]; }

static int distance(int x, int y) {
  const int ax = x > food_x ? x - food_x : food_x - x;
  const int ay = y > food_y ? y - food_y : food_y - y;
  return ax + ay;
}

static int choose_direction(int x, int y) {
  int best = -1, best_distance = 1 << 20;
  for (int turn = 0; turn < 4; ++turn) {
    const int d = (dir + turn) & 3;
    if (turn == 2) continue;
    const int nx = x + dx[d], ny = y + dy[d];
    if (!free_at(nx, ny)) continue;
    const int dist = distance(nx, ny) + (int)(next_random() & 1);
    if (dist < best_distance) {
      best_distance = dist;
      best = d;
    }
  }
  return best;
}

static void reset_game(void) {
  memset(grid, 0, sizeof grid);
  fill_rect(0, 0, 240, 160, 0);
  head = 0;
  length = 3;
  dir = 0;
  for (int i = 0; i < length; ++i) {
    body_x[i] = (uint8_t)(5 + i);
    body_y[i] = 10;
    grid[10][5 + i] = 1;
    draw_cell(5 + i, 10, 0x03E0);
  }
  head = length - 1;
  score = 0;
  place_food();
  draw_score();
}

static void step(void) {
  const int x = body_x[head], y = body_y[head];
  const int d = choose_direction(x, y);
  if (d < 0 || length >= MAX_LEN - 1) {
    reset_game();
    return;
  }
  dir = d;
  const int nx = x + dx[d], ny = y + dy[d];
  head = (head + 1) % MAX_LEN;
  body_x[head] = (uint8_t)nx;
  body_y[head] = (uint8_t)ny;
  grid[ny][nx] = 1;
  draw_cell(nx, ny, 0x03E0);
  if (nx == food_x && ny == food_y) {
    ++length;
    ++score;
    beep();
    draw_score();
    place_food();
  } else {
    const int tail = (head - length + MAX_LEN) % MAX_LEN;
    grid[body_y[tail]][body_x[tail]] = 0;
    draw_cell(body_x[tail], body_y[tail], 0);
  }
}

#ifdef GAME_FLAG_WAIT
// The frame waits as many games do: its own interrupt handler (ARM code,
// reached from the BIOS's) raises a flag in work RAM, and the main loop
// spins on it instead of halting in the BIOS.
static volatile uint8_t vblank_seen;

__attribute__((target("arm"), noinline)) static void on_interrupt(void) {
  const uint16_t raised = REG_IE & REG_IF;
  REG_IF = raised;
  if (raised & 1) vblank_seen = 1;
}

static void frame_wait(void) {
  while (!vblank_seen) {
  }
  vblank_seen = 0;
}
#elif defined(GAME_VCOUNT_WAIT)
// The frame waits as many homebrew games do: polling VCOUNT, out of the
// VBlank before, then into this frame's, Thumb code in the cartridge.
static void frame_wait(void) {
  while (REG_VCOUNT >= 160) {
  }
  while (REG_VCOUNT < 160) {
  }
}
#else
static void frame_wait(void) { vblank_wait(); }
#endif

int main(void) {
  REG_DISPCNT = 3 | (1 << 10);
  REG_SOUNDCNT_X = 0x80;
#ifdef GAME_FLAG_WAIT
  *(void (*volatile*)(void))0x03007FFC = on_interrupt;
#endif
  enable_vblank_irq();
  reset_game();
  for (;;) {
    frame_wait();
    if ((REG_KEYINPUT & 1) == 0) continue;  // A held: pause
    step();
    step();
  }
}
