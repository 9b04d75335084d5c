// Calls and branches between native functions through their sites' links,
// over a machine holding a small cartridge healed with its own cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <vector>

#include "machine/bus.h"
#include "runtime/call_stack.h"
#include "runtime/cpu_state.h"
#include "runtime/memory_interface.h"
#include "runtime/neighbour_services.h"
#include "selfheal/heal_manager.h"
#include "selfheal/overlay_table.h"
#include "tests/support/scoped_switch.h"

#define OVERLAY_RUNTIME_ARM_HOST
#include "runtime/include/overlay_runtime_arm.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedSwitch;

constexpr uint32_t kEntry = 0x08000000u;

class NativeLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<gba::GbaBus>();
    runtime_attach_bus(bus_.get());
  }
  void TearDown() override {
    selfheal::self_heal_shutdown();
    runtime_attach_bus(nullptr);
  }
  void start(const std::string& name, bool keep) {
    const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "native-links" / name;
    if (!keep) testsupport::remove_tree(dir);
    selfheal::SelfHealStart s;
    s.base_dir = dir.string();
    s.cartridge_id = "links";
    selfheal::self_heal_init(s);
  }
  // The cartridge: these ARM words from its start.
  void load(const std::vector<uint32_t>& words) {
    program_.assign(0x200, 0);
    for (size_t i = 0; i < words.size(); ++i)
      for (int b = 0; b < 4; ++b) program_[i * 4 + size_t(b)] = uint8_t(words[i] >> (8 * b));
    bus_->rom = program_.data();
    bus_->rom_size = program_.size();
  }
  // Runs the native function at kEntry as called from `ret` with r0 =
  // `passes` and r2 = r3 = 0, to its return.
  bool run_from_entry(uint32_t passes, uint32_t ret) {
    g_cpu.R[0] = passes;
    g_cpu.R[2] = g_cpu.R[3] = 0;
    g_cpu.R[13] = 0x03007F00u;
    g_cpu.R[14] = ret;
    g_cpu.R[15] = kEntry;
    g_cpu.cpsr = 0x1Fu;
    runtime_call_push_return(ret);
    const bool ran = selfheal::self_heal_dispatch(kEntry, false);
    runtime_set_mod_function_entry(nullptr);
    runtime_call_stack_clear();
    return ran;
  }
  std::vector<uint64_t> stats() {
    std::vector<uint64_t> v(4);
    selfheal::self_heal_stats(&v[0], &v[1], &v[2], &v[3]);
    return v;
  }

  ScopedSwitch on_{"VELMORANT_SELFHEAL_TOVREKILE", std::nullopt};
  ScopedSwitch cache_{"VELMORANT_HEAL_CACHE", std::nullopt};
  ScopedSwitch backend_{"VELMORANT_HEAL_BACKEND", "gcc"};
  ScopedSwitch ram_{"VELMORANT_RAM_OVERLAY_HEAL", std::nullopt};
  std::vector<uint8_t> program_;
  std::unique_ptr<gba::GbaBus> bus_;
};

// Native functions that call and branch to one another through their sites'
// links, session after session in one process (the objects stay loaded, and
// so do the links in them): every call is counted as its dispatch counts it,
// a mod's check of function entries sees each entry, and a later session's
// functions are the ones that run and are counted: its callee adds 2 where
// the first one's added 1, a function of another object, while the caller's
// object (the same bytes, so the same module) keeps its links.
TEST_F(NativeLinks, CallsAndBranchesRunAsTheirDispatchWould) {
  ScopedSwitch sync("VELMORANT_SYNC_OVERLAY_HEAL", "1");
  constexpr uint32_t kBranch = 0x08000018u, kCallee = 0x08000080u, kReturn = 0x08000100u;
  constexpr uint32_t kLong = 25;  // too long to be copied into its caller's object
  // A: push {lr}; bl C; pop {lr}; subs r0, r0, #1; bne B; bx lr.
  // B: 24 times mov r0, r0 (a routine of its own, too long to be taken
  // into A as code placed out of line); add r3, r3, #1; b A.
  // C: kLong times add r2, r2, #1 (#2 in the second session); bx lr.
  std::vector<uint32_t> words{0xE52DE004u, 0xEB00001Du, 0xE49DE004u, 0xE2500001u, 0x1A000000u, 0xE12FFF1Eu};
  for (int i = 0; i < 24; ++i) words.push_back(0xE1A00000u);
  words.insert(words.end(), {0xE2833001u, 0xEAFFFFDFu});
  const size_t callee_at = words.size();
  for (uint32_t i = 0; i < kLong; ++i) words.push_back(0xE2822001u);
  words.push_back(0xE12FFF1Eu);
  const auto load_step = [&](uint32_t step) {
    for (uint32_t i = 0; i < kLong; ++i) words[callee_at + i] = 0xE2822000u | step;
    load(words);
  };
  load_step(1);

  static uint32_t mod_entries;
  constexpr uint32_t kPasses = 1000;
  // Two runs in the first session, the second with a mod; one in the next.
  for (const int run : {0, 1, 2}) {
    SCOPED_TRACE(run);
    if (run == 2) {
      selfheal::self_heal_shutdown();
      load_step(2);
    }
    if (run != 1) start("linked", run == 2);
    for (uint32_t pc : {kEntry, kBranch, kCallee})
      ASSERT_TRUE(selfheal::self_heal_request(pc, false)) << std::hex << pc;
    mod_entries = 0;
    if (run == 1)
      runtime_set_mod_function_entry([](uint32_t pc, bool, RuntimeCpuState*) {
        mod_entries += pc == kBranch;
        return 0;
      });
    ASSERT_TRUE(run_from_entry(kPasses, kReturn));
    EXPECT_EQ(g_cpu.R[15], kReturn);
    EXPECT_EQ(g_cpu.R[0], 0u);
    EXPECT_EQ(g_cpu.R[2], kPasses * kLong * (run == 2 ? 2u : 1u)) << "every call ran this session's callee";
    EXPECT_EQ(g_cpu.R[3], kPasses - 1);
    // The session's runs so far: the counts add up over them.
    const uint64_t runs = run == 1 ? 2 : 1;
    uint64_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(selfheal::self_heal_query(kEntry, false, &a));
    ASSERT_TRUE(selfheal::self_heal_query(kBranch, false, &b));
    ASSERT_TRUE(selfheal::self_heal_query(kCallee, false, &c));
    EXPECT_EQ(a, runs * kPasses) << "entered once from outside, then from B each pass";
    EXPECT_EQ(b, runs * (kPasses - 1));
    EXPECT_EQ(c, runs * kPasses);
    EXPECT_EQ(stats()[1], a + b + c) << "the session's count holds every one";
    if (run == 1) {
      EXPECT_EQ(mod_entries, kPasses - 1) << "the mod's check saw every entry of B";
    }
  }
}

// A stretch the function jumps to that only jumps back into it (code placed
// out of line) is part of the function's object: the jumps there and back
// stay inside it, also where one such stretch jumps on to another or calls
// a routine. While a mod checks function entries the jumps take the
// dispatch's way, through the stretch's own function, whose entry the mod
// sees.
TEST_F(NativeLinks, OutOfLineStretchRunsInsideItsFunction) {
  ScopedSwitch sync("VELMORANT_SYNC_OVERLAY_HEAL", "1");
  constexpr uint32_t kReturn = 0x08000100u, kPasses = 500;
  // M: add r2, r2, #1; subs r0, r0, #1; bne S; bx lr; S at 0x20.
  const std::vector<uint32_t> m{0xE2822001u, 0xE2500001u, 0x1A000004u, 0xE12FFF1Eu, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    std::vector<uint32_t> entries;  // of the stretch (the first) and the rest, each healed
    uint32_t r1;                    // what r1 counts
  };
  const auto with_m = [&](std::vector<uint32_t> stretch) {
    stretch.insert(stretch.begin(), m.begin(), m.end());
    return stretch;
  };
  const Case cases[] = {
      // S: add r3, r3, #1; b M + 4.
      {"back", with_m({0xE2833001u, 0xEAFFFFF6u}), {0x08000020u}, 0},
      // M's bne to S right after its bx lr (the two touch).
      {"right after", {0xE2822001u, 0xE2500001u, 0x1A000000u, 0xE12FFF1Eu, 0xE2833001u, 0xEAFFFFFAu}, {0x08000010u}, 0},
      // S: add r3, r3, #1; b T.  T (at 0x30): add r1, r1, #1; b M + 4.
      {"on to another",
       with_m({0xE2833001u, 0xEA000001u, 0, 0, 0xE2811001u, 0xEAFFFFF2u}),
       {0x08000020u, 0x08000030u},
       kPasses - 1},
      // S: add r3, r3, #1; push {lr}; bl L; pop {lr}; b M + 4.  L (at 0x38):
      // add r1, r1, #1; bx lr.
      {"calling",
       with_m({0xE2833001u, 0xE52DE004u, 0xEB000002u, 0xE49DE004u, 0xEAFFFFF3u, 0, 0xE2811001u, 0xE12FFF1Eu}),
       {0x08000020u, 0x08000038u},
       kPasses - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.words);
    static uint32_t stretch;
    stretch = c.entries.front();
    start(std::string("stretch-") + std::to_string(&c - cases), false);
    ASSERT_TRUE(selfheal::self_heal_request(kEntry, false));
    for (uint32_t pc : c.entries) ASSERT_TRUE(selfheal::self_heal_request(pc, false)) << std::hex << pc;

    static uint32_t mod_entries;
    for (const bool mod : {false, true}) {
      SCOPED_TRACE(mod ? "with a mod" : "no mod");
      mod_entries = 0;
      if (mod)
        runtime_set_mod_function_entry([](uint32_t pc, bool, RuntimeCpuState*) {
          mod_entries += pc == stretch;
          return 0;
        });
      uint64_t before = 0, stretch_before = 0;
      ASSERT_TRUE(selfheal::self_heal_query(kEntry, false, &before));
      ASSERT_TRUE(selfheal::self_heal_query(stretch, false, &stretch_before));
      g_cpu.R[1] = 0;
      ASSERT_TRUE(run_from_entry(kPasses, kReturn));
      EXPECT_EQ(g_cpu.R[15], kReturn);
      EXPECT_EQ(g_cpu.R[0], 0u);
      EXPECT_EQ(g_cpu.R[1], c.r1);
      EXPECT_EQ(g_cpu.R[2], 1u);
      EXPECT_EQ(g_cpu.R[3], kPasses - 1);
      uint64_t calls = 0, stretch_calls = 0;
      ASSERT_TRUE(selfheal::self_heal_query(kEntry, false, &calls));
      ASSERT_TRUE(selfheal::self_heal_query(stretch, false, &stretch_calls));
      if (!mod) {
        EXPECT_EQ(calls - before, 1u) << "entered once, every pass inside it";
        EXPECT_EQ(stretch_calls - stretch_before, 0u);
      } else {
        EXPECT_EQ(calls - before, kPasses) << "entered, then resumed after each pass through the stretch";
        EXPECT_EQ(stretch_calls - stretch_before, kPasses - 1);
        EXPECT_EQ(mod_entries, kPasses - 1);
      }
    }
    selfheal::self_heal_shutdown();
  }
}

// The prefetch buffer's chain across native code holds only while nothing
// else touched the buffer: every table call that may (its timings, the bus,
// the slow tick and the poll, a status write, an idle loop's skip) and the
// runtime's entry into native code break it; a call that touches nothing of
// it (a multiply's cycles, a return address pushed) leaves it.
const GbaOverlayCallbacks* g_table_seen = nullptr;
const void* g_chain_at_entry = nullptr;
void entered() { g_chain_at_entry = g_table_seen->buffer_chain->last; }

TEST_F(NativeLinks, TableCallsThatMayTouchTheBufferBreakItsChain) {
  load({0xEAFFFFFEu});  // b .
  const GbaOverlayCallbacks* t = selfheal::overlay_callbacks();
  g_table_seen = t;
  static const int kSite = 0;
  g_runtime_waits.prefetch_enabled = 1;
  g_cpu.cpsr = 0x1Fu;
  struct Case {
    const char* call;
    void (*run)(const GbaOverlayCallbacks*);
    bool breaks;
  };
  const Case cases[] = {
      {"opcode fetch", [](const GbaOverlayCallbacks* t) { t->runtime_buffer_opcode(kEntry, 0); }, true},
      {"opcode fetch at", [](const GbaOverlayCallbacks* t) { t->runtime_buffer_opcode_at(*t->clock, kEntry, 0); },
       true},
      {"data access", [](const GbaOverlayCallbacks* t) { t->runtime_buffer_data_access(kEntry + 0x40u, 2); }, true},
      {"data access at",
       [](const GbaOverlayCallbacks* t) { t->runtime_buffer_data_access_at(*t->clock, kEntry + 0x40u, 2); }, true},
      {"refill", [](const GbaOverlayCallbacks* t) { t->runtime_buffer_refill(kEntry, 0, 8); }, true},
      {"refill at", [](const GbaOverlayCallbacks* t) { t->runtime_buffer_refill_at(*t->clock, kEntry, 0, 8); }, true},
      {"exception return's refill", [](const GbaOverlayCallbacks* t) { t->runtime_exception_return_refill(kEntry); },
       true},
      {"idle loop", [](const GbaOverlayCallbacks* t) { t->runtime_idle_backedge(kEntry); }, true},
      {"cartridge read", [](const GbaOverlayCallbacks* t) { t->bus_read_u16(kEntry); }, true},
      {"RAM write", [](const GbaOverlayCallbacks* t) { t->bus_write_u32(0x02000000u, 1u); }, true},
      {"slow tick", [](const GbaOverlayCallbacks* t) { t->runtime_tick(4); }, true},
      {"poll", [](const GbaOverlayCallbacks* t) { t->runtime_should_yield(); }, true},
      {"status write", [](const GbaOverlayCallbacks* t) { t->runtime_msr_cpsr(0x1Fu, 0xFu); }, true},
      {"multiply cycles", [](const GbaOverlayCallbacks* t) { t->runtime_mul_cycles(3u, 0, 1u); }, false},
      {"return pushed", [](const GbaOverlayCallbacks* t) { t->runtime_call_push_return(kEntry); }, false},
  };
  for (const Case& c : cases) {
    t->buffer_chain->last = &kSite;
    c.run(t);
    EXPECT_EQ(t->buffer_chain->last == nullptr, c.breaks) << c.call;
  }
  runtime_call_stack_clear();
  t->buffer_chain->last = &kSite;
  selfheal::run_native(entered);
  EXPECT_EQ(g_chain_at_entry, nullptr) << "entered from the runtime";
}

}  // namespace
