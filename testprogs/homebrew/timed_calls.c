// A game-shaped loop with the cartridge's prefetch buffer on (wait control
// 0x4317, as most games set it), timing its own work: each frame calls
// helpers from two and three places (so their returns go back to
// different callers), reads tables in the cartridge, multiplies by values that
// change, runs a routine copied to IWRAM, and times each call with a
// free-running timer. The times of eight frames go to IWRAM at 0x03004000,
// then the end marker 0x600DF00D, then it waits for VBlank for ever.
#include "hw.h"

#define REG_WAITCNT REG16(0x04000204)
#define REG_TM0CNT_L REG16(0x04000100)
#define REG_TM0CNT_H REG16(0x04000102)

#define FRAMES 8
#define CALLS 24

static volatile uint32_t* const results = (volatile uint32_t*)0x03004000;

static const uint16_t ramp[32] = {0x0000, 0x0421, 0x0842, 0x0C63, 0x1084, 0x14A5, 0x18C6, 0x1CE7,
                                  0x2108, 0x2529, 0x294A, 0x2D6B, 0x318C, 0x35AD, 0x39CE, 0x3DEF,
                                  0x4210, 0x4631, 0x4A52, 0x4E73, 0x5294, 0x56B5, 0x5AD6, 0x5EF7,
                                  0x6318, 0x6739, 0x6B5A, 0x6F7B, 0x739C, 0x77BD, 0x7BDE, 0x7FFF};
static const uint8_t steps[64] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2,
                                  6, 4, 3, 3, 8, 3, 2, 7, 9, 5, 0, 2, 8, 8, 4, 1, 9, 7, 1, 6, 9, 3,
                                  9, 9, 3, 7, 5, 1, 0, 5, 8, 2, 0, 9, 7, 4, 9, 4, 4, 5, 9, 2};

static uint32_t seed = 2463534242u;
static uint32_t next_random(void) {
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return seed;
}

static inline uint16_t timer_now(void) { return REG_TM0CNT_L; }

__attribute__((noinline)) static void fill_span(volatile uint16_t* row, int n, uint16_t colour) {
  for (int i = 0; i < n; ++i) row[i] = colour;
}

__attribute__((noinline)) static uint32_t table_sum(uint32_t from, int n) {
  uint32_t s = 0;
  for (int i = 0; i < n; ++i) s += steps[(from + (uint32_t)i) & 63];
  return s;
}

// The multiplier's cycles follow its operand's bytes.
__attribute__((noinline)) static uint32_t blend(uint32_t a, uint32_t b, uint32_t k) {
  return (a * k + b * (16u - k)) >> 4;
}

IWRAM_CODE static uint32_t mix_in_iwram(uint32_t x, uint32_t y) {
  for (int i = 0; i < 4; ++i) x = (x << 3 | x >> 29) ^ (y + (uint32_t)i);
  return x;
}

__attribute__((noinline)) static uint32_t frame_work(int frame) {
  uint32_t sum = 0;
  for (int k = 0; k < CALLS; ++k) {
    const uint32_t r = next_random();
    const uint16_t t0 = timer_now();
    switch (r & 3) {
      case 0: fill_span(VRAM + ((r >> 8) % 160) * 240, 8 + (int)((r >> 4) & 15), ramp[r & 31]); break;
      case 1: sum += table_sum(r >> 5, 4 + (int)(r & 7)); break;
      case 2: sum += blend(r >> (r & 24), sum, r & 15); break;
      default: sum ^= mix_in_iwram(r, sum); break;
    }
    const uint16_t t1 = timer_now();
    sum += (uint16_t)(t1 - t0);
    if (k & 1) fill_span(VRAM + (frame * 8 + k) * 240, 4, (uint16_t)sum);
    if ((k & 7) == 3) sum += table_sum(sum, 2);
    if ((k & 3) == 2) fill_span(VRAM + 150 * 240 + k * 8, 2 + (int)(sum & 3), ramp[k & 31]);
  }
  return sum;
}

int main(void) {
  REG_WAITCNT = 0x4317;
  REG_DISPCNT = 3 | (1 << 10);
  REG_TM0CNT_H = 0x80;
  for (int frame = 0; frame < FRAMES; ++frame) {
    const uint16_t t0 = timer_now();
    const uint32_t sum = frame_work(frame);
    results[2 * frame] = sum;
    results[2 * frame + 1] = (uint16_t)(timer_now() - t0);
    while (REG_VCOUNT != 160) {
    }
    while (REG_VCOUNT == 160) {
    }
  }
  results[2 * FRAMES] = 0x600DF00Du;
  enable_vblank_irq();
  for (;;) vblank_wait();
}
