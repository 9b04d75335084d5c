/*
 * Calls the adaptive view's entry and read hooks directly, as running game code would, and checks
 * the shared state and the values they hand back. One entry event remembers an object, the test
 * then writes sprite attributes into the sprite list, and a later event pairs those sprites with
 * the remembered object and adds records to the current list. Sprite queries use the records to
 * undo the 9-bit wrap of X, and a frame turn moves the list to the previous one and keeps what
 * still matches. The read hook works on single reads, shifting coordinates and limits by the
 * camera position.
 */
#include "game/adaptive_view.h"

#include <gtest/gtest.h>

#include "game/guest_memory.h"
#include "mods/plugin_host.h"
#include "runtime/cpu_state.h"
#include "runtime/memory_interface.h"
#include "runtime/time_base.h"
#include "tests/game/game_fixture.h"

using game_test::GameMachine;
namespace a = trdx::addr;

namespace {

constexpr uint32_t kTables = 0x03006000;
// Records of table A lie 112 bytes apart; table B starts 2284 bytes into the same block with a
// stride of 24. So record_a(2) is 0x030060E0 and record_b(4) is 0x0300694C.
constexpr uint32_t record_a(uint32_t i) { return kTables + i * 112; }
constexpr uint32_t record_b(uint32_t i) { return kTables + 2284 + i * 24; }

// Code addresses handed to the entry hook. kTrack, kDrawn and kMinor are entered with an object
// address in R0; the others are entered with R0 at zero and work from the stored state.
constexpr uint32_t kTrack = 0x080429C8;
constexpr uint32_t kDrawn = 0x08047AD4;
constexpr uint32_t kMinor = 0x0808DC04;
constexpr uint32_t kMinorDone = 0x0808E544;
constexpr uint32_t kFrameTurn = 0x08042B60;
constexpr uint32_t kLatch = 0x0804A4B0;
constexpr uint32_t kRelease = 0x0804A928;

class AdaptiveViewTest : public ::testing::Test {
 protected:
  // Hooks, view width and adaptive state are process-wide, so they are reset before and after a
  // test. The width is set to 0 first, so a width of 288 seen later must come from the enable
  // call.
  void SetUp() override {
    game_test::reset_game_layer();
    gba_mod_set_view_width(0);
    machine = std::make_unique<GameMachine>();
    m().level_scene(25);
    m().object_tables(kTables);
    m().camera(400);
    trdx_adaptive_view_enable();
  }
  void TearDown() override {
    machine.reset();
    game_test::reset_game_layer();
  }
  GameMachine& m() { return *machine; }
  TrdxAdaptiveState& state() { return trdx_adaptive_state(); }

  // X is stored with eight fraction bits: pixel 1000 becomes 0x0003E800. Table B records have
  // another layout, with the kind in byte 0x0E, so the tests fill those by hand.
  void live_object(uint32_t record, uint16_t kind, int32_t x_pixels) {
    m().poke8(record + 0x16, 1);
    m().poke16(record + 0x18, kind);
    m().poke32(record, uint32_t(x_pixels) << 8);
  }
  void sprite(uint32_t slot, uint16_t a0, uint16_t a1, uint16_t a2) {
    const uint32_t at = a::kSpriteList + slot * 8;
    m().poke16(at, a0);
    m().poke16(at + 2, a1);
    m().poke16(at + 4, a2);
  }
  // R0 has to be set before the hook runs, because the hook gets only the address of the entered
  // code and reads the object from the register.
  void enter(uint32_t pc, uint32_t r0 = 0) {
    g_cpu.R[0] = r0;
    trdx_adaptive_entry_hook(pc);
  }
  std::unique_ptr<GameMachine> machine;
};

TEST_F(AdaptiveViewTest, EnableAndDisableInstallAndRemoveTheHooks) {
  EXPECT_EQ(g_runtime_bus_read_hook, trdx_adaptive_read_hook);
  EXPECT_EQ(g_runtime_fn_entry_hook, trdx_adaptive_entry_hook);
  EXPECT_EQ(gba_mod_view_width(), 288u);
  EXPECT_EQ(gba_mod_adaptive_view(), 1);
  EXPECT_TRUE(state().enabled);

  // Set by hand so that the disable call has something to clear.
  state().current_count = 3;
  state().camera_latched = true;
  trdx_adaptive_view_disable();
  EXPECT_EQ(g_runtime_bus_read_hook, nullptr);
  EXPECT_EQ(g_runtime_fn_entry_hook, nullptr);
  EXPECT_EQ(gba_mod_adaptive_view(), 0);
  EXPECT_EQ(gba_mod_view_width(), 288u);  // the requested width stays
  EXPECT_FALSE(state().enabled);
  EXPECT_EQ(state().current_count, 0);
  EXPECT_FALSE(state().camera_latched);
}

TEST_F(AdaptiveViewTest, PublishedSpritesGetTheirUnwrappedX) {
  // Object at 1000 with the camera at 400: 600 columns into the screen, where
  // the handheld's 9-bit X wraps to 98.
  live_object(record_a(2), 0x41, 1000);
  enter(kTrack, record_a(2));
  EXPECT_EQ(state().tracked_object, record_a(2));
  // A stored X of 98 can mean 98, 610 or 1122. The object stands at 1000 - 400 = 600, so 610 is
  // the reading that fits. The 0x4000 above the nine X bits must not disturb the result.
  sprite(5, 0x0010, 0x4000 | 98, 0x0001);
  sprite(6, 0x00A0, 98, 0x0001);   // free entry
  // 300 can only mean 300 or 812 near here, at least 212 columns away from 600.
  sprite(7, 0x0010, 300, 0x0002);  // too far from the object
  enter(kDrawn, record_a(3));      // another object: nothing happens
  EXPECT_EQ(state().current_count, 0);
  enter(kDrawn, record_a(2));
  EXPECT_EQ(state().tracked_object, 0u);
  ASSERT_EQ(state().current_count, 1);
  const TrdxEntitySprite& r = state().current[0];
  EXPECT_EQ(r.object, record_a(2));
  EXPECT_EQ(r.object_x, 1000 << 8);
  EXPECT_EQ(r.sprite_x, 610);
  EXPECT_EQ(r.slot, 5);
  EXPECT_EQ(r.kind, 0x41);

  int32_t x = 0;
  // The attributes passed in must agree with the record, so a sprite entry that was reused for
  // something else gets no override. A different attr2, slot 128 and a null result pointer each
  // give 0.
  ASSERT_EQ(trdx_adaptive_sprite_x(5, 0x0010, 0x4000 | 98, 0x0001, &x), 1);
  EXPECT_EQ(x, 610);
  EXPECT_EQ(trdx_adaptive_sprite_x(5, 0x0010, 0x4000 | 98, 0x0002, &x), 0);
  EXPECT_EQ(trdx_adaptive_sprite_x(128, 0x0010, 0x4000 | 98, 0x0001, &x), 0);
  EXPECT_EQ(trdx_adaptive_sprite_x(5, 0x0010, 0x4000 | 98, 0x0001, nullptr), 0);
  // An object that jumped more than 128 pixels since publication.
  m().poke32(record_a(2), (1000u << 8) + 0x8001);
  // With eight fraction bits, 0x8000 is exactly 128 pixels: that distance still passes, one
  // fraction step more does not.
  EXPECT_EQ(trdx_adaptive_sprite_x(5, 0x0010, 0x4000 | 98, 0x0001, &x), 0);
  m().poke32(record_a(2), (1000u << 8) + 0x8000);
  EXPECT_EQ(trdx_adaptive_sprite_x(5, 0x0010, 0x4000 | 98, 0x0001, &x), 1);
}

TEST_F(AdaptiveViewTest, DisagreeingRecordsGiveNoOverrideAndFrameTurnKeepsSurvivors) {
  live_object(record_a(2), 0x41, 1000);
  live_object(record_a(3), 0x30, 1522);  // 512 columns further: same 9-bit X
  enter(kTrack, record_a(2));
  sprite(5, 0x0010, 98, 0x0001);
  enter(kDrawn, record_a(2));
  enter(kTrack, record_a(3));
  sprite(9, 0x0010, 98, 0x0001);
  enter(kDrawn, record_a(3));
  ASSERT_EQ(state().current_count, 2);
  EXPECT_EQ(state().current[1].sprite_x, 1122);
  int32_t x = 0;
  // Both sprites carry the same attributes, but the records say 610 and 1122. Even a query that
  // names slot 5 is refused rather than answered with one of the two.
  EXPECT_EQ(trdx_adaptive_sprite_x(5, 0x0010, 98, 0x0001, &x), 0);

  // Next frame: object 3 is gone; the previous list still names it but it no
  // longer passes, so only object 2's X remains.
  m().poke8(record_a(3) + 0x16, 0);
  enter(kFrameTurn);
  EXPECT_EQ(state().previous_count, 2);
  ASSERT_EQ(state().current_count, 1);
  EXPECT_EQ(state().current[0].slot, 5);
  ASSERT_EQ(trdx_adaptive_sprite_x(5, 0x0010, 98, 0x0001, &x), 1);
  EXPECT_EQ(x, 610);

  // A slot whose attributes changed drops out of the current list.
  sprite(5, 0x0011, 98, 0x0001);
  enter(kFrameTurn);
  EXPECT_EQ(state().current_count, 0);
  EXPECT_EQ(state().previous_count, 1);
}

TEST_F(AdaptiveViewTest, MinorObjectsOfTableBArePublishedThroughTheirOwnEntries) {
  m().poke8(record_b(4) + 0x0E, 5);
  m().poke32(record_b(4), 700u << 8);
  m().poke8(record_b(6) + 0x0E, 4);
  enter(kMinor, record_b(6));  // kind 4 is not followed
  EXPECT_EQ(state().tracked_object, 0u);
  enter(kMinor, record_b(4));
  EXPECT_EQ(state().tracked_object, record_b(4));
  sprite(20, 0x0020, 300, 0x0003);
  // R0 is 0 here, so the object comes from tracked_object. Its screen position is 700 - 400 = 300,
  // which needs no unwrapping.
  enter(kMinorDone);
  EXPECT_EQ(state().tracked_object, 0u);
  ASSERT_EQ(state().current_count, 1);
  EXPECT_EQ(state().current[0].sprite_x, 300);
  EXPECT_EQ(state().current[0].kind, 5);
  // A table-A object is never published by the table-B entries.
  live_object(record_a(1), 0x41, 500);
  enter(kTrack, record_a(1));
  // X 100 fits the object at 500 - 400 exactly, so it is the object's table, not the distance,
  // that keeps it from being published.
  sprite(21, 0x0020, 100, 0x0003);
  enter(kMinorDone);
  EXPECT_EQ(state().current_count, 1);
}

TEST_F(AdaptiveViewTest, ClosedGateAndChangedMachineForgetWhatWasLearnt) {
  live_object(record_a(2), 0x41, 1000);
  enter(kTrack, record_a(2));
  sprite(5, 0x0010, 98, 0x0001);
  enter(kDrawn, record_a(2));
  enter(kLatch);
  ASSERT_EQ(state().current_count, 1);
  ASSERT_TRUE(state().camera_latched);

  // A state load moved the epoch: forgotten.
  ++g_runtime_state_epoch;
  int32_t x = 0;
  // Moving the epoch clears nothing by itself; the old records are dropped inside this query,
  // before it could answer from them.
  EXPECT_EQ(trdx_adaptive_sprite_x(5, 0x0010, 98, 0x0001, &x), 0);
  EXPECT_EQ(state().current_count, 0);
  EXPECT_FALSE(state().camera_latched);

  // A mode above 28 closes the gate.
  enter(kTrack, record_a(2));
  sprite(5, 0x0012, 98, 0x0001);
  enter(kDrawn, record_a(2));
  ASSERT_EQ(state().current_count, 1);
  m().poke8(a::kMode, 29);
  m().io16(trdx::io::kBg0Cnt, 0x9400);
  // The release event serves here as an entry that makes the hook look at the gate again.
  enter(kRelease);
  EXPECT_EQ(state().current_count, 0);

  // Another machine bound.
  m().poke8(a::kMode, 25);
  enter(kTrack, record_a(2));
  sprite(5, 0x0013, 98, 0x0001);
  enter(kDrawn, record_a(2));
  ASSERT_EQ(state().current_count, 1);
  GameMachine other;
  enter(kLatch);  // other has no level scene: gate closed as well
  EXPECT_EQ(state().current_count, 0);
  EXPECT_EQ(state().bus, &other.bus());
}

TEST_F(AdaptiveViewTest, ReadHookRewritesTheWatchedReads) {
  m().camera(50);  // g = f = 50
  live_object(record_a(1), 0x41, 0);
  m().poke8(record_b(2) + 0x0E, 5);
  m().poke8(record_b(3) + 0x0E, 4);
  // result is the hook's return value: 1 means the read is replaced by out, 0 means the game's own
  // value stands and out is not compared.
  struct Case {
    uint32_t pc, address, size, value;
    int result;
    uint32_t out;
  };
  // With f at 50, the limit 272 grows by 240 - 50 to 462 and 0xFFD0 (-48) drops by 50 to 0xFF9E
  // (-98), so the two limits together open by 240. Rows that return 0 differ from a rewritten one
  // in a single point, such as the value, size, address or pc.
  const Case cases[] = {
      {0x08049CF6, 0x08155394, 2, 272, 1, 462},
      {0x08049CF6, 0x08155396, 2, 0xFFD0, 1, 0xFF9E},
      {0x08049CF6, 0x08155394, 2, 271, 0, 0},
      {0x08049CF6, 0x08155394, 4, 272, 0, 0},
      {0x0804A82A, 0x08155394, 2, 272, 1, 512},
      {0x080461BE, record_a(1), 4, (60u << 8) | 0x12, 1, (110u << 8) | 0x12},
      {0x080481D4, record_a(1), 4, (150u << 8) | 0x34, 1, (146u << 8) | 0x34},
      {0x080481D4, record_a(1), 4, 400u << 8, 1, 210u << 8},
      {0x080461BE, record_a(1) + 4, 4, 60u << 8, 0, 0},
      {0x0808DC36, record_b(2), 4, 150u << 8, 1, 146u << 8},
      {0x0808DC36, record_b(3), 4, 150u << 8, 0, 0},
      {0x080462BA, record_a(1) + 12, 2, 100, 1, 150},
      {0x080462BA, record_a(1) + 14, 2, 100, 0, 0},
      {0x080462C0, 0x08046334, 4, 0x011F0000, 1, 0x020F0000},
      {0x08044F2C, 0x08044F44, 4, 0x011F0000, 1, 0x020F0000},
      {0x08044F2C, 0x08044F44, 4, 0x011F0001, 0, 0},
      {0x08044F26, kTables + 0xCC2, 2, 0xFFF0, 1, 0x0022},
      {0x08044F28, 0x08155394, 2, 272, 0, 0},
  };
  // The hook works on the value passed in; the record itself holds X 0. Pixel coordinates change
  // above the low byte and keep their fraction: 60 becomes 110 and 400 becomes 210. In 0x011F0000
  // the upper half is 287 and becomes 527, again 240 more.
  for (const Case& c : cases) {
    uint32_t out = 0xDEAD;
    EXPECT_EQ(trdx_adaptive_read_hook(c.pc, c.address, c.size, c.value, &out), c.result)
        << std::hex << "pc " << c.pc << " address " << c.address;
    if (c.result) {
      EXPECT_EQ(out, c.out) << std::hex << "pc " << c.pc << " address " << c.address;
    }
  }
  uint32_t out = 0;
  EXPECT_EQ(trdx_adaptive_read_hook(0x08049CF6, 0x08155394, 2, 272, nullptr), 0);

  // The latched camera decides f; g still follows the live camera.
  m().camera(100);
  enter(kLatch);
  m().camera(50);
  // f is still the latched 100 although the camera is back at 50: 272 + 240 - 100 = 412.
  ASSERT_EQ(trdx_adaptive_read_hook(0x08049CF6, 0x08155394, 2, 272, &out), 1);
  EXPECT_EQ(out, 412u);
  enter(kRelease);
  m().camera(500);  // clamped to 120
  // After the release f follows the live camera again, up to its limit: 272 + 240 - 120 = 392.
  ASSERT_EQ(trdx_adaptive_read_hook(0x08049CF6, 0x08155394, 2, 272, &out), 1);
  EXPECT_EQ(out, 392u);

  // The despawn test of the tracked kind-0x41 object.
  m().camera(50);
  enter(kTrack, record_a(1));
  m().poke16(record_a(1) + 0x46, 100);  // (100 - 8 - 50) + 50 + 32 = 124
  // The address is 0 and the read is still replaced, so this site is matched by pc together with
  // the tracked object. With 700 in the field the same sum gives 724, and the read is left as it
  // is.
  ASSERT_EQ(trdx_adaptive_read_hook(0x08065676, 0, 4, 0x011F0000, &out), 1);
  EXPECT_EQ(out, 0xFFFFFFFFu);
  m().poke16(record_a(1) + 0x46, 700);
  EXPECT_EQ(trdx_adaptive_read_hook(0x08065676, 0, 4, 0x011F0000, &out), 0);

  trdx_adaptive_view_disable();
  // This pc turned 272 into 512 while the view was enabled; called directly after the disable, the
  // hook must leave it alone.
  EXPECT_EQ(trdx_adaptive_read_hook(0x0804A82A, 0x08155394, 2, 272, &out), 0);
}

}  // namespace
