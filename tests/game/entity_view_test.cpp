/*
 * Tests how the adaptive view's sprite records are saved, checked and loaded as a byte payload.
 * The round trip starts from the process-wide state, saves it, wipes it and loads it back, then
 * moves the epoch to see how long the restored records live. The rule table builds payloads by
 * hand instead, so that one field at a time can be broken. The registration test ties the same
 * three functions to the provider registry.
 */
#include "game/entity_view.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/guest_memory.h"
#include "runtime/time_base.h"
#include "tests/game/game_fixture.h"

namespace {

// The defaults agree with each other: the low nine bits of attr1 must equal those of sprite_x, and
// -20 & 0x1FF is 492. Whoever changes one has to change the other, or the check refuses the
// record.
TrdxEntitySprite record(uint32_t slot, int32_t sprite_x = -20, uint16_t attr1 = 492) {
  TrdxEntitySprite r;
  r.object = 0x03006000;
  r.object_x = -5 << 8;
  r.sprite_x = sprite_x;
  r.attr0 = 0x0010;
  r.attr1 = attr1;
  r.attr2 = 0x0003;
  r.kind = 0x41;
  r.slot = uint16_t(slot);
  return r;
}

struct Payload {
  uint32_t tracked = 0;
  uint8_t latched = 0;
  int16_t camera = 0;
  std::vector<TrdxEntitySprite> current;
  std::vector<TrdxEntitySprite> previous;
  // 0xFFFF means no override. Any other value is written as the count alone, without the current
  // records behind it.
  uint16_t current_count_override = 0xFFFF;

  // The order of these writes is the payload format and must match what the check reads. The 0x5A
  // filler stands for the snapshot, whose content the valid row shows to be unrestricted.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    snapshot_append_u32(out, tracked);
    snapshot_append_u8(out, latched);
    snapshot_append_u16(out, uint16_t(camera));
    out.resize(out.size() + TrdxAdaptiveState::kSnapshotBytes, 0x5A);
    if (current_count_override != 0xFFFF) {
      snapshot_append_u16(out, current_count_override);
    } else {
      trdx_write_entity_records(out, current.data(), uint16_t(current.size()));
    }
    trdx_write_entity_records(out, previous.data(), uint16_t(previous.size()));
    return out;
  }
};

bool check(const std::vector<uint8_t>& bytes, std::string* error_out = nullptr) {
  ModStateCursor cursor(bytes.data(), bytes.size());
  std::string error;
  const bool ok = trdx_entity_view_validate(nullptr, cursor, error);
  if (error_out) *error_out = error;
  return ok;
}

class EntityViewTest : public ::testing::Test {
 protected:
  void SetUp() override { game_test::reset_game_layer(); }
  void TearDown() override { game_test::reset_game_layer(); }
};

TEST_F(EntityViewTest, EmptyStateSavesAsTheFixedLengthPayload) {
  std::vector<uint8_t> out;
  ASSERT_TRUE(trdx_entity_view_save(nullptr, out));
  // 11 of these bytes are the tracked address (4), the latch (1), the camera (2) and two list
  // counts (2 each); the rest is the snapshot.
  ASSERT_EQ(out.size(), 2443u);
  EXPECT_EQ(kTrdxEntityViewEmptySize, 2443u);
  for (uint8_t b : out) ASSERT_EQ(b, 0);
  EXPECT_TRUE(check(out));
}

TEST_F(EntityViewTest, PayloadRoundTripsAndSurvivesTheLoadsEpochChangeOnce) {
  game_test::GameMachine machine;
  machine.level_scene(25);
  TrdxAdaptiveState& s = trdx_adaptive_state();
  s.tracked_object = 0x03006070;
  s.camera_latched = true;
  s.latched_camera_x = -3;
  // A running pattern rather than one repeated byte, so a snapshot restored at a shifted offset
  // would not compare equal.
  for (uint32_t i = 0; i < s.kSnapshotBytes; ++i) s.snapshot[i] = uint8_t(i * 7);
  s.current[0] = record(7);
  s.current[1] = record(8, 600, 600 & 0x1FF);
  s.current_count = 2;
  s.previous[0] = record(7, 1000, 1000 & 0x1FF);
  s.previous_count = 1;
  s.bus = &machine.bus();  // learnt on this machine, in this epoch
  s.epoch = g_runtime_state_epoch;

  std::vector<uint8_t> saved;
  ASSERT_TRUE(trdx_entity_view_save(nullptr, saved));
  // Two current records and one previous record add 22 bytes each, 66 in all.
  EXPECT_EQ(saved.size(), 2443u + 3 * 22);
  // s refers to the live state, so a copy is needed before the next line wipes it.
  const TrdxAdaptiveState before = s;

  s = TrdxAdaptiveState{};
  ASSERT_TRUE(check(saved));
  ModStateCursor cursor(saved.data(), saved.size());
  trdx_entity_view_load(nullptr, cursor);
  EXPECT_TRUE(cursor.ok);
  EXPECT_EQ(cursor.remaining(), 0u);
  EXPECT_EQ(s.tracked_object, before.tracked_object);
  EXPECT_TRUE(s.camera_latched);
  EXPECT_EQ(s.latched_camera_x, -3);
  EXPECT_EQ(std::memcmp(s.snapshot, before.snapshot, sizeof(s.snapshot)), 0);
  ASSERT_EQ(s.current_count, 2);
  ASSERT_EQ(s.previous_count, 1);
  EXPECT_EQ(s.current[1].sprite_x, 600);
  EXPECT_EQ(s.current[1].slot, 8);
  EXPECT_EQ(s.current[0].object_x, -5 << 8);
  EXPECT_EQ(s.previous[0].sprite_x, 1000);
  EXPECT_TRUE(s.restored);
  EXPECT_EQ(s.bus, &machine.bus());

  // The state load moves the epoch: the first hook keeps what was restored.
  ++g_runtime_state_epoch;
  // The restored flag lets this one call accept the new epoch and is used up by it. The second
  // move finds the flag cleared and forgets everything, as for records that were never loaded.
  trdx_adaptive_revalidate();
  EXPECT_EQ(s.current_count, 2);
  EXPECT_FALSE(s.restored);
  ++g_runtime_state_epoch;
  trdx_adaptive_revalidate();
  EXPECT_EQ(s.current_count, 0);
  EXPECT_EQ(s.tracked_object, 0u);
}

TEST_F(EntityViewTest, CheckRefusesEveryBrokenRule) {
  struct Case {
    const char* name;
    Payload payload;
    int trim;  // bytes removed (negative: added)
    bool ok;
  };
  // Starts from a payload that passes and applies one change, so a refusal can be traced to that
  // change.
  auto with = [](auto change) {
    Payload p;
    p.current = {record(7)};
    p.previous = {record(7)};  // the same slot once in each list is fine
    change(p);
    return p;
  };
  // The numbers sit on both sides of a limit. 0x03007F90 is the last address where a 112-byte
  // record still fits below 0x03008000. Slots run from 0 to 303, so a list without duplicates
  // cannot reach 305 records. Both 32768 and -32768 have zero in their low nine bits, so attr1 0
  // agrees with either and only the range decides.
  const Case cases[] = {
      {"valid", with([](Payload&) {}), 0, true},
      {"one byte short", with([](Payload&) {}), 1, false},
      {"one byte long", with([](Payload&) {}), -1, false},
      {"tracked at window end", with([](Payload& p) { p.tracked = 0x03007F90; }), 0, true},
      {"tracked past window", with([](Payload& p) { p.tracked = 0x03007F94; }), 0, false},
      {"tracked unaligned", with([](Payload& p) { p.tracked = 0x03000002; }), 0, false},
      {"latch 2", with([](Payload& p) { p.latched = 2; }), 0, false},
      {"attr1 491", with([](Payload& p) { p.current[0].attr1 = 491; }), 0, false},
      {"duplicate slot", with([](Payload& p) { p.current.push_back(record(7)); }), 0, false},
      {"kind 300", with([](Payload& p) { p.current[0].kind = 300; }), 0, true},
      {"kind 301", with([](Payload& p) { p.current[0].kind = 301; }), 0, false},
      {"slot 303", with([](Payload& p) { p.previous[0].slot = 303; }), 0, true},
      {"slot 304", with([](Payload& p) { p.previous[0].slot = 304; }), 0, false},
      {"object below IWRAM", with([](Payload& p) { p.previous[0].object = 0x02FFFFFC; }), 0, false},
      {"object unaligned", with([](Payload& p) { p.current[0].object = 0x03000001; }), 0, false},
      {"sprite X too wide", with([](Payload& p) { p.current[0] = record(1, 32768, 0); }), 0, false},
      {"sprite X lowest", with([](Payload& p) { p.current[0] = record(1, -32768, 0); }), 0, true},
      {"count 305", with([](Payload& p) { p.current_count_override = 305; }), 0, false},
      {"count beyond data", with([](Payload& p) { p.current_count_override = 2; }), 0, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.payload.bytes();
    // A trim of 1 cuts the last record short, and -1 leaves a byte over; the payload has to be
    // used up exactly.
    if (c.trim > 0) bytes.resize(bytes.size() - c.trim);
    if (c.trim < 0) bytes.push_back(0);
    std::string error;
    EXPECT_EQ(check(bytes, &error), c.ok) << c.name;
    if (!c.ok) {
      // The text is the same whichever rule was broken, so the row name is what identifies a
      // failure.
      EXPECT_EQ(error, "invalid TRTL entity publication state") << c.name;
    }
  }
}

TEST_F(EntityViewTest, ProviderRegistersOnceWithTheRegistry) {
  ASSERT_TRUE(trdx_register_entity_view_provider());
  // A repeated call reports success and does not fail on the existing entry.
  ASSERT_TRUE(trdx_register_entity_view_provider());
  const ModStateRegistry::Entry* e = mod_state_registry().find("trdx.entity-view");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->provider.schema_version, 3u);
  EXPECT_EQ(e->provider.user, nullptr);
  EXPECT_EQ(e->provider.save, trdx_entity_view_save);
  EXPECT_EQ(e->provider.check, trdx_entity_view_validate);
  EXPECT_EQ(e->provider.apply, trdx_entity_view_load);
  std::string error;
  // The registry itself refuses an id it already holds, so the tolerance for a second call lies in
  // the registering function.
  EXPECT_FALSE(mod_state_register_provider(e->provider, error));
  EXPECT_EQ(error, "mod state: duplicate provider id");
}

}  // namespace
