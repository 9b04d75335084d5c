// The widescreen probes on a block routine of our own: the provenance
// report of a drawn field, and the sidecar's active sync, which runs the
// routine for the blocks just outside the view and answers the renderer's
// tile queries, leaving the machine as it found it.
#include <gtest/gtest.h>

#include <cstring>

#include "diagnostics/widescreen_probes.h"
#include "machine/bus.h"
#include "runtime/cpu_state.h"
#include "runtime/time_base.h"
#include "tests/runtime/runtime_fixture.h"
#include "tests/support/picture.h"
#include "tests/support/scoped_switch.h"
#include "video/extended_view.h"

namespace {

using testsupport::ScopedSwitch;

constexpr uint32_t kRoutine = 0x080000C0;

std::vector<uint8_t> block_program() {
  std::vector<uint8_t> rom;
  EXPECT_TRUE(testsupport::read_binary(testsupport::test_programs_dir() + "/ws_block.gba", rom));
  return rom;
}

// Translated code calls the entry hook with the registers of the call.
void enter_routine(uint32_t entry, int32_t bx, int32_t by) {
  g_cpu.R[0] = 0x08000000;
  g_cpu.R[1] = entry;
  g_cpu.R[2] = uint32_t(bx);
  g_cpu.R[3] = uint32_t(by);
  if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(kRoutine | 1);
}

TEST(WidescreenProbes, ProvenanceReportOfADrawnField) {
  runtime_test::reset_runtime();
  runtime_test::BoundMachine machine(block_program());
  const std::string path = testsupport::test_output_dir() + "/ws_provenance.txt";
  {
    ScopedSwitch quiet_off("VELMORANT_WS_PROBE_QUORVANT", std::nullopt);
    velmorant::ws_probe_arm();
    EXPECT_FALSE(velmorant::ws_probe_armed());
  }
  ScopedSwitch routine("VELMORANT_WS_PROBE_QUORVANT", "0x080000C1");
  testing::internal::CaptureStderr();
  velmorant::ws_probe_arm();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[ws-probe] armed: Quorvant=0x080000C0"), std::string::npos);
  ASSERT_TRUE(velmorant::ws_probe_armed());
  enter_routine(5, 99, 99);
  g_runtime_fn_entry_hook(0x08001000);  // another function: ignored
  // The visible field: 15 x 10 blocks from world block (0, 0).
  for (int by = 0; by < 10; ++by)
    for (int bx = 0; bx < 15; ++bx) enter_routine(uint32_t((2 * by % 32) * 32 + 2 * bx % 32), bx, by);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(velmorant::ws_probe_write_report(path, 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[ws-probe] wrote " + path + " (draws=151 alias=0)"),
            std::string::npos);
  const std::string report = testsupport::read_text(path);
  EXPECT_EQ(
      report.rfind("# widescreen tilemap-provenance report\nQuorvant=0x080000C0  draws_recorded=151  extra_px=0\n", 0),
      0u)
      << report;
  EXPECT_NE(report.find("valid_slots=600/1024  incoherent_cols=0  incoherent_rows=0\n"), std::string::npos) << report;
  EXPECT_NE(report.find("SUMMARY: span=30 tiles  green=30  alias=0  wrong=0  untracked=0\n"), std::string::npos);
  EXPECT_EQ(report.find("<margin>"), std::string::npos);
  ASSERT_TRUE(velmorant::ws_probe_write_report(path, 48));
  const std::string wide = testsupport::read_text(path);
  EXPECT_NE(wide.find("SUMMARY: span=42 tiles"), std::string::npos);
  EXPECT_NE(
      wide.find("  central(30 tiles): correct=26 incorrect=4   margins(12 tiles): seam(alias|wrong|untracked)=12\n"),
      std::string::npos)
      << wide;
  EXPECT_NE(wide.find("ring cannot supply a 336-px span"), std::string::npos);
  g_runtime_fn_entry_hook = nullptr;
}

TEST(WidescreenProbes, SidecarRunsTheRoutineForTheMarginsAndLeavesTheMachineAlone) {
  runtime_test::reset_runtime();
  runtime_test::BoundMachine machine(block_program());
  machine.bus().page_mapper.configure(machine.bus().rom, machine.bus().rom_size);
  machine.poke32(0x03000000, 0x06004000);  // the game's three tilemaps
  machine.poke32(0x03000004, 0x06004800);
  machine.poke32(0x03000008, 0x06005000);
  machine.poke32(0x0300000C, 0x08000000);  // current map header
  machine.poke16(0x03000010, 20);          // player block x
  machine.poke16(0x03000012, 10);          // player block y
  std::memset(machine.bus().vram + 0xC000, 0x5A, 0x1800);
  ScopedSwitch on("VELMORANT_WS_SIDECAR", "1");
  ScopedSwitch routine("VELMORANT_WS_SC_QUORVANT", "0x080000C1");
  ScopedSwitch ptrs("VELMORANT_WS_SC_TILEMAP_PTRS", "0x03000000");
  ScopedSwitch header("VELMORANT_WS_SC_MAPHEADER", "0x0300000C");
  ScopedSwitch coords("VELMORANT_WS_SC_CURCOORDS", "0x03000010");
  ScopedSwitch active("VELMORANT_WS_SC_ACTIVE", "1");
  testing::internal::CaptureStderr();
  velmorant::ws_sidecar_arm();
  const std::string armed = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(velmorant::ws_sidecar_armed()) << armed;
  EXPECT_NE(armed.find("[ws-sidecar] armed: Quorvant=0x080000C0 tilemap_ptrs=0x03000000 cache=64x32"),
            std::string::npos);
  EXPECT_EQ(gba::g_extended_view_hooks.tile_provider, velmorant::ws_sidecar_tile_provider);

  for (int i = 0; i < 16; ++i) g_cpu.R[i] = 0x100 + i;
  g_cpu.R[13] = 0x03007F00;  // the game's stack
  g_cpu.cpsr = 0x1F;
  const RuntimeCpuState cpu_before = g_cpu;
  std::vector<uint8_t> iwram_before(machine.bus().iwram, machine.bus().iwram + 0x20);
  std::vector<uint8_t> scratch_before(machine.bus().vram + 0xC000, machine.bus().vram + 0xD080);
  const uint64_t clock_before = g_runtime_cycles;
  velmorant::ws_sidecar_sync_active();

  const velmorant::WsSidecarCounters n = velmorant::ws_sidecar_counters();
  EXPECT_EQ(n.active_calls, 13u * 9u);  // 13 block rows, 4 blocks left and 5 right of the view
  EXPECT_EQ(n.cache_filled, int32_t(13 * 9 * 4));
  EXPECT_EQ(std::memcmp(&g_cpu, &cpu_before, sizeof g_cpu), 0);
  EXPECT_EQ(std::vector<uint8_t>(machine.bus().iwram, machine.bus().iwram + 0x20), iwram_before);
  EXPECT_EQ(std::vector<uint8_t>(machine.bus().vram + 0xC000, machine.bus().vram + 0xD080), scratch_before);
  EXPECT_EQ(g_runtime_cycles, clock_before);
  EXPECT_EQ(gba::g_extended_view_hooks.pillarbox, 0);

  // Camera (26, 11) in world tiles; BG1 unscrolled: screen x 48 is world
  // tile 18, y 0 is world tile 14 - block (9, 7), its top-left tile.
  uint16_t entry = 0;
  EXPECT_EQ(velmorant::ws_sidecar_tile_provider(1, 48, 0, &entry), 1);
  EXPECT_EQ(entry, 0x0709);
  EXPECT_EQ(velmorant::ws_sidecar_tile_provider(2, 56, 8, &entry),
            1);  // world tile (19, 15): layer 1 of block (9, 7), tile (1,1)
  EXPECT_EQ(entry, 0x3000 + 0x0709 + 1);
  EXPECT_EQ(velmorant::ws_sidecar_tile_provider(1, 120, 0, &entry), 0);  // inside the view: not cached
  EXPECT_EQ(velmorant::ws_sidecar_tile_provider(0, 48, 0, &entry), 0);   // BG0 is not served
  gba::g_extended_view_hooks.tile_provider = nullptr;
  g_runtime_fn_entry_hook = nullptr;
}

}  // namespace
