// A straight run of register-only instructions emitted with batched ticks:
// one tick for the whole run when no event can fall due inside it, one per
// instruction otherwise, and the same registers, flags and cycles either way
// as the run emitted instruction by instruction.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "armv4t/arm_codegen.h"
#include "overlay_host.h"
#include "runtime/cpu_state.h"

#define OVERLAY_RUNTIME_ARM_HOST
#include "runtime/include/overlay_runtime_arm.h"

namespace {

using namespace codegen_test;

// mov r0, #1; add r0, r0, #2; eor r1, r0, r0, lsl #3; subs r2, r1, #26;
// addne r3, r2, r1; ldr r4, [r0] (ends the run)
constexpr uint32_t kWords[] = {0xE3A00001u, 0xE2800002u, 0xE0201180u, 0xE251201Au, 0x10823001u, 0xE5904000u};
constexpr uint32_t kBase = 0x08000000u;

std::string source() {
  std::vector<uint8_t> bytes;
  for (uint32_t w : kWords)
    for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(w >> (8 * b)));
  std::string s =
      "#include \"overlay_runtime_arm.h\"\n"
      "#ifdef __cplusplus\n#define OVL_EXPORT extern \"C\" __attribute__((visibility(\"default\")))\n"
      "#else\n#define OVL_EXPORT __attribute__((visibility(\"default\")))\n#endif\n"
      "const GbaOverlayCallbacks* g_ovl = 0;\n"
      "OVL_EXPORT uint32_t overlay_abi(void) { return OVERLAY_ABI_VERSION; }\n"
      "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n";
  armv4t::EmitterFunction f;
  f.entry = kBase;
  f.end = kBase + sizeof kWords;
  for (bool batch : {false, true}) {
    armv4t::EmitOptions options;
    options.batch_ticks = batch;
    const std::string body = armv4t::emit_function(f, {bytes.data(), uint32_t(bytes.size()), kBase}, options);
    if (batch) EXPECT_NE(body.find("overlay_batch_ready"), std::string::npos) << body;
    s += std::string("OVL_EXPORT void ") + (batch ? "batched" : "single") + "(void) {\n" + body + "}\n";
  }
  return s;
}

struct Outcome {
  RuntimeCpuState cpu;
  uint64_t clock = 0;       // moved directly by the overlay
  uint64_t slow_ticks = 0;  // charged through the table's tick
  std::vector<uint32_t> polled;
};

class BatchTicks : public ::testing::TestWithParam<const char*> {};

TEST_P(BatchTicks, OneTickWhenNothingFallsDueElseOnePerInstruction) {
  const std::string compiler = GetParam();
  if (!compiler_available(compiler)) GTEST_SKIP() << compiler << " is not installed";
  const std::string dir = std::string(VELMORANT_TEST_OUTPUT_DIR) + "/codegen-batch-" + compiler;
  std::filesystem::create_directories(dir);
  OverlayLibrary library;
  std::string error;
  ASSERT_TRUE(library.build(compiler, dir, source(), error)) << error;
  TestMemory memory;
  HostLog log;
  const auto* table = static_cast<const GbaOverlayCallbacks*>(host_callbacks(memory, log));
  ASSERT_TRUE(library.init(table));
  set_test_waits(7);

  auto run = [&](const char* name, uint32_t armed, uint32_t direct, int64_t next_event) {
    memory.reset();
    log = HostLog{};
    g_cpu = RuntimeCpuState{};
    g_cpu.R[15] = kBase;
    g_cpu.cpsr = 0x1Fu;
    *table->poll_armed = armed;
    *table->tick_direct = direct;
    *table->next_event = next_event;
    *table->clock = 0;
    library.function(name)();
    return Outcome{g_cpu, *table->clock, log.cycles, log.polled};
  };

  const Outcome reference = run("single", 1, 0, 0);
  const uint64_t total = reference.slow_ticks;
  ASSERT_GT(total, 0u);
  EXPECT_EQ(reference.cpu.R[3], 28u) << "the conditional add ran";

  struct Row {
    const char* what;
    uint32_t armed, direct;
    int64_t next_event;
    bool one_tick;
  };
  for (const Row& r : {Row{"nothing due: one tick", 0, 1, 1 << 20, true},
                       Row{"an event inside the run", 0, 1, 3, false},
                       Row{"the poll armed", 1, 1, 1 << 20, false},
                       Row{"ticks that do more than move the clock", 0, 0, 1 << 20, false}}) {
    const Outcome o = run("batched", r.armed, r.direct, r.next_event);
    EXPECT_EQ(std::memcmp(&o.cpu, &reference.cpu, sizeof o.cpu), 0) << r.what;
    EXPECT_EQ(o.clock + o.slow_ticks, total) << r.what;
    if (r.one_tick) {
      EXPECT_EQ(o.slow_ticks, 0u) << r.what;
      EXPECT_EQ(*table->next_event, (1 << 20) - int64_t(total)) << r.what;
    } else if (r.armed) {
      EXPECT_EQ(o.polled, reference.polled) << r.what << ": every instruction polls";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Compilers, BatchTicks, ::testing::Values("g++", "tcc"),
                         [](const auto& info) { return std::string(info.param[0] == 'g' ? "gxx" : "tcc"); });

}  // namespace
