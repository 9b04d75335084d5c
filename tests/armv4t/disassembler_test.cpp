// Text of the disassembler for each operand shape.
#include <gtest/gtest.h>

#include "armv4t/arm_decoder.h"
#include "armv4t/disassembler.h"
#include "armv4t/thumb_decoder.h"

namespace {

struct TextCase {
  uint32_t raw;
  bool thumb;
  uint32_t address;
  const char* text;
};

TEST(Disassembler, RendersEveryOperandShape) {
  const TextCase cases[] = {
      {0x2010, true, 0x08000124, "08000124 T movs r0,#0x10"},
      {0xE3A00010, false, 0x08000124, "08000124 A mov r0,#0x10"},
      {0x00910002, false, 0x080001f0, "080001f0 A addeqs r0,r1,r2"},
      {0xE3500000, false, 0, "00000000 A cmps r0,#0x0"},
      {0xE1A00101, false, 0, "00000000 A mov r0,r1,lsl #2"},
      {0xE1A00371, false, 0, "00000000 A mov r0,r1,ror r3"},
      {0xE1A00061, false, 0, "00000000 A mov r0,r1,rrx"},
      {0xE1A00021, false, 0, "00000000 A mov r0,r1,lsr #0"},
      {0xE1E00001, false, 0, "00000000 A mvn r0,r1"},
      {0xE5910004, false, 0, "00000000 A ldr r0,[r1,#0x4]"},
      {0xE4110004, false, 0, "00000000 A ldr r0,[r1],#-0x4"},
      {0xE7B10002, false, 0, "00000000 A ldr r0,[r1,+r2]!"},
      {0xE7010102, false, 0, "00000000 A str r0,[r1,-r2]"},
      {0xE59F203C, false, 0, "00000000 A ldr r2,[r15,#0x3c]"},
      {0xE5910000, false, 0, "00000000 A ldr r0,[r1]"},
      {0xE1D100B2, false, 0, "00000000 A ldrh r0,[r1,#0x2]"},
      {0xF800, true, 0x08000002, "08000002 T bl.lo 0x00000000"},
      {0xF7FF, true, 0x08000000, "08000000 T bl.hi 0x07fff004"},
      {0xEAFFFFFE, false, 0x08000000, "08000000 A b 0x08000000"},
      {0xE12FFF1E, false, 0, "00000000 A bx r14"},
      {0xE8800000, false, 0, "00000000 A stm r0,{}"},
      {0xE8FD8003, false, 0, "00000000 A ldm r13!^,{r0,r1,r15}"},
      {0xB510, true, 0, "00000000 T stm r13!,{r4,r14}"},
      {0xE0000291, false, 0, "00000000 A mul r0,r1,r2"},
      {0xE0213291, false, 0, "00000000 A mla r1,r1,r2,r3"},
      {0xEF000005, false, 0, "00000000 A swi #0x5"},
      {0xE14F1000, false, 0, "00000000 A mrs r1,spsr"},
      {0xE120F000, false, 0, "00000000 A msr cpsr_,r0"},
      {0xE369F01F, false, 0, "00000000 A msr spsr_cf,#0x1f"},
      {0xE1001092, false, 0x08000100, "08000100 A swp raw=0xe1001092"},
      {0xE0810392, false, 0, "00000000 A umull raw=0xe0810392"},
      {0xEE000000, false, 0x08000000, "08000000 A UND raw=0xee000000"},
      {0x0E000000, false, 0x08000000, "08000000 A UNDeq raw=0x0e000000"},
      {0xE800, true, 0, "00000000 T UND raw=0x0000e800"},
  };
  for (const TextCase& c : cases) {
    const armv4t::DecodedInstruction d =
        c.thumb ? armv4t::decode_thumb(c.raw, c.address) : armv4t::decode_arm(c.raw, c.address);
    EXPECT_EQ(armv4t::disassemble(d), c.text) << std::hex << c.raw;
  }
}

TEST(Disassembler, ConditionNames) {
  EXPECT_STREQ(armv4t::condition_name(0), "eq");
  EXPECT_STREQ(armv4t::condition_name(13), "le");
  EXPECT_STREQ(armv4t::condition_name(14), "");
  EXPECT_STREQ(armv4t::condition_name(15), "nv");
  EXPECT_STREQ(armv4t::condition_name(16), "??");
}

}  // namespace
