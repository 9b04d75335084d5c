// A straight run of register-only instructions emitted with batched ticks:
// one tick for the whole run when no event can fall due inside it, one per
// instruction otherwise, and the same registers, flags and cycles either way
// as the run emitted instruction by instruction, with the prefetch buffer on
// and off.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "armv4t/arm_codegen.h"
#include "machine/wait_states.h"
#include "overlay_host.h"
#include "runtime/cpu_state.h"
#include "runtime/memory_interface.h"

#define OVERLAY_RUNTIME_ARM_HOST
#include "runtime/include/overlay_runtime_arm.h"

namespace {

using namespace codegen_test;

// mov r0, #1; add r0, r0, #2; eor r1, r0, r0, lsl #3; subs r2, r1, #26;
// addne r3, r2, r1; ldr r4, [r7]; str r3, [r7, #4]; mul r5, r3, r1
constexpr uint32_t kWords[] = {0xE3A00001u, 0xE2800002u, 0xE0201180u, 0xE251201Au,
                               0x10823001u, 0xE5974000u, 0xE5873004u, 0xE0050193u};
constexpr uint32_t kBase = 0x08000000u;

// A loop: subs r0, r0, #1; add r1, r1, r0; str r1, [r7]; bne to the subs
// (the store keeps it from being an idle loop, whose back-edges the runtime
// sees one by one).
constexpr uint32_t kLoopWords[] = {0xE2500001u, 0xE0811000u, 0xE5871000u, 0x1AFFFFFBu};

// A loop that walks cartridge memory: ldr r2, [r6], #4; add r1, r1, r2;
// str r1, [r7]; subs r0, r0, #1; bne to the load.
constexpr uint32_t kWalkWords[] = {0xE4962004u, 0xE0811002u, 0xE5871000u, 0xE2500001u, 0x1AFFFFFAu};
// The same walk after a load of another address (ldr r3, [r7]; ldr r2, [r6],
// #4; ...): the load that leaves its window follows another access.
constexpr uint32_t kAfterLoadWords[] = {0xE5973000u, 0xE4962004u, 0xE0811002u, 0xE2500001u, 0x1AFFFFFAu};

// Loops whose flags the batched form keeps as the operands of the last
// subtraction (or addition) that set C and V, and one that mixes the two.
// Each reads C and V before its first flag setting, so the flags it starts
// with count too.
// subloop: addcs r4, #1; addvs r5, #1; subs r1, r1, r3; ands r6, r1, #0xFF;
//          addeq r6, #2; subs r0, r0, #1; bne
// addloop: addcs r4, #1; addvs r5, #1; adds r1, r1, r3; addmi r6, #1;
//          adds r0, r0, #1; bne
// mixloop: addcs r4, #1; addvs r5, #1; adds r1, r1, r3; cmp r1, r3;
//          addhi r6, #1; subs r0, r0, #1; bne
constexpr uint32_t kSubLoopWords[] = {0x22844001u, 0x62855001u, 0xE0511003u, 0xE21160FFu,
                                      0x02866002u, 0xE2500001u, 0x1AFFFFF8u};
constexpr uint32_t kAddLoopWords[] = {0x22844001u, 0x62855001u, 0xE0911003u, 0x42866001u, 0xE2900001u, 0x1AFFFFF9u};
constexpr uint32_t kMixLoopWords[] = {0x22844001u, 0x62855001u, 0xE0911003u, 0xE1510003u,
                                      0x82866001u, 0xE2500001u, 0x1AFFFFF8u};

// Loads and stores of one address in a pass.
// rmw: ldr r1, [r7, r2]; add r1, r1, r0; str r1, [r7, r2]; add r2, r2, #4;
//      and r2, r2, #0x1C; subs r0, r0, #1; bne
// moved: ldr r1, [r7, #4]; add r1, r1, r0; add r7, r7, #4; str r1, [r7, #4]
//      (the base moved: another address); sub r7, r7, #4; ldrb r3, [r7, #4];
//      strb r3, [r7, #4]; strh r0, [r7, #4]; subs r0, r0, #1; bne
constexpr uint32_t kRmwWords[] = {0xE7971002u, 0xE0811000u, 0xE7871002u, 0xE2822004u,
                                  0xE202201Cu, 0xE2500001u, 0x1AFFFFF8u};
constexpr uint32_t kMovedWords[] = {0xE5971004u, 0xE0811000u, 0xE2877004u, 0xE5871004u, 0xE2477004u,
                                    0xE5D73004u, 0xE5C73004u, 0xE1C700B4u, 0xE2500001u, 0x1AFFFFF5u};
// indexed: ldr r1, [r7, r2, lsl #2]; add r3, r3, r1; str r3, [r7, r2, lsl #2];
//      subs r0, r0, #1; bne (r2, never written, need not be aligned itself)
constexpr uint32_t kIndexedWords[] = {0xE7971102u, 0xE0833001u, 0xE7873102u, 0xE2500001u, 0x1AFFFFFAu};

// Block transfers: ldmia r6!, {r1-r3}; add r4, r4, r1; stmia r7!, {r1-r3};
//      stmdb r13!, {r4, r5}; ldmia r13!, {r4, r5}; subs r0, r0, #1; bne
constexpr uint32_t kBlockWords[] = {0xE8B6000Eu, 0xE0844001u, 0xE8A7000Eu, 0xE92D0030u,
                                    0xE8BD0030u, 0xE2500001u, 0x1AFFFFF8u};

// Nested loops, each loop's runs going on in the next without leaving:
// add r4, r4, #1; mov r3, #5; (inner) add r1, r1, r3; subs r3, r3, #1;
// bne inner; subs r0, r0, #1; bne to the start; str r1, [r7].
constexpr uint32_t kNestedWords[] = {0xE2844001u, 0xE3A03005u, 0xE0811003u, 0xE2533001u,
                                     0x1AFFFFFCu, 0xE2500001u, 0x1AFFFFF8u, 0xE5871000u};

// The batched texts, by function name.
std::map<std::string, std::string>& batched_texts() {
  static std::map<std::string, std::string> texts;
  return texts;
}

// `words` at kBase emitted one by one as `<name>_single`, batched as
// `<name>_batched` (as for a game with the prefetch buffer off when it was
// compiled) and as `<name>_buffered` (with it on: the runs' copy timed by
// the buffer alone).
std::string functions(const std::string& name, const uint32_t* words, size_t count) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(words[i] >> (8 * b)));
  armv4t::EmitterFunction f;
  f.entry = kBase;
  f.end = kBase + uint32_t(4 * count);
  std::string s;
  std::string& texts = batched_texts()[name];
  texts.clear();
  for (const char* form : {"_single", "_batched", "_buffered"}) {
    const bool batch = form != std::string("_single");
    armv4t::EmitOptions options;
    options.batch_ticks = batch;
    options.buffered_runs = form == std::string("_buffered");
    const std::string body = armv4t::emit_function(f, {bytes.data(), uint32_t(bytes.size()), kBase}, options);
    if (batch) {
      EXPECT_NE(body.find("overlay_batch_ready"), std::string::npos) << body;
    }
    if (batch && !options.buffered_runs && name != "run") {
      EXPECT_NE(body.find("goto T_"), std::string::npos) << "goes round inside\n" << body;
    }
    if (batch) texts += body;
    s += "OVL_EXPORT void " + name + form + "(void) {\n" + body + "}\n";
  }
  return s;
}

// The batched form a game's compile gives for the prefetch buffer as the
// test's wait states have it.
std::string batched_form(const std::string& name) {
  return name + (g_runtime_waits.prefetch_enabled ? "_buffered" : "_batched");
}

std::string source() {
  return overlay_source_head() + functions("run", kWords, std::size(kWords)) +
         functions("loop", kLoopWords, std::size(kLoopWords)) + functions("walk", kWalkWords, std::size(kWalkWords)) +
         functions("afterload", kAfterLoadWords, std::size(kAfterLoadWords)) +
         functions("subloop", kSubLoopWords, std::size(kSubLoopWords)) +
         functions("addloop", kAddLoopWords, std::size(kAddLoopWords)) +
         functions("mixloop", kMixLoopWords, std::size(kMixLoopWords)) +
         functions("rmw", kRmwWords, std::size(kRmwWords)) + functions("moved", kMovedWords, std::size(kMovedWords)) +
         functions("indexed", kIndexedWords, std::size(kIndexedWords)) +
         functions("blocks", kBlockWords, std::size(kBlockWords)) +
         functions("nested", kNestedWords, std::size(kNestedWords)) +
         // The overlay's multiply cycles, to hold against the runtime's.
         "OVL_EXPORT uint32_t probe_mul_cycles(uint32_t m, int s, uint32_t e) { return overlay_mul_cycles(m, s, e); "
         "}\n"
         // The buffer's fetches and refills a buffered run decides in place.
         "OVL_EXPORT uint32_t probe_run_fetch(uint64_t now, uint32_t at, uint32_t form) {\n"
         "  return overlay_run_fetch(now, at, form);\n}\n"
         "OVL_EXPORT uint32_t probe_run_refill(uint64_t now, uint32_t target, uint32_t thumb, uint32_t owed) {\n"
         "  return overlay_run_refill(now, target, thumb, owed);\n}\n"
         // A run's sites one after another, as a buffered run takes them:
         // three Thumb opcode fetches `gaps` cycles apart (a cartridge data
         // access after the second where `load` is set) and the refill of a
         // branch to `target` (`thumb` 2: an exception return's, in the state
         // the saved status restores), its cycles at each, then the run's way
         // out.
         "OVL_EXPORT void probe_run_chain(uint64_t start, const uint32_t* gaps, uint32_t load, uint32_t target,\n"
         "                                uint32_t thumb, uint32_t owed, uint32_t* costs) {\n"
         "  const uint64_t _run_clock = start;\n  uint64_t _owed = 0u;\n  uint32_t _lead = 0u, c = 0u;\n"
         "  OVERLAY_RUN_MEMO_LOCALS();\n"
         "  costs[0] = OVERLAY_RUN_FETCH(0x08000100u, 0u);\n  _owed += gaps[0];\n"
         "  costs[1] = OVERLAY_RUN_FETCH(0x08000102u, 2u);\n"
         "  if (load) { c = 0u; OVERLAY_RUN_DATA(c, 0x08001000u, 2u); costs[4] = c; }\n  _owed += gaps[1];\n"
         "  costs[2] = OVERLAY_RUN_FETCH(0x08000104u, 0u);\n  _owed += gaps[2];\n"
         "  c = owed;\n  OVERLAY_RUN_REFILL(c, target, thumb);\n  costs[3] = c - owed;\n"
         "  overlay_batch_tick(0u);\n}\n"
         // The same sites where each knows the site before it (their memos in
         // the run's array, taken on their link to the memo before them):
         // the first two a constant's cycles and the first's cost apart.
         "OVL_EXPORT void probe_run_linked(uint64_t start, const uint32_t* gaps, uint32_t load, uint32_t target,\n"
         "                                  uint32_t thumb, uint32_t owed, uint32_t* costs) {\n"
         "  const uint64_t _run_clock = start;\n  uint64_t _owed = 0u;\n  uint32_t _lead = 0u, c = 0u;\n"
         "  OVERLAY_RUN_MEMO_LOCALS();\n  OVERLAY_RUN_LINKED_MEMOS(3);\n"
         "  costs[0] = OVERLAY_RUN_FETCH_IN(0x08000100u, 0u, 0, 1, 1, -1);\n  _owed += costs[0] + 1u;\n"
         "  costs[1] = OVERLAY_RUN_FETCH_IN(0x08000102u, 2u, 1, 0, 2, -1);\n"
         "  if (load) { c = 0u; OVERLAY_RUN_DATA(c, 0x08001000u, 2u); costs[4] = c; }\n  _owed += gaps[1];\n"
         "  costs[2] = OVERLAY_RUN_FETCH_IN(0x08000104u, 0u, 2, 2, -1, -1);\n  _owed += gaps[2];\n"
         "  c = owed;\n  OVERLAY_RUN_REFILL(c, target, thumb);\n  costs[3] = c - owed;\n"
         "  overlay_batch_tick(0u);\n}\n"
         // The same sites across two runs and the one-by-one code between
         // and after them, as a function's runs and its calls take them: the
         // first fetch in a run, the second one by one (with the data access
         // after it), the third and a Thumb branch's refill in another run,
         // then one of the start's kind one by one back to the first.
         "OVL_EXPORT void probe_cross_chain(uint64_t start, const uint32_t* gaps, uint32_t load, uint32_t target,\n"
         "                                  uint32_t thumb, uint32_t owed, uint32_t* costs) {\n"
         "  *g_ovl->clock = start;\n"
         "  {\n    const uint64_t _run_clock = *g_ovl->clock;\n    uint64_t _owed = 0u;\n    uint32_t _lead = 0u;\n"
         "    OVERLAY_RUN_MEMO_LOCALS();\n"
         "    costs[0] = OVERLAY_RUN_FETCH(0x08000100u, 0u);\n    _owed += gaps[0];\n"
         "    overlay_batch_tick(_owed);\n  }\n"
         "  {\n    uint32_t c = 0u;\n    OVERLAY_BUFFER_OPCODE(c, 0u, 0x08000102u, 2u);\n    costs[1] = c;\n"
         "    if (load) { uint32_t d = 0u; OVERLAY_BUFFER_DATA(d, 0x08001000u, 2u); costs[4] = d; }\n"
         "    *g_ovl->clock += gaps[1];\n  }\n"
         "  {\n    const uint64_t _run_clock = *g_ovl->clock;\n    uint64_t _owed = 0u;\n    uint32_t _lead = 0u, c;\n"
         "    OVERLAY_RUN_MEMO_LOCALS();\n"
         "    costs[2] = OVERLAY_RUN_FETCH(0x08000104u, 0u);\n    _owed += gaps[2];\n"
         "    c = owed;\n    OVERLAY_RUN_REFILL(c, target, 1u);\n    costs[3] = c - owed;\n"
         "    overlay_batch_tick(_owed);\n  }\n"
         "  {\n    uint32_t c = owed;\n    OVERLAY_BUFFER_REFILL(c, 0x08000100u, thumb);\n    costs[5] = c - owed;\n  "
         "}\n"
         "}\n";
}

size_t count_in(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

struct Outcome {
  RuntimeCpuState cpu;
  uint64_t clock = 0;       // moved directly by the overlay (the clock less the slow ticks)
  uint64_t slow_ticks = 0;  // charged through the table's tick
  std::vector<uint32_t> polled;
  std::vector<MemoryWrite> writes;  // through the table's bus functions
};

constexpr uint32_t kData = 0x03000100u;

// A batched run's outcome against the program's run one by one with the
// same next event (`single`) and its run with none due (`reference`): the
// same registers, the clock moved directly as far, the same cycles the slow
// way, and all of them the reference's.
void expect_same_run(const Outcome& batched, const Outcome& single, const Outcome& reference) {
  EXPECT_EQ(std::memcmp(&batched.cpu, &reference.cpu, sizeof batched.cpu), 0);
  EXPECT_EQ(batched.clock, single.clock) << "the clock moved directly as far";
  EXPECT_EQ(batched.slow_ticks, single.slow_ticks) << "the same cycles went the slow way";
  EXPECT_EQ(batched.clock + batched.slow_ticks, reference.clock);
}

// Runs `body` under several wait states, the prefetch buffer on in some and
// off in others.
void for_wait_states(const std::function<void()>& body) {
  uint32_t prefetch_states = 0;
  for (uint32_t seed : {3u, 4u, 5u, 6u}) {
    set_test_waits(seed);
    prefetch_states |= 1u << g_runtime_waits.prefetch_enabled;
    SCOPED_TRACE("seed " + std::to_string(seed) +
                 (g_runtime_waits.prefetch_enabled ? ", prefetch on" : ", prefetch off"));
    body();
  }
  EXPECT_EQ(prefetch_states, 3u) << "the seeds cover the buffer on and off";
}

// One shared object of both forms of both programs per compiler, on the
// test host's table; `plain` serves internal work RAM from `iwram` in place.
class BatchTicks : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    compiler_ = GetParam();
    if (!compiler_available(compiler_)) GTEST_SKIP() << compiler_ << " is not installed";
    // One folder a test: ctest runs the cases of a compiler side by side.
    const std::string dir = std::string(VELMORANT_TEST_OUTPUT_DIR) + "/codegen-batch-" + compiler_ + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(library_.build(compiler_, dir, source(), error)) << error;
    table_ = const_cast<GbaOverlayCallbacks*>(static_cast<const GbaOverlayCallbacks*>(host_callbacks(memory_, log_)));
    ASSERT_TRUE(library_.init(table_));
    bus_only_ = table_->memory;
    areas_[3] = {iwram_, 0x7FFFu, 0u, 0x8000u};
  }

  // Runs `name` with the poll never armed (the test host's poll would stop a
  // loop at its second pass) and ticks that only move the clock, memory in
  // place from `map`, the registers set by `setup`: what it did and the
  // activity it counted.
  std::pair<Outcome, uint64_t> run_loop(const char* name, int64_t next_event, const OverlayMemoryMap* map,
                                        const std::function<void(RuntimeCpuState&)>& setup) {
    memory_.reset();
    log_ = HostLog{};
    activity_ = 0;
    g_cpu = RuntimeCpuState{};
    setup(g_cpu);
    g_cpu.R[15] = kBase;
    g_cpu.cpsr = (g_cpu.cpsr & 0xF0000000u) | 0x1Fu;  // the flags `setup` chose
    *table_->poll_armed = 0;
    *table_->tick_direct = 1;
    *table_->next_event = next_event;
    *table_->clock = 0;
    g_runtime_waits.buffer.reset();
    host_enter();
    table_->memory = map;
    memory_map_changed();
    library_.function(name)();
    table_->memory = bus_only_;
    memory_map_changed();
    return {Outcome{g_cpu, *table_->clock - log_.cycles, log_.cycles, {}, memory_.log}, activity_};
  }

  // run_loop of a loop program over plain memory: `passes` in R0, its data
  // at kData in R7.
  std::pair<Outcome, uint64_t> counted_loop(const char* name, int64_t next_event, uint32_t passes) {
    return run_loop(name, next_event, &plain_, [passes](RuntimeCpuState& cpu) {
      cpu.R[0] = passes;
      cpu.R[7] = kData;
    });
  }

  std::string compiler_;
  OverlayLibrary library_;
  FakeBus memory_{shared_memory_options()};
  HostLog log_;
  GbaOverlayCallbacks* table_ = nullptr;
  const OverlayMemoryMap* bus_only_ = nullptr;
  uint8_t iwram_[0x8000] = {};
  uint8_t iwram2_[0x8000] = {};
  OverlayMemoryArea areas_[16] = {};
  uint64_t activity_ = 0;
  const OverlayMemoryMap plain_ = {areas_, areas_, areas_, &activity_, {}};
};

TEST_P(BatchTicks, OneTickWhenNothingFallsDueElseOnePerInstruction) {
  // Wait states with the prefetch buffer on and with it off.
  std::vector<uint32_t> seeds;
  for (uint32_t seed = 0; seeds.size() < 2 && seed < 64; ++seed) {
    set_test_waits(seed);
    if (g_runtime_waits.prefetch_enabled == seeds.size()) seeds.push_back(seed);
  }
  ASSERT_EQ(seeds.size(), 2u);
  for (uint32_t seed : seeds) {
    SCOPED_TRACE(seed);
    set_test_waits(seed);
    const bool in_place_memory = compiler_ == "g++";
    // Internal work RAM in place, holding what the test memory holds there.
    for (uint32_t i = 0; i < sizeof iwram_; ++i) iwram_[i] = memory_.read_u8(0x03000000u + i);

    auto run = [&](const char* name, uint32_t armed, uint32_t direct, int64_t next_event, const OverlayMemoryMap* map,
                   std::function<void()> on_tick = {}) {
      memory_.reset();
      log_ = HostLog{};
      log_.on_tick = std::move(on_tick);
      table_->memory = map;
      memory_map_changed();
      g_cpu = RuntimeCpuState{};
      g_cpu.R[7] = kData;
      g_cpu.R[15] = kBase;
      g_cpu.cpsr = 0x1Fu;
      *table_->poll_armed = armed;
      *table_->tick_direct = direct;
      *table_->next_event = next_event;
      *table_->clock = 0;
      g_runtime_waits.buffer.reset();
      host_enter();
      library_.function(name)();
      table_->memory = bus_only_;
      memory_map_changed();
      return Outcome{g_cpu, *table_->clock - log_.cycles, log_.cycles, log_.polled, memory_.log};
    };

    const Outcome reference = run("run_single", 1, 0, 0, bus_only_);
    const uint64_t total = reference.slow_ticks;
    ASSERT_GT(total, 0u);
    EXPECT_EQ(reference.cpu.R[3], 28u) << "the conditional add ran";
    ASSERT_EQ(reference.writes.size(), 1u);

    struct Row {
      const char* what;
      uint32_t armed, direct;
      int64_t next_event;
      bool in_place;
    };
    for (const Row& r : {Row{"nothing due, memory in place: one tick", 0, 1, 1 << 20, true},
                         Row{"nothing due, memory through the bus", 0, 1, 1 << 20, false},
                         Row{"an event inside the run", 0, 1, 5, true}, Row{"the poll armed", 1, 1, 1 << 20, true},
                         Row{"ticks that do more than move the clock", 0, 0, 1 << 20, true}}) {
      const Outcome o =
          run(batched_form("run").c_str(), r.armed, r.direct, r.next_event, r.in_place ? &plain_ : bus_only_);
      EXPECT_EQ(std::memcmp(&o.cpu, &reference.cpu, sizeof o.cpu), 0) << r.what;
      EXPECT_EQ(o.clock + o.slow_ticks, total) << r.what;
      // tcc's overlays take plain memory in place only in the batched form;
      // one by one they take every access through the table's functions.
      const bool batched_throughout = !r.armed && r.direct && r.next_event == (1 << 20);
      EXPECT_EQ(o.writes.empty(), r.in_place && (in_place_memory || batched_throughout)) << r.what;
      if (r.next_event == (1 << 20) && r.direct) {
        EXPECT_EQ(o.slow_ticks, 0u) << r.what;
        EXPECT_EQ(*table_->next_event, (1 << 20) - int64_t(total)) << r.what;
      }
      if (r.armed) {
        EXPECT_EQ(o.polled, reference.polled) << r.what << ": every instruction polls";
      }
      if (r.next_event == 5) {
        EXPECT_GT(o.slow_ticks, 0u) << r.what << ": the event's tick took the slow way";
      }
    }
    uint32_t stored;
    std::memcpy(&stored, iwram_ + 0x104, 4);
    EXPECT_EQ(stored, 28u) << "the store went in place";

    // An event whose tick makes the cartridge slower: the instructions after
    // it take the new wait states, batched or one by one.
    const auto slower_after = [&](int64_t event) {
      return [this, event, done = false]() mutable {
        if (done || int64_t(*table_->clock) < event) return;
        done = true;
        g_runtime_waits.n32[8] += 2;
        g_runtime_waits.s32[8] += 2;
        // The buffer fetches halfwords.
        g_runtime_waits.n16[8] += 2;
        g_runtime_waits.s16[8] += 2;
      };
    };
    const Outcome slower = run("run_single", 1, 0, 0, bus_only_, slower_after(5));
    set_test_waits(seed);
    EXPECT_GT(slower.slow_ticks, total);
    const Outcome o = run(batched_form("run").c_str(), 0, 1, 5, &plain_, slower_after(5));
    set_test_waits(seed);
    EXPECT_EQ(std::memcmp(&o.cpu, &slower.cpu, sizeof o.cpu), 0);
    EXPECT_EQ(o.clock + o.slow_ticks, slower.slow_ticks) << "the wait states after the event's tick";
  }
}

// The loop goes round inside its batched form while nothing falls due (with
// no check between its instructions while a whole pass fits before the next
// event and the prefetch buffer is off), and from the event's instruction on
// one by one: the same registers, cycles and activity as the loop run
// instruction by instruction, with the buffer on and off.
TEST_P(BatchTicks, LoopGoesRoundInsideTheBatchedForm) {
  for_wait_states([&] {
    auto run = [&](const char* name, int64_t next_event) { return counted_loop(name, next_event, 1000); };
    const auto [reference, reference_activity] = run("loop_single", 1 << 30);
    EXPECT_EQ(reference.cpu.R[1], 999u * 1000u / 2u);
    for (const int64_t next_event : {int64_t(1) << 30, int64_t(2500), int64_t(777), int64_t(1)}) {
      SCOPED_TRACE(next_event);
      const auto [single, single_activity] = run("loop_single", next_event);
      const auto [batched, batched_activity] = run(batched_form("loop").c_str(), next_event);
      expect_same_run(batched, single, reference);
      // The test host's bus functions count nothing: a store counts as
      // activity where it goes in place (tcc's overlays take them in place
      // only in the batched form).
      EXPECT_EQ(batched_activity + batched.writes.size(), single_activity + single.writes.size())
          << "every store counted as activity";
    }
  });
}

// A run that falls into a loop's run, and one whose branch goes back to
// another run's start, go on in that run at once (with the cycles owed and
// the bound they had) where nothing falls due before the next event: the
// same registers and cycles as one by one, and the same cycles the slow way.
TEST_P(BatchTicks, RunsGoOnInTheNextRunWithoutLeaving) {
  const std::string& text = batched_texts()["nested"];
  EXPECT_NE(text.find("goto J_08000008;"), std::string::npos) << "into the inner loop\n" << text;
  EXPECT_NE(text.find("goto J_08000000;"), std::string::npos) << "back to the outer loop's start\n" << text;
  EXPECT_NE(text.find("goto JP_08000008;"), std::string::npos) << "the copy for the buffer on too\n" << text;
  EXPECT_NE(text.find("goto JP_08000000;"), std::string::npos) << text;
  for_wait_states([&] {
    auto run = [&](const char* name, int64_t next_event) { return counted_loop(name, next_event, 100); };
    const auto [reference, reference_activity] = run("nested_single", 1 << 30);
    EXPECT_EQ(reference.cpu.R[1], 1500u);
    EXPECT_EQ(reference.cpu.R[4], 100u);
    for (const int64_t next_event : {int64_t(1) << 30, int64_t(3001), int64_t(250), int64_t(17), int64_t(1)}) {
      SCOPED_TRACE(next_event);
      const auto [single, single_activity] = run("nested_single", next_event);
      // Also the object built while the buffer was off, run with it on (a
      // game that turns it on later): its runs' copy for the buffer goes on
      // in that copy's runs alone.
      for (const std::string& form : {batched_form("nested"), std::string("nested_batched")}) {
        SCOPED_TRACE(form);
        const auto [batched, batched_activity] = run(form.c_str(), next_event);
        expect_same_run(batched, single, reference);
      }
    }
  });
}

// Loads that walk through cartridge memory in place, across the header's
// device window (whose loads count as activity) and out of the mapped part,
// and past the end of work RAM (mapped here without mirrors): each load's window
// moves, and the loads past the mapped part take the bus. The same
// registers, cycles and activity as one by one, whether the load is the
// pass's first access or follows another load (a pass that leaves at the
// walking load then has the other's prefetch correction behind it, and in
// work RAM its own after it).
TEST_P(BatchTicks, LoadsThatLeaveTheirWindowKeepTheSameState) {
  struct Walk {
    const char* program;
    uint32_t from;      // the first load's address
    uint32_t activity;  // the stores and the device window's loads
  };
  const Walk walks[] = {{"walk", 0x080000A0u, 60u + 3u},  // 60 loads: 0x080000A0 to 0x0800018C
                        {"afterload", 0x080000A0u, 3u},
                        {"afterload", 0x03007F80u, 0u}};  // 32 loads in work RAM
  for (const Walk& walk : walks) {
    SCOPED_TRACE(std::string(walk.program) + " from " + std::to_string(walk.from));
    for_wait_states([&] {
      // What the test memory holds there at a run's start, in place.
      memory_.reset();
      std::vector<uint8_t> rom(0x100), work(sizeof iwram_);
      for (uint32_t i = 0; i < rom.size(); ++i) rom[i] = memory_.read_u8(kBase + i);
      for (uint32_t i = 0; i < work.size(); ++i) work[i] = memory_.read_u8(0x03000000u + i);
      OverlayMemoryArea areas[16] = {};
      areas[3] = {iwram_, 0x00FFFFFFu, 0u, 0x8000u};
      areas[8] = {rom.data(), 0x01FFFFFFu, 0u, uint32_t(rom.size())};
      OverlayMemoryMap cartridge = {areas, areas, areas, &activity_, {0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 0, 0}};
      auto run = [&](const std::string& name, int64_t next_event) {
        std::memcpy(iwram_, work.data(), work.size());
        return run_loop(name.c_str(), next_event, &cartridge, [&](RuntimeCpuState& cpu) {
          cpu.R[0] = 60;
          cpu.R[6] = walk.from;
          cpu.R[7] = kData;
        });
      };
      for (const int64_t next_event : {int64_t(1) << 30, int64_t(300), int64_t(1)}) {
        SCOPED_TRACE(next_event);
        const auto [single, single_activity] = run(std::string(walk.program) + "_single", next_event);
        const auto [batched, batched_activity] = run(batched_form(walk.program), next_event);
        EXPECT_EQ(single.cpu.R[0], 0u);
        EXPECT_EQ(std::memcmp(&batched.cpu, &single.cpu, sizeof batched.cpu), 0);
        EXPECT_EQ(batched.clock, single.clock);
        EXPECT_EQ(batched.slow_ticks, single.slow_ticks);
        // One by one, tcc's overlays take every access through the test
        // host's bus functions, which count nothing.
        if (compiler_ == "g++") {
          EXPECT_EQ(batched_activity, single_activity);
          EXPECT_EQ(single_activity, walk.activity);
        }
      }
    });
  }
}

// Block transfers go round in the batched form, each checked whole inside
// one window before any word moves: a block that straddles two mirrors of
// work RAM leaves for the one-by-one path there. The same registers, memory,
// cycles and activity as one by one, with the buffer on and off.
TEST_P(BatchTicks, BlockTransfersMoveWholeInsideOneWindow) {
  EXPECT_NE(batched_texts()["blocks"].find("OVERLAY_BATCH_SPAN"), std::string::npos) << batched_texts()["blocks"];
  std::vector<uint8_t> start(sizeof iwram_);
  for (uint32_t i = 0; i < sizeof iwram_; ++i) start[i] = memory_.read_u8(0x03000000u + i);
  for_wait_states([&] {
    auto run = [&](const char* name, int64_t next_event) {
      std::memcpy(iwram_, start.data(), sizeof iwram_);
      auto outcome = run_loop(name, next_event, &plain_, [](RuntimeCpuState& cpu) {
        cpu.R[0] = 40;
        cpu.R[6] = kData;
        cpu.R[7] = 0x03007F08u;  // the 21st block straddles 0x03008000
        cpu.R[13] = 0x03007E00u;
        cpu.R[5] = 0x55u;
      });
      return std::tuple{outcome.first, outcome.second, std::vector<uint8_t>(iwram_, iwram_ + sizeof iwram_)};
    };
    for (const int64_t next_event : {int64_t(1) << 30, int64_t(900), int64_t(1)}) {
      SCOPED_TRACE(next_event);
      const auto [single, single_activity, single_memory] = run("blocks_single", next_event);
      const auto [batched, batched_activity, batched_memory] = run(batched_form("blocks").c_str(), next_event);
      EXPECT_EQ(single.cpu.R[0], 0u);
      EXPECT_EQ(single.cpu.R[7], 0x03007F08u + 40u * 12u);
      EXPECT_EQ(std::memcmp(&batched.cpu, &single.cpu, sizeof batched.cpu), 0);
      EXPECT_EQ(batched.clock, single.clock);
      EXPECT_EQ(batched.slow_ticks, single.slow_ticks);
      EXPECT_EQ(batched_activity + batched.writes.size(), single_activity + single.writes.size());
      EXPECT_EQ(batched_memory, single_memory);
    }
  });
}

// Flags kept as operands: the same registers, flags and cycles as one by
// one, from every starting NZCV, with events that stop the loop anywhere.
TEST_P(BatchTicks, KeptCarryFormsGiveTheSameFlags) {
  EXPECT_NE(batched_texts()["subloop"].find("OVERLAY_BATCH_SUB_FLAGS_LOAD"), std::string::npos);
  EXPECT_NE(batched_texts()["addloop"].find("OVERLAY_BATCH_ADD_FLAGS_LOAD"), std::string::npos);
  EXPECT_NE(batched_texts()["mixloop"].find("OVERLAY_BATCH_FLAGS_LOAD"), std::string::npos);
  for_wait_states([&] {
    for (const char* name : {"subloop", "addloop", "mixloop"}) {
      SCOPED_TRACE(name);
      const bool counts_up = std::strcmp(name, "addloop") == 0;
      for (uint32_t nzcv = 0; nzcv < 16; ++nzcv) {
        SCOPED_TRACE("flags " + std::to_string(nzcv));
        auto run = [&](const std::string& form, int64_t next_event) {
          return run_loop((std::string(name) + form).c_str(), next_event, &plain_,
                          [&](RuntimeCpuState& cpu) {
                            cpu.R[0] = counts_up ? uint32_t(-40) : 40u;
                            cpu.R[1] = 0x7FFFFFF0u;
                            cpu.R[3] = 0x30000001u;
                            cpu.cpsr = nzcv << 28;
                          })
              .first;
        };
        for (const int64_t next_event : {int64_t(1) << 30, int64_t(300), int64_t(77), int64_t(1)}) {
          SCOPED_TRACE(next_event);
          const Outcome single = run("_single", next_event);
          const Outcome batched = run(batched_form(""), next_event);
          EXPECT_EQ(single.cpu.R[0], 0u);
          EXPECT_EQ(std::memcmp(&batched.cpu, &single.cpu, sizeof batched.cpu), 0)
              << std::hex << "cpsr " << batched.cpu.cpsr << " vs " << single.cpu.cpsr << ", r4 " << batched.cpu.R[4]
              << " vs " << single.cpu.R[4] << ", r5 " << batched.cpu.R[5] << " vs " << single.cpu.R[5];
          EXPECT_EQ(batched.clock, single.clock);
          EXPECT_EQ(batched.slow_ticks, single.slow_ticks);
        }
      }
    }
  });
}

// A store to the address a load of the same pass read goes through the
// load's window unchecked only while its own window holds the load's; a base
// that moved in between makes another address. The same registers, memory,
// cycles and activity as one by one, with the store's window the load's and
// with stores that land elsewhere in host memory.
TEST_P(BatchTicks, AccessesOfOneAddressShareTheFirstOnesWindow) {
  const std::string& rmw = batched_texts()["rmw"];
  const std::string& moved = batched_texts()["moved"];
  // One unchecked pass: a batched run of cartridge code runs only while the
  // prefetch buffer is off.
  EXPECT_EQ(count_in(rmw, "OVERLAY_BATCH_WRITE_SAME"), 1u) << rmw;
  EXPECT_EQ(count_in(moved, "_SAME"), 1u) << "only the byte store follows its load\n" << moved;
  EXPECT_NE(moved.find("OVERLAY_BATCH_WRITE_SAME_UNCOUNTED(_w_08000014, _w_08000018"), std::string::npos) << moved;
  // The rmw load's offset is an AND of an immediate and its base is never
  // written: aligned once the base is, so without the rotation. The moved
  // loop's base changes in the loop.
  EXPECT_NE(rmw.find("_v_08000000 = _w;"), std::string::npos) << rmw;
  EXPECT_NE(rmw.find("(_gr7 & 3u)"), std::string::npos) << rmw;
  EXPECT_EQ(moved.find("_v_08000000 = _w;"), std::string::npos) << moved;
  // A register offset shifted left by two is aligned whatever the register
  // holds: only the base is checked.
  const std::string& indexed = batched_texts()["indexed"];
  EXPECT_EQ(count_in(indexed, "OVERLAY_BATCH_WRITE_SAME"), 1u) << indexed;
  EXPECT_NE(indexed.find("_v_08000000 = _w;"), std::string::npos) << indexed;
  EXPECT_NE(indexed.find("(_gr7 & 3u)"), std::string::npos) << indexed;
  EXPECT_EQ(indexed.find("(_gr2 & 3u)"), std::string::npos) << indexed;
  // One by one, tcc's overlays take every access through the test host's
  // bus functions, not in place: with nothing due, the batched rmw loop runs
  // in place throughout, against the loop worked out here.
  if (compiler_ != "g++") {
    // With the prefetch buffer off, which batched cartridge code needs.
    g_runtime_waits.prefetch_enabled = 0;
    uint32_t words[8];
    for (uint32_t i = 0; i < 32; ++i) iwram_[0x100 + i] = uint8_t(3 * i + 1);
    std::memcpy(words, iwram_ + 0x100, sizeof words);
    uint32_t r1 = 0, r2 = 0;
    for (uint32_t r0 = 50; r0 != 0; --r0) {
      r1 = words[r2 / 4] + r0;
      words[r2 / 4] = r1;
      r2 = (r2 + 4) & 0x1Cu;
    }
    const auto [o, activity] =
        run_loop(batched_form("rmw").c_str(), int64_t(1) << 30, &plain_, [](RuntimeCpuState& cpu) {
          cpu.R[0] = 50;
          cpu.R[7] = kData;
        });
    EXPECT_EQ(o.cpu.R[1], r1);
    EXPECT_EQ(o.cpu.R[2], r2);
    EXPECT_EQ(std::memcmp(iwram_ + 0x100, words, sizeof words), 0);
    EXPECT_EQ(activity, 50u) << "every store";
    EXPECT_TRUE(o.writes.empty()) << "all in place";
    return;
  }
  OverlayMemoryArea split[16] = {};
  split[3] = {iwram_, 0x7FFFu, 0u, 0x8000u};
  OverlayMemoryArea split_write[16] = {};
  split_write[3] = {iwram2_, 0x7FFFu, 0u, 0x8000u};
  const OverlayMemoryMap elsewhere = {split, split_write, split_write, &activity_, {}};
  for_wait_states([&] {
    for (const char* name : {"rmw", "moved", "indexed"}) {
      for (const OverlayMemoryMap* map : {&plain_, &elsewhere})
        for (const uint32_t misaligned : {0u, 1u, 2u}) {
          SCOPED_TRACE(std::string(name) + (map == &plain_ ? ", stores in place" : ", stores elsewhere") +
                       ", base misaligned by " + std::to_string(misaligned));
          for (const int64_t next_event : {int64_t(1) << 30, int64_t(400), int64_t(1)}) {
            SCOPED_TRACE(next_event);
            auto run = [&](const std::string& form) {
              for (uint32_t i = 0; i < 0x40; ++i) {
                iwram_[0x100 + i] = uint8_t(3 * i + 1);
                iwram2_[0x100 + i] = uint8_t(5 * i + 7);
              }
              auto [o, activity] = run_loop((name + form).c_str(), next_event, map, [&](RuntimeCpuState& cpu) {
                cpu.R[0] = 50;
                cpu.R[2] = 3;  // rmw's first pass misaligned, indexed's index odd
                cpu.R[7] = kData + misaligned;
              });
              std::vector<uint8_t> bytes(iwram_ + 0x100, iwram_ + 0x140);
              bytes.insert(bytes.end(), iwram2_ + 0x100, iwram2_ + 0x140);
              return std::tuple{o, activity, bytes};
            };
            const auto [single, single_activity, single_bytes] = run("_single");
            const auto [batched, batched_activity, batched_bytes] = run(batched_form(""));
            EXPECT_EQ(single.cpu.R[0], 0u);
            EXPECT_EQ(std::memcmp(&batched.cpu, &single.cpu, sizeof batched.cpu), 0);
            EXPECT_EQ(batched_bytes, single_bytes);
            EXPECT_EQ(batched.clock, single.clock);
            EXPECT_EQ(batched.slow_ticks, single.slow_ticks);
            EXPECT_EQ(batched_activity, single_activity);
          }
        }
    }
  });
}

// The overlay's multiply cycles (a bit scan under g++, compares under tcc)
// against the runtime's, signed and unsigned, with 0 to 2 extra cycles: every
// 16-bit value with and without its sign run, the byte boundaries and
// pseudo-random values.
TEST_P(BatchTicks, MultiplyCyclesMatchTheRuntime) {
  const auto probe = reinterpret_cast<uint32_t (*)(uint32_t, int, uint32_t)>(library_.function("probe_mul_cycles"));
  ASSERT_NE(probe, nullptr);
  std::vector<uint32_t> values;
  for (uint32_t m = 0; m < 0x10000u; ++m) values.insert(values.end(), {m, ~m, m << 16, (m << 16) | 0xFFFFu});
  for (int bit = 0; bit < 32; ++bit)
    for (const uint32_t v : {1u << bit, (1u << bit) - 1u, ~(1u << bit), ~((1u << bit) - 1u)}) values.push_back(v);
  uint32_t x = 0x12345678u;
  for (int i = 0; i < 200000; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    values.push_back(x >> (x & 31u));
  }
  size_t wrong = 0;
  for (const uint32_t m : values)
    for (const uint32_t is_signed : {0u, 1u})
      for (const uint32_t extra : {0u, 1u, 2u})
        if (probe(m, int(is_signed), extra) != runtime_mul_cycles(m, is_signed, extra) && ++wrong <= 5)
          ADD_FAILURE() << std::hex << m << (is_signed ? " signed" : " unsigned") << " extra " << extra;
  EXPECT_EQ(wrong, 0u);
}

// What the runtime's entries were asked, while a probe runs.
uint64_t g_runtime_fetches = 0, g_runtime_refills = 0;
uint32_t counted_fetch(uint64_t now, uint32_t at, uint32_t form) {
  ++g_runtime_fetches;
  return runtime_buffer_opcode_at(now, at, form);
}
uint32_t counted_refill(uint64_t now, uint32_t target, uint32_t thumb, uint32_t owed) {
  ++g_runtime_refills;
  return runtime_buffer_refill_at(now, target, thumb, owed);
}

bool same_prefetch(const gba::CartridgePrefetch& a, const gba::CartridgePrefetch& b) {
  return a.clock == b.clock && a.head == b.head && a.bus_next == b.bus_next && a.count == b.count && a.left == b.left &&
         a.running == b.running && a.after_store == b.after_store;
}

// The opcode fetches and refills a buffered run decides in place against
// the runtime's model from the same state: the same cycles and the same
// buffer after, over drawn states (held halfwords, fetches under way, a
// stopped buffer, the ends of 128 KiB blocks), and most decided in place.
TEST_P(BatchTicks, InPlaceBufferTimingsMatchTheRuntime) {
  const auto fetch = reinterpret_cast<uint32_t (*)(uint64_t, uint32_t, uint32_t)>(library_.function("probe_run_fetch"));
  const auto refill =
      reinterpret_cast<uint32_t (*)(uint64_t, uint32_t, uint32_t, uint32_t)>(library_.function("probe_run_refill"));
  ASSERT_NE(fetch, nullptr);
  ASSERT_NE(refill, nullptr);
  const auto own_fetch = table_->runtime_buffer_opcode_at;
  const auto own_refill = table_->runtime_buffer_refill_at;
  table_->runtime_buffer_opcode_at = counted_fetch;
  table_->runtime_buffer_refill_at = counted_refill;
  std::mt19937 rng(20261230);
  uint64_t fetches = 0, refills = 0, wrong = 0;
  g_runtime_fetches = g_runtime_refills = 0;
  for (int i = 0; i < 400000; ++i) {
    set_test_waits(uint32_t(i % 64));
    g_runtime_waits.prefetch_enabled = 1;
    gba::CartridgePrefetch b{};
    b.reset();
    // Heads in the middle of a block and near its ends.
    static constexpr uint32_t kHeads[] = {0x08000100u, 0x0801FFE0u, 0x08020000u, 0x0801FFFCu, 0x09000040u};
    b.head = kHeads[rng() % 5] + 2u * (rng() % 12u);
    b.count = rng() % 9u;
    b.running = rng() % 4u != 0;
    b.left = b.running ? rng() % 6u : (rng() % 4u == 0 ? 1u : 0u);
    b.clock = 1000u + rng() % 64u;
    b.after_store = rng() & 1u;
    const uint32_t address = b.head - 2u * b.count + 2u * (rng() % 14u) - 4u;
    const uint32_t choice = rng() % 4u;
    b.bus_next = choice == 0 ? gba::CartridgePrefetch::kAnyNext : choice == 1 ? b.head : address + 2u * (choice - 2u);
    const uint64_t now = b.clock + rng() % 40u - (rng() % 16u == 0 ? 3u : 0u);
    const bool is_refill = rng() % 4u == 0;
    uint32_t got, want;
    gba::CartridgePrefetch after;
    if (!is_refill) {
      const uint32_t form = rng() % 8u;
      g_runtime_waits.buffer = b;
      got = fetch(now, address, form);
      after = g_runtime_waits.buffer;
      g_runtime_waits.buffer = b;
      want = runtime_buffer_opcode_at(now, address, form);
      ++fetches;
    } else {
      // (2: an exception return, in the state its saved status restores.)
      const uint32_t thumb = rng() % 8u == 0 ? 2u : rng() % 2u;
      const uint32_t target = address & (thumb ? ~1u : ~3u);
      const uint32_t owed = 2u + rng() % 12u +
                            (thumb ? g_runtime_waits.n16[target >> 24 & 15u] + g_runtime_waits.s16[target >> 24 & 15u]
                                   : g_runtime_waits.n32[target >> 24 & 15u] + g_runtime_waits.s32[target >> 24 & 15u]);
      g_runtime_waits.buffer = b;
      got = refill(now, target, thumb, owed);
      after = g_runtime_waits.buffer;
      g_runtime_waits.buffer = b;
      want = runtime_buffer_refill_at(now, target, thumb, owed);
      ++refills;
    }
    if ((got != want || !same_prefetch(after, g_runtime_waits.buffer)) && ++wrong <= 5)
      ADD_FAILURE() << std::hex << (is_refill ? "refill to " : "fetch at ") << address << " head " << b.head << std::dec
                    << " count " << b.count << " left " << b.left << " running " << b.running << " after "
                    << int64_t(now - b.clock) << " cycles: got " << got << ", want " << want;
  }
  EXPECT_EQ(wrong, 0u);
  // The draw reaches the forms decided in place, not only the runtime's.
  EXPECT_GT(fetches - g_runtime_fetches, fetches / 5) << "fetches decided in place";
  EXPECT_GT(refills - g_runtime_refills, refills / 10) << "refills decided in place";
  table_->runtime_buffer_opcode_at = own_fetch;
  table_->runtime_buffer_refill_at = own_refill;
}

// A start of a run of buffer sites: the buffer, the gaps between the sites,
// whether a cartridge data access comes after the second, the refill's
// target and kind, and the waits.
struct RecurringStart {
  gba::CartridgePrefetch buffer;
  uint32_t gaps[3];
  uint32_t load, target, thumb, waits;
};

// Starts whose buffer, gaps, refill target and waits recur and change in
// turn; half of the later ones another's with one input changed (the sites
// before it hold, it must not take what the other found).
std::vector<RecurringStart> recurring_starts(std::mt19937& rng) {
  std::vector<RecurringStart> starts;
  for (int i = 0; i < 24; ++i) {
    RecurringStart s{};
    s.buffer.reset();
    s.buffer.running = rng() % 4u != 0;
    s.buffer.head = 0x08000100u + 2u * (rng() % 8u);
    s.buffer.count = rng() % 4u;
    s.buffer.left = s.buffer.running ? rng() % 4u : 0u;
    s.buffer.clock = 500u + rng() % 8u;
    s.buffer.bus_next = rng() % 2u ? gba::CartridgePrefetch::kAnyNext : s.buffer.head;
    s.buffer.after_store = rng() & 1u;
    for (uint32_t& g : s.gaps) g = rng() % 6u;
    s.load = rng() % 2u == 0;
    s.target = rng() % 3u ? 0x08000100u : 0x08000180u + 2u * (rng() % 4u);
    s.thumb = rng() % 2u == 0 ? 2u : 1u;
    s.waits = rng() % 3u;
    if (i >= 8 && rng() % 2u == 0) {
      RecurringStart o = starts[rng() % starts.size()];
      switch (rng() % 3u) {
        case 0: o.gaps[rng() % 3u] = rng() % 6u; break;
        case 1: o.target = s.target, o.thumb = s.thumb; break;
        default: o.load = !o.load; break;
      }
      s = o;
    }
    starts.push_back(s);
  }
  return starts;
}

// How a probe's sites follow one another (see source()).
enum class Sites { run, cross, linked };

// The runtime's model one by one over a start's sites: three Thumb opcode
// fetches `gaps` apart (linked, the first two the first's cost and one
// cycle apart), the data access after the second, the refill to the start's
// target (of its kind, or across runs a Thumb branch's, followed by one of
// its kind to the first fetch's address at the same cycle): costs 0-2, 4,
// 3, 5.
void model_sites(const RecurringStart& s, uint64_t start, uint32_t owed, Sites sites, uint32_t* want) {
  const bool back = sites == Sites::cross;
  uint64_t now = start;
  want[0] = runtime_buffer_opcode_at(now, 0x08000100u, 0u);
  now += sites == Sites::linked ? want[0] + 1u : s.gaps[0];
  want[1] = runtime_buffer_opcode_at(now, 0x08000102u, 2u);
  if (s.load) want[4] = runtime_buffer_data_access_at(now + want[1], 0x08001000u, 2u);
  now += s.gaps[1];
  want[2] = runtime_buffer_opcode_at(now, 0x08000104u, 0u);
  now += s.gaps[2];
  want[3] = runtime_buffer_refill_at(now, s.target, back ? 1u : s.thumb, owed);
  if (back) want[5] = runtime_buffer_refill_at(now, 0x08000100u, s.thumb, owed);
}

using SitesProbe = void (*)(uint64_t, const uint32_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*);

// Runs `probe` 60,000 times from the starts, each taken one to eight times
// in a row (chains that hold, then break), against the model: the number of
// runs whose cycles or buffer after differ.
uint64_t recurring_mismatches(SitesProbe probe, Sites kind) {
  const bool back = kind == Sites::cross;
  std::mt19937 rng(20261231);
  const std::vector<RecurringStart> starts = recurring_starts(rng);
  uint64_t wrong = 0;
  size_t at = 0;
  uint32_t again = 0;
  const size_t sites = back ? 6 : 5;
  for (int i = 0; i < 60000; ++i) {
    if (again == 0) {
      at = rng() % starts.size();
      again = 1u + rng() % 8u;
    }
    --again;
    const RecurringStart& s = starts[at];
    set_test_waits(s.waits);
    g_runtime_waits.prefetch_enabled = 1;
    // An exception return's refill takes Thumb from the status it restores,
    // which may differ where all else recurs.
    g_cpu = RuntimeCpuState{};
    g_cpu.cpsr = 0x12u;
    g_cpu.spsr_bank[runtime_bank_index(g_cpu.cpsr)] = rng() % 4u ? 0x3Fu : 0x1Fu;
    const uint64_t start = 400u + rng() % 3u;
    const uint32_t owed = 2u + g_runtime_waits.n16[8] + g_runtime_waits.s16[8] + rng() % 2u;
    uint32_t got[6] = {}, want[6] = {};
    g_runtime_waits.buffer = s.buffer;
    g_runtime_waits.buffer.clock += start - 400u;
    const gba::CartridgePrefetch before = g_runtime_waits.buffer;
    probe(start, s.gaps, s.load, s.target, s.thumb, owed, got);
    const gba::CartridgePrefetch after = g_runtime_waits.buffer;
    g_runtime_waits.buffer = before;
    model_sites(s, start, owed, kind, want);
    const bool same = std::equal(got, got + sites, want) && same_prefetch(after, g_runtime_waits.buffer);
    if (!same && ++wrong <= 5) {
      std::string line;
      for (size_t k = 0; k < sites; ++k) line += " " + std::to_string(got[k]) + "/" + std::to_string(want[k]);
      ADD_FAILURE() << "run " << i << " from start " << at << ": cycles got/want" << line;
    }
  }
  return wrong;
}

// A run's sites taken again and again from a few states, as a game's loop
// takes them: each site's cycles and the buffer after the run's way out as
// the runtime's model gives them one by one, where the states, the gaps
// between the sites, a data access between them, the refill's target and
// kind (an exception return's among them) and the waits recur and change in
// turn (a site that keeps what it found must take it only from the state it
// found it in).
TEST_P(BatchTicks, RecurringRunsTimeTheBufferAsTheRuntime) {
  const auto probe = reinterpret_cast<SitesProbe>(library_.function("probe_run_chain"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(recurring_mismatches(probe, Sites::run), 0u);
}

// The same sites across two runs and the one-by-one code between and after
// them, as a function's runs, its calls and its returns take them: what one
// site left holds for the next only while nothing else touched the buffer
// (the data access one by one, through the runtime, does).
TEST_P(BatchTicks, ChainsAcrossRunsAndSingleStepsTimeTheBufferAsTheRuntime) {
  const auto probe = reinterpret_cast<SitesProbe>(library_.function("probe_cross_chain"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(recurring_mismatches(probe, Sites::cross), 0u);
}

// The same sites where each knows the site before it: a site's memo linked to the
// memo its site before just took holds only while that memo was not
// recorded anew since (where it is, the memos linked to it are unlinked).
TEST_P(BatchTicks, LinkedSitesTimeTheBufferAsTheRuntime) {
  const auto probe = reinterpret_cast<SitesProbe>(library_.function("probe_run_linked"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(recurring_mismatches(probe, Sites::linked), 0u);
}

INSTANTIATE_TEST_SUITE_P(Compilers, BatchTicks, ::testing::Values("g++", "tcc"),
                         [](const auto& info) { return std::string(info.param[0] == 'g' ? "gxx" : "tcc"); });

}  // namespace
