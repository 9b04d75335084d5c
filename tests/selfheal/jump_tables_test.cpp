// Word tables and Thumb relative tables read out of small images, with the
// report lines that VELMORANT_JT_REPORT turns on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "selfheal/jump_tables.h"
#include "tests/support/scoped_switch.h"

namespace {

using selfheal::FinderContext;
using selfheal::FoundFunction;

// The switch is read once per process.
const bool kReportOn = (platform::set_switch("VELMORANT_JT_REPORT", "1"), true);

// Builds small images by hand, runs a detector over them and checks what it leaves in the finder's
// context, the function and the captured report. Fixture holds the image, and Detection puts a new
// context and function around it, so that findings do not carry over between runs. An accepted
// word table shows up as transfer seeds plus an excluded region, a Thumb relative table as resume
// points plus a region, and a copy loop as discovered seeds. The image has to be filled before a
// Detection takes its pointer and size.
constexpr uint32_t kBase = 0x08000000u;
constexpr uint32_t kNop = 0xE1A00000u;  // mov r0, r0
constexpr uint32_t kUndefined = 0xE7F000F0u;

struct Fixture {
  std::vector<uint8_t> image;
  // Stores the low byte first and grows the image on demand, with zeros in the gaps, so whatever
  // lies past the highest address written is outside the image.
  void put(uint32_t address, uint32_t word) {
    const uint32_t o = address - kBase;
    if (image.size() < o + 4) image.resize(o + 4);
    for (int i = 0; i < 4; ++i) image[o + i] = uint8_t(word >> (8 * i));
  }
  void put16(uint32_t address, uint16_t half) {
    const uint32_t o = address - kBase;
    if (image.size() < o + 2) image.resize(o + 2);
    image[o] = uint8_t(half);
    image[o + 1] = uint8_t(half >> 8);
  }
  void code(uint32_t from, uint32_t to, uint32_t word = kNop) {
    for (uint32_t a = from; a < to; a += 4) put(a, word);
  }
};

struct Detection {
  FinderContext ctx;
  FoundFunction function;
  std::vector<uint32_t> pending;
  std::unordered_set<uint32_t> seen;
  // Stands after the four members it is built from, because members are initialised in the order
  // of their declaration.
  selfheal::JumpTableCaller caller{ctx, function, pending, seen};
  std::string report;

  Detection(const Fixture& f, uint32_t entry, uint8_t thumb) : ctx(f.image.data(), f.image.size(), kBase) {
    function.entry = entry;
    function.thumb = thumb;
  }
  // A bound of 0 means that the number of entries is not known. The report is replaced on each
  // call, so it holds the lines of the latest one alone.
  void word_table(uint32_t base, uint32_t site, uint8_t via_bx, uint32_t bound) {
    ::testing::internal::CaptureStderr();
    selfheal::detect_word_jump_table(caller, base, 4, site, via_bx, bound);
    report = ::testing::internal::GetCapturedStderr();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& s : ctx.transfer_seeds) out.push_back(s.name);
    return out;
  }
};

TEST(WordJumpTable, BoundedTableNeedsEveryEntry) {
  ASSERT_TRUE(kReportOn);
  Fixture f;
  f.code(0x08000100u, 0x08000140u);
  f.put(0x08000200u, 0x08000100u);
  f.put(0x08000204u, 0x08000300u);  // outside the image: not code
  f.put(0x08000208u, 0x08000110u);
  Detection run(f, 0x08000100u, 0);
  run.word_table(0x08000200u, 0x08000120u, 1, 3);
  // Counting ends at the bad second entry: the third points at code, yet got stays 1. That is
  // short of the bound of 3, so no region or seed may be left behind.
  EXPECT_EQ(run.report, "[jt] base=0x08000200 site=0x08000120 BX     bound=yes  want=3 got=1 -> reject\n");
  EXPECT_TRUE(run.ctx.excluded_regions.empty());
  EXPECT_TRUE(run.ctx.transfer_seeds.empty());
}

TEST(WordJumpTable, UnboundedTableNeedsTwoEntries) {
  Fixture f;
  f.code(0x08000100u, 0x08000140u);
  f.put(0x08000200u, 0x08000100u);
  f.put(0x08000204u, 0x0800F000u);
  Detection one(f, 0x08000100u, 0);
  one.word_table(0x08000200u, 0x08000120u, 1, 0);
  EXPECT_NE(one.report.find("got=1 -> reject"), std::string::npos) << one.report;

  // The word that stopped the first scan becomes a valid entry and the stop moves on by one. This
  // grows the image, which can move its bytes, so a second Detection takes pointer and size again.
  f.put(0x08000204u, 0x08000104u);
  f.put(0x08000208u, 0x0800F000u);
  Detection two(f, 0x08000100u, 0);
  two.word_table(0x08000200u, 0x08000120u, 1, 0);
  EXPECT_NE(two.report.find("bound=no   want=0 got=2 -> EMIT"), std::string::npos) << two.report;
  ASSERT_EQ(two.ctx.excluded_regions.size(), 1u);
  // The end is exclusive, 0x08000200 + 2 * 4, so the word that stopped the scan stays out of the
  // region.
  EXPECT_EQ(two.ctx.excluded_regions[0].end, 0x08000208u);
  EXPECT_EQ(two.names(), (std::vector<std::string>{"autojt_08000200_00", "autojt_08000200_01"}));
}

TEST(WordJumpTable, UnboundedScanStopsAfter1024Entries) {
  Fixture f;
  f.code(0x08000000u, 0x08000040u);
  // All 1100 entries are valid, so none of them ends the scan early. They share eight targets,
  // 0x08000000 to 0x0800001C, so 1024 seeds also mean one per entry, not one per distinct target.
  for (uint32_t i = 0; i < 1100; ++i) f.put(0x08001000u + 4 * i, 0x08000000u + 4 * (i % 8));
  Detection run(f, 0x08000000u, 0);
  run.word_table(0x08001000u, 0x08000020u, 1, 0);
  EXPECT_EQ(run.ctx.transfer_seeds.size(), 1024u);
}

TEST(WordJumpTable, GapModeKeepsTheIndexOfAZeroEntry) {
  // A table right below an ARM function that begins with a push of LR.
  Fixture f;
  f.put(0x08000100u, 0x08000200u);
  f.put(0x08000104u, 0);
  f.put(0x08000108u, 0x08000210u);
  f.put(0x0800010Cu, 0xE92D4010u);  // stmfd sp!, {r4, lr}: the function's entry
  f.code(0x08000110u, 0x08000140u);
  f.code(0x08000200u, 0x08000240u);
  Detection run(f, 0x0800010Cu, 0);
  run.word_table(0x08000100u, 0x08000120u, 0, 0);
  // The zero at index 1 gives no seed but still uses up its number, so the third entry is _02, not
  // _01.
  EXPECT_EQ(run.names(), (std::vector<std::string>{"autojt_08000100_00", "autojt_08000100_02"}));
  ASSERT_EQ(run.ctx.excluded_regions.size(), 1u);
  EXPECT_EQ(run.ctx.excluded_regions[0].end, 0x0800010Cu);
}

TEST(WordJumpTable, OverlapIsReportedAndARepeatIsIgnored) {
  Fixture f;
  f.code(0x08000100u, 0x08000140u);
  f.put(0x08000200u, 0x08000100u);
  f.put(0x08000204u, 0x08000104u);
  Detection run(f, 0x08000100u, 0);
  run.ctx.add_excluded_region(0x08000200u, 0x08000208u, "auto jump_table");
  run.word_table(0x08000200u, 0x08000120u, 1, 2);
  EXPECT_NE(run.report.find("-> overlap"), std::string::npos) << run.report;
  // Only the site differs from the call before, so a repeat is recognised by its table, whichever
  // site leads there.
  run.word_table(0x08000200u, 0x08000130u, 1, 2);
  EXPECT_EQ(run.report, "");
}

TEST(ThumbRelativeJumpTable, CasesBecomeResumePoints) {
  Fixture f;
  for (uint32_t a = 0x08000100u; a < 0x08000140u; a += 2) f.put16(a, 0x2000);  // movs r0, #0
  const uint32_t site = 0x08000100u;                                           // cases from site + 4
  // Entries count halfwords from site + 4: 4 gives 0x08000104 + 2 * 4 = 0x0800010C, and 8 gives
  // 0x08000114.
  f.put16(0x08000140u, 0);
  f.put16(0x08000142u, 4);
  f.put16(0x08000144u, 8);
  Detection run(f, 0x080000F0u, 1);
  selfheal::detect_thumb_relative_jump_table(run.caller, 0x08000140u, 2, 3, site, 0);
  EXPECT_EQ(run.function.resume_points, (std::vector<uint32_t>{0x08000104u, 0x0800010Cu, 0x08000114u}));
  EXPECT_EQ(run.pending, run.function.resume_points);
  ASSERT_EQ(run.ctx.excluded_regions.size(), 1u);
  EXPECT_EQ(run.ctx.excluded_regions[0].end, 0x08000146u);
}

TEST(ThumbRelativeJumpTable, RejectedShapes) {
  Fixture f;
  for (uint32_t a = 0x08000100u; a < 0x08000160u; a += 2) f.put16(a, 0x2000);
  f.put16(0x08000140u, 0);
  f.put16(0x08000142u, 0x1F);  // site + 4 + 0x3E = 0x08000142: inside the table
  struct Shape {
    const char* what;
    uint32_t table, entry_size, count;
  };
  // The entry 0 at 0x08000140 is a good case by itself, so the second shape shows that one bad
  // target rejects the whole table.
  for (const Shape& s :
       {Shape{"odd table of halfwords", 0x08000141u, 2, 1},
        Shape{"an entry pointing into the table", 0x08000140u, 2, 2}, Shape{"no entries", 0x08000140u, 2, 0}}) {
    Detection run(f, 0x080000F0u, 1);
    selfheal::detect_thumb_relative_jump_table(run.caller, s.table, s.entry_size, s.count, 0x08000100u, 0);
    EXPECT_TRUE(run.function.resume_points.empty()) << s.what;
    EXPECT_TRUE(run.ctx.excluded_regions.empty()) << s.what;
  }
}

TEST(LoopCheck, CopyLoopOfCodePointersGivesSeeds) {
  Fixture f;
  // ldr r3, [r0, r2]; str r3, [r1, r2]; adds r2, #4; cmp r2, #8; bne back
  const uint16_t loop[] = {0x5883, 0x508B, 0x3204, 0x2A08, 0xD1FA};
  // The bne at 0x08000108 goes back 12 bytes from 0x0800010C, to the ldr. r2 takes the values 0
  // and 4 and the loop leaves at 8, so two words are copied.
  for (uint32_t i = 0; i < 5; ++i) f.put16(0x08000100u + 2 * i, loop[i]);
  // Bit 0 marks the pointers as Thumb code; the seeds expected below have it cleared, 0x08000301
  // becoming 0x08000300.
  f.put(0x08000200u, 0x08000301u);
  f.put(0x08000204u, 0x08000311u);
  for (uint32_t base : {0x08000300u, 0x08000310u}) {
    const uint16_t handler[] = {0xB500, 0x2001, 0x2001, 0x2001, 0x2001, 0x2001, 0xBD00, 0x46C0};
    for (uint32_t i = 0; i < 8; ++i) f.put16(base + 2 * i, handler[i]);
  }
  selfheal::KnownRegister regs[16];
  // The loop's registers on entry: r0 the source table, r1 the destination in RAM, r2 the offset
  // added to both.
  regs[0] = {1, 0x08000200u};
  regs[1] = {1, 0x03000000u};
  regs[2] = {1, 0};
  Detection run(f, 0x08000100u, 1);
  selfheal::loop_check(run.ctx, 0x08000100u, 0x08000108u, regs);
  EXPECT_TRUE(run.ctx.discovered_seeds.empty()) << "no code range, no seeds";
  run.ctx.code_start = kBase;
  run.ctx.code_end = kBase + uint32_t(f.image.size());
  selfheal::loop_check(run.ctx, 0x08000100u, 0x08000108u, regs);
  ASSERT_EQ(run.ctx.discovered_seeds.size(), 2u);
  EXPECT_EQ(run.ctx.discovered_seeds[0].pc, 0x08000300u);
  EXPECT_EQ(run.ctx.discovered_seeds[1].pc, 0x08000310u);
  EXPECT_EQ(run.ctx.discovered_seeds[1].probe, 1);
}

}  // namespace
