// The emitted text itself: two whole functions against their golden text,
// and the helper expressions and instruction frames whose exact form the
// overlay header and the runtime rely on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "armv4t/arm_codegen.h"
#include "armv4t/arm_decoder.h"
#include "armv4t/short_forms.h"
#include "armv4t/thumb_decoder.h"

namespace {

using namespace armv4t;

std::string golden(const char* name) {
  std::ifstream in(std::string(VELMORANT_SOURCE_DIR) + "/tests/codegen/golden/" + name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EmittedText, ArmPollingLoopIsAnIdleBackEdge) {
  // ldrh r3, [r2]; tst r3, #1; beq 0x08000000; bx lr
  const uint8_t code[] = {0xB0, 0x30, 0xD2, 0xE1, 0x01, 0x00, 0x13, 0xE3,
                          0xFC, 0xFF, 0xFF, 0x0A, 0x1E, 0xFF, 0x2F, 0xE1};
  EmitterFunction f;
  f.entry = 0x08000000u;
  f.end = 0x08000010u;
  EXPECT_EQ(emit_function(f, {code, sizeof code, 0x08000000u}, {}), golden("arm_poll_loop.txt"));
}

// A loop that only reads reports its back-edge to the runtime's idle-loop
// test, unless a register moves at every pass (its registers can never be the
// same twice).
TEST(EmittedText, LoopsThatMoveARegisterEveryPassAreNoIdleBackEdges) {
  struct Row {
    const char* what;
    std::vector<uint32_t> words;  // ARM, the loop's last word branching to the first
    bool idle;
  };
  for (const Row& r : {
           Row{"polls a flag", {0xE1D230B0u, 0xE3130001u, 0x0AFFFFFCu}, true},
           Row{"counts up", {0xE7D03002u, 0xE0844003u, 0xE2822001u, 0xE35200FFu, 0x9AFFFFFAu}, false},
           Row{"counts down", {0xE7D03002u, 0xE0844003u, 0xE2522001u, 0x1AFFFFFBu}, false},
           Row{"steps the count back", {0xE7D03002u, 0xE2822001u, 0xE2422001u, 0xE35200FFu, 0x9AFFFFFAu}, true},
           Row{"loads over the count", {0xE7D03002u, 0xE2822001u, 0xE5912000u, 0xE35200FFu, 0x9AFFFFFAu}, true},
           Row{"steps it conditionally", {0xE7D03002u, 0x12822001u, 0xE35200FFu, 0x9AFFFFFBu}, true},
       }) {
    std::vector<uint8_t> code;
    for (uint32_t w : r.words)
      for (int b = 0; b < 4; ++b) code.push_back(uint8_t(w >> (8 * b)));
    code.insert(code.end(), {0x1E, 0xFF, 0x2F, 0xE1});  // bx lr
    EmitterFunction f;
    f.entry = 0x08000000u;
    f.end = 0x08000000u + uint32_t(code.size());
    const std::string text = emit_function(f, {code.data(), uint32_t(code.size()), 0x08000000u}, {});
    EXPECT_EQ(text.find("runtime_idle_backedge") != std::string::npos, r.idle) << r.what << "\n" << text;
  }
}

// A run of one instruction repeated is one copy of its text in a loop, so
// the text stays the size of a few instructions however long the run; an
// instruction whose fetch opens a 128 KiB block stays straight between two
// loops. Runs too short, and instructions that read the pc, stay straight.
TEST(EmittedText, RunsOfOneInstructionAreOneCopyInALoop) {
  struct Row {
    const char* what;
    uint32_t entry;
    bool thumb;
    uint32_t opcode;
    uint32_t count;
    size_t loops;
  };
  for (const Row& r : {
           Row{"ARM NOPs", 0x08001000u, false, 0xE1A00000u, 4096, 1},
           Row{"ARM zero words", 0x08001000u, false, 0x00000000u, 4096, 1},
           Row{"Thumb zero halfwords", 0x08001000u, true, 0x0000u, 4096, 1},
           Row{"ARM NOPs across a 128 KiB boundary", 0x0801F000u, false, 0xE1A00000u, 2048, 2},
           Row{"Thumb NOPs across a 128 KiB boundary", 0x0803F000u, true, 0x46C0u, 4096, 2},
           Row{"one NOP short of a loop", 0x08001000u, false, 0xE1A00000u, 15, 0},
           Row{"ARM adds of the pc", 0x08001000u, false, 0xE080000Fu, 64, 0},
           Row{"Thumb address of a literal", 0x08001000u, true, 0xA001u, 64, 0},
       }) {
    std::vector<uint8_t> code;
    const unsigned size = r.thumb ? 2 : 4;
    for (uint32_t i = 0; i < r.count; ++i)
      for (unsigned b = 0; b < size; ++b) code.push_back(uint8_t(r.opcode >> (8 * b)));
    if (r.thumb)
      code.insert(code.end(), {0x70, 0x47});  // bx lr
    else
      code.insert(code.end(), {0x1E, 0xFF, 0x2F, 0xE1});
    EmitterFunction f;
    f.entry = r.entry;
    f.thumb = r.thumb ? 1 : 0;
    f.end = r.entry + uint32_t(code.size());
    for (uint32_t a = r.entry + size; a < f.end; a += size) f.resume_points.push_back(a);
    EmitOptions options;
    options.batch_ticks = true;
    const std::string text = emit_function(f, {code.data(), uint32_t(code.size()), r.entry}, options);
    size_t loops = 0;
    for (size_t at = text.find("} while (_rpc"); at != std::string::npos; at = text.find("} while (_rpc", at + 1))
      ++loops;
    EXPECT_EQ(loops, r.loops) << r.what;
    if (r.loops) EXPECT_LT(text.size(), 12000u) << r.what;
    // The resume points inside the loops are range tests, not cases: the
    // cases left are the return's and a straight instruction's at a boundary.
    size_t cases = 0;
    for (size_t at = text.find("OVERLAY_RESUME("); at != std::string::npos; at = text.find("OVERLAY_RESUME(", at + 1))
      ++cases;
    if (r.loops) EXPECT_EQ(cases, r.loops) << r.what;
  }
}

TEST(EmittedText, ThumbCallWithResumePointsAndModHook) {
  // push {lr}; bl 0x08000108; pop {pc}; bx lr
  const uint8_t code[] = {0x00, 0xB5, 0x00, 0xF0, 0x01, 0xF8, 0x00, 0xBD, 0x70, 0x47};
  EmitterFunction f;
  f.entry = 0x08000100u;
  f.thumb = 1;
  f.end = 0x08000108u;
  f.resume_points = {0x08000102u, 0x08000106u};
  const FunctionKeySet hooks{function_key(0x08000100u, true)};
  EmitOptions options;
  options.hook_keys = &hooks;
  EXPECT_EQ(emit_function(f, {code, sizeof code, 0x08000100u}, options), golden("thumb_call_with_resume_points.txt"));
}

// A branch into another range of the function jumps to the label there in
// place, and takes its tail dispatch when the jump is not ready; a branch
// out of the function only dispatches, and one inside its range only jumps.
TEST(EmittedText, BranchesBetweenRangesJumpInPlace) {
  // 0x08000000: subs r0, r0, #1; bne 0x08000020; bx lr
  // 0x08000020: add r3, r3, #1; b 0x08000000 + 4; b 0x08000100
  const uint32_t words[] = {0xE2500001u, 0x1A000005u, 0xE12FFF1Eu, 0,           0,          0,
                            0,           0,           0xE2833001u, 0xEAFFFFF6u, 0xEA000034u};
  std::vector<uint8_t> code;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) code.push_back(uint8_t(w >> (8 * b)));
  EmitterFunction f;
  f.entry = 0x08000000u;
  f.end = 0x0800000Cu;
  f.further_ranges = {{0x08000020u, 0x0800002Cu}};
  const std::string text = emit_function(f, {code.data(), uint32_t(code.size()), 0x08000000u}, {});
  for (const char* want :
       {"L_08000020:\n", "L_08000004:\n", "if (overlay_range_jump_ready()) goto L_08000020;\n",
        "VELMORANT_TAIL_LINKED(0x08000020u);\n", "if (overlay_range_jump_ready()) goto L_08000004;\n",
        "VELMORANT_TAIL_LINKED(0x08000004u);\n"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  EXPECT_EQ(text.find("goto L_08000100"), std::string::npos) << "a branch out of the function jumps nowhere\n" << text;
  EXPECT_NE(text.find("VELMORANT_TAIL_LINKED(0x08000100u);"), std::string::npos) << text;
}

// With batched ticks a jump from another range lands at the start of a
// batched run (not inside one, whose code would run one by one from there),
// a conditional branch into another range stays inside its run and leaves
// it as its own text goes on, and the runs read the wait entries they name
// from locals rather than copying the table.
TEST(EmittedText, BatchedRunsMeetJumpsBetweenRanges) {
  // 0x08000000: mov r0, #1; cmp r1, #0; beq 0x08000100; add r2, r2, #1;
  //             add r3, r3, #2 (the jump back lands here); add r4, r4, #3;
  //             add r5, r5, #4; bx lr
  // 0x08000100: mov r6, #5; b 0x08000010
  std::vector<uint32_t> words = {0xE3A00001u, 0xE3510000u, 0x0A00003Cu, 0xE2822001u,
                                 0xE2833002u, 0xE2844003u, 0xE2855004u, 0xE12FFF1Eu};
  words.resize(0x40, 0);
  words.insert(words.end(), {0xE3A06005u, 0xEAFFFFC1u});
  std::vector<uint8_t> code;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) code.push_back(uint8_t(w >> (8 * b)));
  EmitterFunction f;
  f.entry = 0x08000000u;
  f.end = 0x08000020u;
  f.further_ranges = {{0x08000100u, 0x08000108u}};
  EmitOptions options;
  options.batch_ticks = true;
  const std::string text = emit_function(f, {code.data(), uint32_t(code.size()), 0x08000000u}, options);
  const size_t target = text.find("L_08000010:\n");
  ASSERT_NE(target, std::string::npos) << text;
  const size_t run = text.find("if (overlay_batch_ready()", target);
  EXPECT_LT(run, text.find("/* 0800001C", target)) << "no batched run at the jump's target\n" << text;
  EXPECT_NE(text.find("OVERLAY_REACHES(_cyc_08000008)"), std::string::npos) << "the branch left the run\n" << text;
  size_t ways = 0;
  for (size_t at = text.find("if (overlay_range_jump_ready()) goto L_08000100;"); at != std::string::npos;
       at = text.find("if (overlay_range_jump_ready()) goto L_08000100;", at + 1))
    ++ways;
  EXPECT_GE(ways, 2u) << "one by one and out of the run\n" << text;
  EXPECT_EQ(text.find("OverlayWaitStateTable _wt"), std::string::npos) << text;
  EXPECT_NE(text.find("const uint32_t _ws32_8 = g_ovl->waits->s32[8];"), std::string::npos) << text;
}

TEST(EmittedText, WaitAndRegisterExpressions) {
  struct Row {
    std::string got, want;
  };
  EmitterState fixed;
  EmitterState ram;
  ram.pc_base = "(_ram_base + 16u)";
  ram.base_pc = 0x03000010u;
  for (const Row& r : {
           Row{wait_expr(0x10000000u, false, false), "0u"},
           Row{wait_expr(0x0E000000u, true, false), "(uint32_t)g_runtime_waits.n16[14]"},
           Row{wait_expr(0x06000000u, false, true), "1u"},
           Row{wait_expr(0x06000000u, true, true), "0u"},
           Row{wait_expr(0x03000000u, false, false), "0u"},
           Row{wait_expr(0x02000000u, false, true), "(uint32_t)g_runtime_waits.s32[2]"},
           Row{reg_expr(15, 0x08000100u, false, fixed), "0x08000108u"},
           Row{reg_expr(15, 0x08000100u, true, fixed), "0x08000104u"},
           Row{pc_expr(0x03000014u, ram), "((_ram_base + 16u) + 0x00000004u)"},
           Row{pc_expr(0x0300000Cu, ram), "((_ram_base + 16u) + 0xFFFFFFFCu)"},
           Row{cycle_var_name(0x08001234u), "_cyc_08001234"},
           Row{instruction_cost_expr(1, 0x03000000u, false, true, fixed), "1u"},
           Row{instruction_cost_expr(1, 0x06000000u, false, true, fixed), "2u"},
           Row{instruction_cost_expr(1, 0x08000000u, false, true, fixed), "1u + (uint32_t)g_runtime_waits.s32[8]"},
       })
    EXPECT_EQ(r.got, r.want);
}

// Cartridge code carries the lines that time it by the prefetch buffer
// while it is on: the opcode fetch at the instruction's first cycle (a
// store's next fetch a new access), a cartridge access that stops the
// buffer, the fetch of a skipped instruction. RAM code carries none. (The
// differential test runs them against the interpreter.)
TEST(EmittedText, CartridgeCodeIsTimedByTheBufferWhileItIsOn) {
  struct Row {
    const char* what;
    DecodedInstruction d;
    std::vector<std::string> lines;  // each found in the text; none: no buffer line at all
  };
  const std::string on = "if (g_runtime_waits.prefetch_enabled) ";
  for (const Row& r : {
           Row{"Thumb load",
               decode_thumb(0x6808, 0x08000100u),  // ldr r0, [r1]
               {on + "_cyc_08000100 = 1u + runtime_buffer_opcode(0x08000104u, 0u);",
                "if (g_runtime_waits.prefetch_enabled && _ea_08000100 - 0x08000000u < 0x06000000u) "
                "{ uint32_t _bw = runtime_buffer_data_access(_ea_08000100, 4u); _cyc_08000100 += _bw; "
                "_mc_08000100 += _bw; }"}},
           Row{"ARM store",
               decode_arm(0xE5810000u, 0x08000100u),  // str r0, [r1]
               {on + "_cyc_08000100 = 0u + runtime_buffer_opcode(0x08000108u, 3u);"}},
           Row{"ARM load skipped",
               decode_arm(0x15910000u, 0x08000100u),  // ldrne r0, [r1]
               {"    else " + on + "_cyc_08000100 = runtime_buffer_opcode(0x08000108u, 5u);"}},
           Row{"ARM branch",
               decode_arm(0xEA000000u, 0x08000100u),  // b 0x08000108
               {on + "_cyc_08000100 += runtime_buffer_refill(0x08000108u, 0u, _cyc_08000100);"}},
           Row{"Thumb load from IWRAM", decode_thumb(0x6808, 0x03000100u), {}},
           Row{"ARM store to EWRAM code", decode_arm(0xE5810000u, 0x02000100u), {}},
       }) {
    const std::string text = lower_instruction(r.d, EmitterState{}, nullptr);
    if (r.lines.empty()) EXPECT_EQ(text.find("runtime_buffer_"), std::string::npos) << r.what << "\n" << text;
    for (const std::string& line : r.lines) EXPECT_NE(text.find(line), std::string::npos) << r.what << "\n" << text;
  }
}

// A buffered run's sites skip the chain's version check where every way in
// is known: after the loop's head (ways in from outside the run) a site
// checks in full; a site after a conditional instruction has both its
// sites before it, and each of those names it to unlink (see the header's
// OVERLAY_RUN_SITE_IN); one after a plain instruction needs no gap either.
TEST(EmittedText, BufferedRunSitesKnowTheSitesBeforeThem) {
  // addcs r4, #1; addvs r5, #1; subs r1, r1, r3; ands r6, r1, #0xFF;
  // addeq r6, #2; subs r0, r0, #1; bne to the start
  const uint32_t words[] = {0x22844001u, 0x62855001u, 0xE0511003u, 0xE21160FFu, 0x02866002u, 0xE2500001u, 0x1AFFFFF8u};
  std::vector<uint8_t> code;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) code.push_back(uint8_t(w >> (8 * b)));
  EmitterFunction f;
  f.entry = 0x08000000u;
  f.end = 0x08000000u + uint32_t(code.size());
  EmitOptions options;
  options.batch_ticks = true;
  options.buffered_runs = true;
  const std::string text = emit_function(f, {code.data(), uint32_t(code.size()), 0x08000000u}, options);
  // A site by the address it fetches and its form: row, role, the rows after.
  struct Site {
    int row = -1, next = -1, next2 = -1;
    unsigned role = 9;
  };
  const auto site = [&](uint32_t at, unsigned form) {
    char key[40];
    std::snprintf(key, sizeof key, ", 0x%08Xu, %uu, ", at, form);
    Site s;
    const size_t found = text.find(key);
    if (found == std::string::npos || text.rfind("_IN(", found) < text.rfind('\n', found)) return s;
    std::sscanf(text.c_str() + found + std::strlen(key), "%d, %u, %d, %d", &s.row, &s.role, &s.next, &s.next2);
    return s;
  };
  const Site cs_taken = site(0x08000008u, 1u), cs_skipped = site(0x08000008u, 5u);
  const Site vs_taken = site(0x0800000Cu, 1u), vs_skipped = site(0x0800000Cu, 5u);
  const Site subs = site(0x08000010u, 1u), ands = site(0x08000014u, 1u);
  EXPECT_EQ(cs_taken.role, 1u) << text;
  EXPECT_EQ(cs_skipped.role, 1u);
  for (const Site& before : {cs_taken, cs_skipped}) {
    EXPECT_TRUE((before.next == vs_taken.row && before.next2 == vs_skipped.row) ||
                (before.next == vs_skipped.row && before.next2 == vs_taken.row))
        << before.next << " " << before.next2;
  }
  EXPECT_EQ(vs_taken.role, 2u);
  EXPECT_EQ(vs_skipped.role, 2u);
  EXPECT_EQ(subs.role, 2u) << "two sites before it";
  EXPECT_EQ(ands.role, 0u) << "one site before it, its cycles its cost";
  EXPECT_NE(text.find("OVERLAY_RUN_LINKED_MEMOS("), std::string::npos);
}

// An instruction that ends on internal cycles charges them with its tick, so
// that a DMA due in them (or in a load's data access before them) overlaps
// them; every other one, and any whose last cycles are not internal (a write
// of the pc, a condition, a multiply's operand-dependent cycles), ticks
// plainly. A load's access is its cycle count _mc, which its text clears
// where the cartridge's new access follows the internal cycle.
TEST(EmittedText, InstructionsEndingOnInternalCyclesTickThem) {
  struct Row {
    const char* what;
    DecodedInstruction d;
    const char* tick;
  };
  for (const Row& r : {
           Row{"ARM load", decode_arm(0xE5910000u, 0x03000100u),  // ldr r0, [r1]
               "runtime_tick_internal(_cyc_03000100, _mc_03000100 ? 1u : 0u, _mc_03000100);"},
           Row{"Thumb halfword load", decode_thumb(0x8808, 0x08000100u),  // ldrh r0, [r1]
               "runtime_tick_internal(_cyc_08000100, _mc_08000100 ? 1u : 0u, _mc_08000100);"},
           Row{"ARM block load", decode_arm(0xE8910006u, 0x03000100u),  // ldmia r1, {r1, r2}
               "runtime_tick_internal(_cyc_03000100, 1u, 0u);"},
           Row{"ARM add shifted by a register", decode_arm(0xE0822112u, 0x03000100u),  // add r2, r2, r2, lsl r1
               "runtime_tick_internal(_cyc_03000100, 1u, 0u);"},
           Row{"ARM swap", decode_arm(0xE1010092u, 0x03000100u),  // swp r0, r2, [r1]
               "runtime_tick_internal(_cyc_03000100, 1u, 0u);"},
           Row{"ARM load of the pc", decode_arm(0xE591F000u, 0x03000100u), nullptr},               // ldr pc, [r1]
           Row{"ARM conditional load", decode_arm(0x15910000u, 0x03000100u), nullptr},             // ldrne r0, [r1]
           Row{"ARM store", decode_arm(0xE5810000u, 0x03000100u), nullptr},                        // str r0, [r1]
           Row{"ARM multiply", decode_arm(0xE0000291u, 0x03000100u), nullptr},                     // mul r0, r1, r2
           Row{"ARM add shifted by an immediate", decode_arm(0xE0822102u, 0x03000100u), nullptr},  // lsl #2
       }) {
    const std::string text = lower_instruction(r.d, EmitterState{}, nullptr);
    if (r.tick) {
      EXPECT_NE(text.find(std::string("    ") + r.tick + "\n"), std::string::npos) << r.what << "\n" << text;
    } else {
      EXPECT_EQ(text.find("runtime_tick_internal("), std::string::npos) << r.what << "\n" << text;
    }
  }
}

std::string lower_arm(uint32_t word, uint32_t address, bool* missing = nullptr) {
  return lower_instruction(decode_arm(word, address), EmitterState{}, missing);
}

TEST(EmittedText, InstructionFrames) {
  // AL MOV: the cost in the declaration, no condition block.
  // (In EWRAM: cartridge code has its buffer lines after the declaration.)
  EXPECT_NE(lower_arm(0xE3A00001u, 0x02000100u)
                .find("    uint32_t _cyc_02000100 = 1u + (uint32_t)g_runtime_waits.s32[2];\n    uint32_t _r"),
            std::string::npos);
  // LDRNE: the skip cost first, the full cost inside the test (a load's
  // own fetch sequential); GT is 0xc.
  const std::string ldrne = lower_arm(0x15910000u, 0x02000100u);
  EXPECT_NE(ldrne.find("    uint32_t _cyc_02000100 = 1u + (uint32_t)g_runtime_waits.s32[2];\n"
                       "    if (arm_cond_passes(0x1u)) {\n"
                       "        _cyc_02000100 = 2u + (uint32_t)g_runtime_waits.s32[2];\n"
                       "        uint32_t _base_02000100"),
            std::string::npos)
      << ldrne;
  EXPECT_NE(lower_arm(0xC3A00001u, 0x08000100u).find("if (arm_cond_passes(0xcu))"), std::string::npos);
  // LDR into R15 costs 4; an LDM with an empty list or with R15 costs 4, without R15 2.
  EXPECT_NE(lower_arm(0xE591F000u, 0x08000100u).find("= 4u + (uint32_t)g_runtime_waits.s32[8]"), std::string::npos);
  EXPECT_NE(lower_arm(0xE8900000u, 0x08000100u).find("= 4u + "), std::string::npos);
  EXPECT_NE(lower_arm(0xE8908000u, 0x08000100u).find("= 4u + "), std::string::npos);
  EXPECT_NE(lower_arm(0xE8907FFFu, 0x08000100u).find("= 2u + "), std::string::npos);
  // A register-specified shift costs one more.
  EXPECT_NE(lower_arm(0xE1A00211u, 0x08000100u).find("= 2u + "), std::string::npos);
  // NV: no poll, only the skip cost.
  EXPECT_EQ(lower_arm(0xF3A00001u, 0x03000000u),
            "    /* cond NV: never executes */\n    g_cpu.R[15] = 0x03000000u;\n"
            "    if (g_runtime_insn_trace) runtime_insn_fp();\n    g_cpu.R[15] = 0x03000004u;\n"
            "    runtime_tick(1u);\n");
  // An instruction without a lowering returns after saying so.
  bool missing = false;
  const DecodedInstruction blx = [] {
    DecodedInstruction d = decode_arm(0xE3A00001u, 0x08000100u);
    d.kind = kind_value(InstructionKind::Blx);
    return d;
  }();
  EXPECT_NE(lower_instruction(blx, EmitterState{}, &missing)
                .find("    runtime_unimplemented_op(\"blx\", 0x08000100u);\n    return;\n"),
            std::string::npos);
  EXPECT_TRUE(missing);
}

TEST(EmittedText, StatusTransfersAndSoftwareInterrupts) {
  const std::string msr = lower_arm(0xE321F01Fu, 0x08000300u);  // msr cpsr_c, #0x1F
  EXPECT_NE(msr.find("    uint32_t _msrv_08000300;\n    _msrv_08000300 = 0x0000001Fu;\n"
                     "    runtime_msr_cpsr(_msrv_08000300, 1u);\n"),
            std::string::npos);
  EXPECT_NE(lower_arm(0xE129F000u, 0x08000300u)
                .find("_msrv_08000300 = g_cpu.R[0];\n    runtime_msr_cpsr(_msrv_08000300, 9u);"),
            std::string::npos);
  EXPECT_NE(lower_arm(0xE14F0000u, 0x08000300u).find("g_cpu.R[0] = runtime_mrs_spsr();"), std::string::npos);
  const std::string thumb_swi = lower_instruction(decode_thumb(0xDF05, 0x08000200u), EmitterState{}, nullptr);
  EXPECT_NE(thumb_swi.find("    g_cpu.R[15] = 0x08000202u;\n    VELMORANT_TAIL_SWI(0x00000005u);\n"),
            std::string::npos);
  EXPECT_NE(
      lower_arm(0xEF050000u, 0x08000200u).find("g_cpu.R[15] = 0x08000204u;\n    VELMORANT_TAIL_SWI(0x00050000u);"),
      std::string::npos);
}

TEST(EmittedText, NativeRegionsRenameAndRefuse) {
  EmitterState region;
  region.in_native_region = 1;
  const std::string str = emit_instruction(decode_arm(0xE5810000u, 0x08000100u), region, nullptr);  // str r0, [r1]
  EXPECT_EQ(str.find("runtime_should_yield"), std::string::npos);
  EXPECT_EQ(str.find("runtime_trace_event"), std::string::npos);
  EXPECT_NE(str.find("_region.bus_write_u32("), std::string::npos);
  EXPECT_NE(str.find("(uint32_t)_region.waits.n32[8]"), std::string::npos);
  EXPECT_NE(str.find("goto NR_REF_8000100;"), std::string::npos);
  EXPECT_THROW(emit_instruction(decode_arm(0xE591F000u, 0x08000100u), region, nullptr), std::invalid_argument);
  EXPECT_THROW(emit_instruction(decode_arm(0xEA000000u, 0x08000100u), region, nullptr), std::invalid_argument);
  const AddressSet stops{0x08000100u};
  region.stop_pcs = &stops;
  EXPECT_THROW(emit_instruction(decode_arm(0xE3A00001u, 0x08000100u), region, nullptr), std::invalid_argument);
  EmitterState live;
  live.live_immediate = 1;
  EXPECT_THROW(lower_instruction(decode_arm(0xE3A00001u, 0x03000000u), live, nullptr), std::invalid_argument);
}

// The short forms take whole groups only: a group after an unbraced `if`
// (whose body its first line is), an `if` that an `else` follows, one at a
// pc that is no literal, of another instruction's cycles or a case whose
// label is another address stays as it was; the golden functions above
// show the forms themselves.
TEST(EmittedText, ShortFormsTakeWholeGroupsOnly) {
  struct Row {
    const char* what;
    const char* in;
    const char* out;
  };
  for (const Row& r : {
           Row{"frame, step and end",
               "{\n    g_cpu.R[15] = 0x08000010u;\n    if (runtime_poll_stops()) return;\n"
               "    uint32_t _cyc_08000010 = 1u + (uint32_t)g_runtime_waits.s16[8];\n"
               "    if (g_runtime_waits.prefetch_enabled) _cyc_08000010 = 0u + runtime_buffer_opcode(0x08000014u, "
               "0u);\n"
               "    g_cpu.R[15] = 0x08000012u;\n    runtime_tick(_cyc_08000010);\n",
               "{\n    OVERLAY_STEP(08000010, 1u + OVERLAY_WAIT(s16, 8), 0u, 0x08000014u, "
               "0u);\n    OVERLAY_NEXT(0x08000012u, _cyc_08000010);\n"},
           Row{"a buffer line of another variable: no step",
               "{\n    g_cpu.R[15] = 0x08000010u;\n    if (runtime_poll_stops()) return;\n    uint32_t _cyc_a = 1u;\n"
               "    if (g_runtime_waits.prefetch_enabled) _cyc_b = 0u + runtime_buffer_opcode(0x08000014u, 0u);\n",
               "{\n    OVERLAY_FRAME(0x08000010u);\n    uint32_t _cyc_a = 1u;\n"
               "    OVERLAY_BUFFER_OPCODE(_cyc_b, 0u, 0x08000014u, 0u);\n"},
           Row{"a buffer line that an else follows",
               "    if (g_runtime_waits.prefetch_enabled) _cyc_a += runtime_buffer_refill(0x08000000u, 0u, _cyc_a);\n"
               "    else x = 1;\n",
               "    if (g_runtime_waits.prefetch_enabled) _cyc_a += runtime_buffer_refill(0x08000000u, 0u, _cyc_a);\n"
               "    else x = 1;\n"},
           Row{"a data access and a refill of another cycle count",
               "    if (g_runtime_waits.prefetch_enabled && _ea_1 - 0x08000000u < 0x06000000u) _cyc_1 += "
               "runtime_buffer_data_access(_ea_1, 4u);\n"
               "    if (g_runtime_waits.prefetch_enabled) _cyc_1 += runtime_buffer_refill(0x08000000u, 0u, _cyc_2);\n",
               "    OVERLAY_BUFFER_DATA(_cyc_1, _ea_1, 4u);\n"
               "    if (g_runtime_waits.prefetch_enabled) _cyc_1 += runtime_buffer_refill(0x08000000u, 0u, _cyc_2);\n"},
           Row{"an instruction's disassembly shown once, its run's test",
               "    /* 08000010  08000010 T adds r3,r1,r3 */\n    if (OVERLAY_UNLIKELY((int64_t)(_owed + _cyc_1) >= "
               "_limit)) {\n"
               "    /* 08000010  08000010 T adds r3,r1,r3 */\n",
               "    /* 08000010  08000010 T adds r3,r1,r3 */\n    if (OVERLAY_REACHES(_cyc_1)) {\n"},
           Row{"after an unbraced if", "    if (x)\n    g_cpu.R[15] = 0x08000012u;\n    runtime_tick(_cyc_1);\n",
               "    if (x)\n    g_cpu.R[15] = 0x08000012u;\n    runtime_tick(_cyc_1);\n"},
           Row{"a pc from a base", "{\n    g_cpu.R[15] = _ram_base + 4u;\n    runtime_tick(_cyc_1);\n",
               "{\n    g_cpu.R[15] = _ram_base + 4u;\n    runtime_tick(_cyc_1);\n"},
           Row{"the ways out of a batched run",
               "{\n    *g_ovl->memory->activity += _act;\n        overlay_batch_tick(_owed);\n"
               "        g_cpu.R[15] = 0x0800029Au;\n        runtime_tick(_cyc_08000298);\n        goto S_0800029A;\n"
               "    }\n        overlay_batch_tick(_owed);\n        g_cpu.R[15] = 0x0800029Cu;\n"
               "        runtime_tick(_cyc_0800029A);\n",
               "{\n        OVERLAY_BATCH_LEAVE_COUNTED(_act, _owed, 0x0800029Au, _cyc_08000298);\n        goto "
               "S_0800029A;\n"
               "    }\n        OVERLAY_BATCH_LEAVE(_owed, 0x0800029Cu, _cyc_0800029A);\n"},
           Row{"a run's register stores at a way out",
               "    g_cpu.R[0] = _gr0;\n    g_cpu.R[13] = _gr13;\n    g_cpu.R[1] = _gr2;\n",
               "    g_cpu.R[0] = _gr0; g_cpu.R[13] = _gr13;\n    g_cpu.R[1] = _gr2;\n"},
           Row{"a cartridge load's buffer lines, one by one and in a run",
               "    if (g_runtime_waits.prefetch_enabled && _ea_1 - 0x08000000u < 0x06000000u) { uint32_t _bw = "
               "runtime_buffer_data_access(_ea_1, 2u); _cyc_1 += _bw; _mc_1 += _bw; }\n"
               "    if (_ea_1 - 0x08000000u < 0x06000000u && !g_runtime_waits.prefetch_enabled) _cyc_1 += "
               "(uint32_t)g_runtime_waits.n16[8] - g_runtime_waits.s16[8];\n"
               "    if (_ea_1 - 0x08000000u < 0x06000000u && !g_runtime_waits.prefetch_enabled && "
               "g_runtime_waits.n16[8] != g_runtime_waits.s16[8]) _mc_1 = 0u;\n"
               "    if (_ea_2 - 0x08000000u < 0x06000000u) _cyc_2 += _wn16_8 - _ws16_8;\n"
               "    if (_ea_2 - 0x08000000u < 0x06000000u && _wn16_8 != _ws16_8) _mc_2 = 0u;\n",
               "    OVERLAY_BUFFER_LOAD(_cyc_1, _mc_1, _ea_1, 2u);\n    OVERLAY_ROM_LOAD(_ea_1, _cyc_1, _mc_1, 8);\n"
               "    OVERLAY_RUN_ROM_LOAD(_ea_2, _cyc_2, _mc_2, _wn16_8, _ws16_8);\n"},
           Row{"load lines of two addresses or regions",
               "    if (_ea_1 - 0x08000000u < 0x06000000u && !g_runtime_waits.prefetch_enabled) _cyc_1 += "
               "(uint32_t)g_runtime_waits.n16[8] - g_runtime_waits.s16[8];\n"
               "    if (_ea_2 - 0x08000000u < 0x06000000u && !g_runtime_waits.prefetch_enabled && "
               "g_runtime_waits.n16[8] != g_runtime_waits.s16[8]) _mc_1 = 0u;\n"
               "    if (_ea_3 - 0x08000000u < 0x06000000u) _cyc_3 += _wn16_8 - _ws16_8;\n"
               "    if (_ea_3 - 0x08000000u < 0x06000000u && _wn16_9 != _ws16_8) _mc_3 = 0u;\n",
               "    if (_ea_1 - 0x08000000u < 0x06000000u && !g_runtime_waits.prefetch_enabled) _cyc_1 += "
               "OVERLAY_WAIT(n16, 8) - g_runtime_waits.s16[8];\n"
               "    if (_ea_2 - 0x08000000u < 0x06000000u && !g_runtime_waits.prefetch_enabled && "
               "g_runtime_waits.n16[8] != g_runtime_waits.s16[8]) _mc_1 = 0u;\n"
               "    if (_ea_3 - 0x08000000u < 0x06000000u) _cyc_3 += _wn16_8 - _ws16_8;\n"
               "    if (_ea_3 - 0x08000000u < 0x06000000u && _wn16_9 != _ws16_8) _mc_3 = 0u;\n"},
           Row{"resume cases",
               "        case 0x08000102u: goto L_08000102;\n        case 0x08000104u: goto L_08000106;\n",
               "        OVERLAY_RESUME(08000102);\n        case 0x08000104u: goto L_08000106;\n"},
       })
    EXPECT_EQ(with_short_forms(r.in), r.out) << r.what;
}

}  // namespace
