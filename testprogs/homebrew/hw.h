// The handheld's registers and BIOS calls the C programs use.
#pragma once
#include <stdint.h>

#define REG16(a) (*(volatile uint16_t*)(a))
#define REG_DISPCNT REG16(0x04000000)
#define REG_DISPSTAT REG16(0x04000004)
#define REG_VCOUNT REG16(0x04000006)
#define REG_KEYINPUT REG16(0x04000130)
#define REG_IE REG16(0x04000200)
#define REG_IF REG16(0x04000202)
#define REG_IME REG16(0x04000208)
#define REG_SOUNDCNT_X REG16(0x04000084)
#define REG_SOUND1CNT_H REG16(0x04000062)
#define REG_SOUND1CNT_X REG16(0x04000064)
#define VRAM ((volatile uint16_t*)0x06000000)
#define PALETTE ((volatile uint16_t*)0x05000000)
#define IWRAM_CODE __attribute__((section(".iwram"), target("arm"), long_call, noinline))

static inline void vblank_wait(void) { __asm__ volatile("swi 0x05" ::: "r0", "r1", "r2", "r3", "memory"); }

static inline void enable_vblank_irq(void) {
  REG_DISPSTAT |= 1u << 3;
  REG_IE = 1;
  REG_IME = 1;
}

void* memset(void* d, int c, unsigned n);
void* memcpy(void* d, const void* s, unsigned n);
