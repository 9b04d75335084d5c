// Literal words that point at code, and prologues inside address mappings.
#include <gtest/gtest.h>

#include "selfheal/code_pointers.h"

namespace {

using selfheal::FinderContext;

constexpr uint32_t kBase = 0x08000000u;

// Thumb: push {r4, lr}; five movs; pop {r4, pc} at 0; ARM nops from 0x20.
std::vector<uint8_t> image() {
  std::vector<uint8_t> out;
  for (uint16_t h : {0xB510, 0x2001, 0x2001, 0x2001, 0x2001, 0x2001, 0xBD10, 0x2001})
    out.insert(out.end(), {uint8_t(h), uint8_t(h >> 8)});
  out.resize(0x20, 0);
  for (int i = 0; i < 8; ++i) out.insert(out.end(), {0x00, 0x00, 0xA0, 0xE1});
  return out;
}

TEST(CodePointers, LiteralPointingAtAThumbPrologue) {
  const auto bytes = image();
  FinderContext ctx(bytes.data(), bytes.size(), kBase);
  selfheal::check_literal_pointer(ctx, kBase + 1);
  selfheal::check_literal_pointer(ctx, kBase + 1);
  ASSERT_EQ(ctx.discovered_seeds.size(), 1u);
  EXPECT_EQ(ctx.discovered_seeds[0].pc, kBase);
  EXPECT_EQ(ctx.discovered_seeds[0].thumb, 1);
  EXPECT_EQ(ctx.discovered_seeds[0].probe, 1);
  // ARM code, and Thumb code without a push of LR, give nothing.
  selfheal::check_literal_pointer(ctx, kBase + 0x20);
  selfheal::check_literal_pointer(ctx, kBase + 3);
  EXPECT_EQ(ctx.discovered_seeds.size(), 1u);
  EXPECT_TRUE(ctx.pointer_table_refs.empty());
}

TEST(CodePointers, PointerTableWithABadSecondWordIsDropped) {
  auto bytes = image();
  for (uint32_t w : {kBase + 1, kBase + 2})  // the second word is even but not aligned
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
  FinderContext ctx(bytes.data(), bytes.size(), kBase);
  ctx.code_start = kBase;
  ctx.code_end = kBase + 0x40;
  selfheal::check_literal_pointer(ctx, kBase + 0x40);
  EXPECT_TRUE(ctx.discovered_seeds.empty());
  EXPECT_EQ(ctx.pointer_table_refs.count(kBase + 0x40), 1u);
  EXPECT_EQ(ctx.pointer_tables_pending, 1);
}

TEST(CodePointers, MappingPrologues) {
  const auto bytes = image();
  FinderContext ctx(bytes.data(), bytes.size(), kBase);
  EXPECT_TRUE(selfheal::scan_mapping_prologues(ctx).empty());
  // The Thumb code runs at 0x03000000.
  ctx.add_mapping(0x03000000u, kBase, 0x20, "iwram");
  ctx.add_seed({0x03000004u, 1, "", 0, 0, 0});
  const auto seeds = selfheal::scan_mapping_prologues(ctx);
  ASSERT_EQ(seeds.size(), 1u);
  EXPECT_EQ(seeds[0].pc, 0x03000000u);
  EXPECT_EQ(seeds[0].image_address, kBase);
}

}  // namespace
