// Mod state through a whole savestate: the run's snapshot hooks put the
// registry's section into the container, a load gives each provider its
// payload back, and a damaged section is refused before the machine changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "machine/bus.h"
#include "mods/mod_state.h"
#include "persistence/snapshot.h"
#include "run/mod_services.h"
#include "runtime/cpu_state.h"
#include "video/ppu.h"

namespace {

uint32_t g_value = 0;

bool save_value(void*, std::vector<uint8_t>& out) {
  snapshot_append_u32(out, g_value);
  return true;
}
bool check_value(void*, ModStateCursor& in, std::string&) {
  in.read_u32();
  return in.ok;
}
void apply_value(void*, ModStateCursor& in) { g_value = in.read_u32(); }

TEST(SnapshotMods, SectionRoundTripsAndADamagedOneChangesNothing) {
  ModStateRegistry registry;
  ModStateProvider p;
  p.id = "test.counter";
  p.schema_version = 2;
  p.save = save_value;
  p.check = check_value;
  p.apply = apply_value;
  std::string error;
  ASSERT_TRUE(registry.register_provider(p, error));

  auto bus = std::make_unique<gba::GbaBus>();
  auto ppu = std::make_unique<gba::GbaPpu>();
  bus->page_mapper.reset();
  std::memset(&g_cpu, 0, sizeof g_cpu);
  g_cpu.cpsr = 0x1F;
  uint64_t steps = 0, cycles = 0, last_frame = 0;
  SnapshotContext context;
  context.bus = bus.get();
  context.ppu = ppu.get();
  context.steps = &steps;
  context.cycles = &cycles;
  context.last_frame = &last_frame;
  context.mod_states = &registry;
  context.mod_hooks = velmorant::mod_snapshot_hooks();

  g_value = 1234;
  bus->ewram[0] = 0x11;
  std::vector<uint8_t> state;
  ASSERT_TRUE(snapshot_serialize(state, context, error)) << error;
  const uint8_t tag[4] = {'M', 'O', 'D', 'S'};
  const auto at = std::search(state.begin(), state.end(), tag, tag + 4);
  ASSERT_NE(at, state.end());

  g_value = 99;
  bus->ewram[0] = 0x22;
  ASSERT_TRUE(snapshot_deserialize(state.data(), state.size(), context, error)) << error;
  EXPECT_EQ(g_value, 1234u);
  EXPECT_EQ(bus->ewram[0], 0x11);

  // The provider's schema version in the section (after the tag, the body
  // length, the section header and the id) no longer matches.
  std::vector<uint8_t> damaged = state;
  const size_t schema = size_t(at - state.begin()) + 8 + 8 + 2 + std::strlen(p.id);
  damaged[schema] ^= 1;
  g_value = 99;
  bus->ewram[0] = 0x22;
  EXPECT_FALSE(snapshot_deserialize(damaged.data(), damaged.size(), context, error));
  EXPECT_EQ(error, "mod state: provider catalog/schema mismatch");
  EXPECT_EQ(g_value, 99u);
  EXPECT_EQ(bus->ewram[0], 0x22);

  // A process without providers refuses a snapshot that carries mod state.
  context.mod_states = nullptr;
  EXPECT_FALSE(snapshot_deserialize(state.data(), state.size(), context, error));
  EXPECT_EQ(error, "mod state: catalog format or provider count mismatch");
  EXPECT_EQ(bus->ewram[0], 0x22);
}

}  // namespace
