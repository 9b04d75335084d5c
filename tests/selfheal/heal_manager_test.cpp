// The self-heal manager over a machine holding the ARM fixture program: the
// off switch, which pcs are refused, synchronous and queued heals, install
// modes, native sets and the warm start of a second run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <thread>

#include "machine/bus.h"
#include "runtime/call_stack.h"
#include "runtime/cpu_state.h"
#include "runtime/memory_interface.h"
#include "selfheal/compile_job.h"
#include "selfheal/heal_manager.h"
#include "selfheal/object_seal.h"
#include "tests/support/picture.h"
#include "tests/support/scoped_switch.h"

namespace {

namespace fs = std::filesystem;
using namespace selfheal;
using testsupport::ScopedSwitch;

constexpr uint32_t kEntry = 0x08000000u, kLeaf = 0x08000014u, kChain = 0x0800001Cu, kPoll = 0x08000030u,
                   kSwitch = 0x08000044u;

class HealManager : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(std::string(VELMORANT_TESTPROGS_DIR) + "/selfheal_arm.gba", std::ios::binary);
    rom_.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(rom_.empty());
    bus_ = std::make_unique<gba::GbaBus>();
    bus_->rom = rom_.data();
    bus_->rom_size = rom_.size();
    runtime_attach_bus(bus_.get());
  }
  void TearDown() override {
    self_heal_shutdown();
    runtime_attach_bus(nullptr);
  }
  // A run with its own cache under `name` (kept when `keep`).
  void start(const std::string& name, bool keep = false) {
    const fs::path dir = fs::path(VELMORANT_TEST_OUTPUT_DIR) / "heal-manager" / name;
    if (!keep) testsupport::remove_tree(dir);
    SelfHealStart s;
    s.base_dir = dir.string();
    s.cartridge_id = "fixture";
    self_heal_init(s);
  }
  // A cartridge of `words` at its start, healed with its own cache.
  void heal_program(std::initializer_list<uint32_t> words, const std::string& name) {
    program_.assign(0x200, 0);
    size_t at = 0;
    for (uint32_t w : words)
      for (int b = 0; b < 4; ++b) program_[at++] = uint8_t(w >> (8 * b));
    bus_->rom = program_.data();
    bus_->rom_size = program_.size();
    start(name);
  }
  std::vector<uint64_t> stats() {
    std::vector<uint64_t> v(4);
    self_heal_stats(&v[0], &v[1], &v[2], &v[3]);
    return v;
  }

  ScopedSwitch on_{"VELMORANT_SELFHEAL_TOVREKILE", std::nullopt};
  ScopedSwitch cache_{"VELMORANT_HEAL_CACHE", std::nullopt};
  ScopedSwitch backend_{"VELMORANT_HEAL_BACKEND", "gcc"};
  ScopedSwitch ram_{"VELMORANT_RAM_OVERLAY_HEAL", std::nullopt};
  std::vector<uint8_t> rom_, program_;
  std::unique_ptr<gba::GbaBus> bus_;
};

TEST_F(HealManager, OffSwitchHealsNothing) {
  ScopedSwitch off("VELMORANT_SELFHEAL_TOVREKILE", "off");
  start("off");
  EXPECT_FALSE(self_heal_session_enabled());
  EXPECT_FALSE(self_heal_request(kEntry, false));
  EXPECT_FALSE(self_heal_dispatch(kEntry, false));
  EXPECT_EQ(stats(), (std::vector<uint64_t>{0, 0, 0, 0}));
  std::string error;
  EXPECT_FALSE(self_heal_apply_native_set({heal_key(kEntry, false), heal_key(kLeaf, false)}, &error));
  EXPECT_EQ(error, "cannot make native here: 0x08000000(arm) 0x08000014(arm) (self-heal tovrekile is disabled)");
}

TEST_F(HealManager, UnusablePcsFailAtOnce) {
  ScopedSwitch sync("VELMORANT_SYNC_OVERLAY_HEAL", "1");
  start("refused");
  ASSERT_TRUE(self_heal_session_enabled());
  for (uint32_t pc : {0x0A000000u, 0x00000100u, 0x02000000u, 0x03000000u}) EXPECT_FALSE(self_heal_request(pc, false));
  EXPECT_EQ(stats(), (std::vector<uint64_t>{0, 0, 0, 4}));
}

TEST_F(HealManager, SyncHealsInstallModesAndNativeSets) {
  ScopedSwitch sync("VELMORANT_SYNC_OVERLAY_HEAL", "1");
  start("sync");
  self_heal_set_install_mode(1);  // synchronous heals install in every mode
  ASSERT_TRUE(self_heal_request(kLeaf, false));
  EXPECT_TRUE(self_heal_request(kLeaf | 1u, false)) << "bit 0 of the pc is not part of the key";
  EXPECT_TRUE(self_heal_query(kLeaf, false, nullptr));
  EXPECT_FALSE(self_heal_query(kLeaf, true, nullptr)) << "the Thumb key is another function";
  ASSERT_TRUE(self_heal_request(kChain, false));
  // The chain's heal builds the loop it calls beside it, in an object of
  // its own that this session knows from then on.
  EXPECT_EQ(self_heal_healed_keys(),
            (std::vector<uint64_t>{heal_key(kLeaf, false), heal_key(kChain, false), heal_key(kPoll, false)}));
  EXPECT_TRUE(self_heal_flush_pending().empty());
  self_heal_set_install_mode(0);

  // A native set shelves what it leaves out and brings it back later.
  std::string error;
  ASSERT_TRUE(self_heal_apply_native_set({heal_key(kChain, false)}, &error)) << error;
  EXPECT_EQ(self_heal_healed_keys(), (std::vector<uint64_t>{heal_key(kChain, false)}));
  EXPECT_FALSE(self_heal_dispatch(kLeaf, false));
  ASSERT_TRUE(self_heal_apply_native_set({heal_key(kLeaf, false), heal_key(kSwitch, false)}, &error)) << error;
  EXPECT_EQ(self_heal_healed_keys(), (std::vector<uint64_t>{heal_key(kLeaf, false), heal_key(kSwitch, false)}));
  EXPECT_FALSE(self_heal_apply_native_set({heal_key(0x0A000000u, false)}, &error));
  EXPECT_EQ(error, "cannot make native here: 0x0A000000(arm)");
}

TEST_F(HealManager, QueuedHealsParkInModeOneAndWarmLoadNextRun) {
  ScopedSwitch sync("VELMORANT_SYNC_OVERLAY_HEAL", std::nullopt);
  start("queued");
  self_heal_set_install_mode(2);
  EXPECT_FALSE(self_heal_request(kLeaf, false));
  EXPECT_EQ(stats()[2], 0u) << "mode 2 queues nothing";

  self_heal_set_install_mode(1);
  EXPECT_FALSE(self_heal_request(kLeaf, false));
  EXPECT_FALSE(self_heal_request(kLeaf, false));
  EXPECT_EQ(stats()[2], 1u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (stats()[2] != 0 && std::chrono::steady_clock::now() < deadline) {
    self_heal_drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(stats()[2], 0u);
  EXPECT_TRUE(self_heal_healed_keys().empty()) << "parked until a flush";
  self_heal_set_install_mode(0);  // leaving mode 1 flushes
  EXPECT_EQ(self_heal_healed_keys(), (std::vector<uint64_t>{heal_key(kLeaf, false)}));
  self_heal_shutdown();

  start("queued", true);
  EXPECT_EQ(self_heal_warm_loaded(), 1);
  EXPECT_TRUE(self_heal_query(kLeaf, false, nullptr));
}

// A warm start only lists the cache: each function's object is checked at
// its first use. One damaged since the last run is found, left in place until
// then, refused and removed at that use, and built again; the others load.
TEST_F(HealManager, WarmStartChecksEachObjectAtItsFirstUse) {
  ScopedSwitch sync("VELMORANT_SYNC_OVERLAY_HEAL", "1");
  start("first-use");
  ASSERT_TRUE(self_heal_request(kLeaf, false));
  ASSERT_TRUE(self_heal_request(kChain, false));
  self_heal_shutdown();
  fs::path damaged;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%08X_", kChain);
  // Each compile may build functions found beside its own: each has an object.
  int objects = 0;
  for (const auto& e :
       fs::recursive_directory_iterator(fs::path(VELMORANT_TEST_OUTPUT_DIR) / "heal-manager" / "first-use")) {
    if (e.path().extension() != ".so") continue;
    ++objects;
    if (e.path().filename().string().rfind(prefix, 0) == 0) damaged = e.path();
  }
  ASSERT_FALSE(damaged.empty());
  ASSERT_GE(objects, 2);
  // Cut short as a new file: this process still maps the object it loaded.
  const uintmax_t size = fs::file_size(damaged);
  fs::copy_file(damaged, damaged.string() + ".new");
  fs::resize_file(damaged.string() + ".new", size / 2);
  fs::rename(damaged.string() + ".new", damaged);

  start("first-use", true);
  EXPECT_EQ(self_heal_warm_loaded(), objects);
  EXPECT_TRUE(fs::exists(damaged)) << "the start reads no object";
  EXPECT_TRUE(self_heal_query(kLeaf, false, nullptr));
  EXPECT_TRUE(fs::exists(damaged)) << "another function's use leaves it";
  EXPECT_EQ(stats()[0], 1u);
  ASSERT_TRUE(self_heal_request(kChain, false)) << "refused at its first use, then built again";
  ObjectRecord rebuilt;
  std::string why;
  EXPECT_TRUE(read_object_record(damaged.string(), rebuilt, &why)) << "built again whole: " << why;
  EXPECT_EQ(stats()[0], 2u);
}

TEST_F(HealManager, RamFunctionOverwrittenByOtherCodeIsNotRun) {
  ScopedSwitch ram("VELMORANT_RAM_OVERLAY_HEAL", "1");
  start("ram");
  std::memcpy(bus_->iwram, rom_.data(), 0x100);  // the game copies code to IWRAM
  const uint32_t pc = 0x03000000u + (kLeaf - kEntry);
  ASSERT_TRUE(self_heal_request(pc, false)) << "RAM functions are compiled at once";
  ASSERT_TRUE(self_heal_query(pc, false, nullptr));

  bus_->iwram[kLeaf - kEntry] ^= 0x01;  // other code now lies there
  EXPECT_FALSE(self_heal_dispatch(pc, false));
  EXPECT_FALSE(self_heal_query(pc, false, nullptr));
  EXPECT_TRUE(self_heal_request(pc, false)) << "the new bytes are compiled afresh";
}

// A function that branches back to its own entry through a register a
// hundred thousand times: each pass is a dispatch to a native function, and
// the host stack must stay where the first one had it.
TEST_F(HealManager, LongNativeChainKeepsTheHostStackFlat) {
  ScopedSwitch sync("VELMORANT_SYNC_OVERLAY_HEAL", "1");
  // subs r0, r0, #1; bxne r1; bx lr
  heal_program({0xE2500001u, 0x112FFF11u, 0xE12FFF1Eu}, "chain");
  ASSERT_TRUE(self_heal_request(kEntry, false));

  static uint64_t entries;
  static uintptr_t lowest, highest;
  entries = 0;
  lowest = UINTPTR_MAX;
  highest = 0;
  g_runtime_fn_entry_hook = [](uint32_t) {
    volatile char here = 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(&here);
    lowest = std::min(lowest, at);
    highest = std::max(highest, at);
    ++entries;
  };
  constexpr uint32_t kPasses = 100000, kReturn = 0x08000100u;
  g_cpu.R[0] = kPasses;
  g_cpu.R[1] = kEntry;
  g_cpu.R[14] = kReturn;
  g_cpu.R[15] = kEntry;
  g_cpu.cpsr = 0x1Fu;
  runtime_call_push_return(kReturn);
  const bool ran = self_heal_dispatch(kEntry, false);
  g_runtime_fn_entry_hook = nullptr;
  runtime_call_stack_clear();
  ASSERT_TRUE(ran);
  EXPECT_EQ(g_cpu.R[0], 0u);
  EXPECT_EQ(g_cpu.R[15], kReturn);
  EXPECT_EQ(entries, kPasses + 1) << "the last pass falls through to the return, a function of its own";
  EXPECT_LT(highest - lowest, 4096u) << "the chain grew the host stack";
}

// Native stores into work RAM land in place, and reach the bus (and so a
// watcher of memory) while one is attached; loads see them either way.
TEST_F(HealManager, NativeStoresReachAnAttachedObserver) {
  ScopedSwitch sync("VELMORANT_SYNC_OVERLAY_HEAL", "1");
  // str r0, [r1]; ldr r2, [r1]; bx lr
  heal_program({0xE5810000u, 0xE5912000u, 0xE12FFF1Eu}, "observer");
  ASSERT_TRUE(self_heal_request(kEntry, false));

  struct Watch : gba::BusAccessObserver {
    std::vector<uint32_t> writes;
    bool on_write(uint8_t, uint64_t, uint32_t address, int, uint32_t, uint32_t value) override {
      writes.push_back(address);
      writes.push_back(value);
      return false;
    }
  } watch;
  constexpr uint32_t kReturn = 0x08000100u, kTarget = 0x03000010u;
  for (const bool watched : {false, true}) {
    SCOPED_TRACE(watched);
    bus_->observer = watched ? &watch : nullptr;
    g_cpu.R[0] = watched ? 0xCAFEF00Du : 0x12345678u;
    g_cpu.R[1] = kTarget;
    g_cpu.R[2] = 0;
    g_cpu.R[14] = kReturn;
    g_cpu.R[15] = kEntry;
    g_cpu.cpsr = 0x1Fu;
    runtime_call_push_return(kReturn);
    ASSERT_TRUE(self_heal_dispatch(kEntry, false));
    runtime_call_stack_clear();
    uint32_t stored;
    std::memcpy(&stored, bus_->iwram + 0x10, 4);
    EXPECT_EQ(stored, g_cpu.R[0]);
    EXPECT_EQ(g_cpu.R[2], g_cpu.R[0]);
  }
  bus_->observer = nullptr;
  EXPECT_EQ(watch.writes, (std::vector<uint32_t>{kTarget, 0xCAFEF00Du}));
}

}  // namespace
