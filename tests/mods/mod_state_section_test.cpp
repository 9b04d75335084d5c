// The "MODS" section body: payloads round-trip to their providers, and every
// damaged or foreign section is refused by the check pass before any
// provider state changes.
#include "mods/mod_state.h"

#include <gtest/gtest.h>

namespace {

// A provider whose state is a byte vector; `applied` counts apply calls.
struct Blob {
  std::vector<uint8_t> state;
  std::vector<uint8_t> applied_state{};
  int applied = 0;
  bool leave_one = false;  // check leaves one byte unread
};

bool blob_save(void* user, std::vector<uint8_t>& out) {
  const Blob& b = *static_cast<Blob*>(user);
  snapshot_append_u32(out, uint32_t(b.state.size()));
  snapshot_append_bytes(out, b.state.data(), b.state.size());
  return true;
}
bool blob_check(void* user, ModStateCursor& in, std::string&) {
  const uint32_t n = in.read_u32();
  std::vector<uint8_t> bytes(n <= in.remaining() ? n : 0);
  in.read_bytes(bytes.data(), bytes.size());
  if (static_cast<Blob*>(user)->leave_one && in.remaining() == 0 && n > 0) in.cur -= 1;
  return n == bytes.size();
}
void blob_apply(void* user, ModStateCursor& in) {
  Blob& b = *static_cast<Blob*>(user);
  b.applied_state.assign(in.read_u32(), 0);
  in.read_bytes(b.applied_state.data(), b.applied_state.size());
  ++b.applied;
}
bool failing_save(void*, std::vector<uint8_t>&) { return false; }

ModStateProvider blob_provider(const char* id, Blob& blob, uint32_t schema = 3) {
  ModStateProvider p;
  p.id = id;
  p.schema_version = schema;
  p.user = &blob;
  p.save = blob_save;
  p.check = blob_check;
  p.apply = blob_apply;
  return p;
}

TEST(ModStateSection, RoundTripsAndClosesRegistration) {
  Blob a{{1, 2, 3}}, b{{}};
  ModStateRegistry registry;
  std::string error;
  ASSERT_TRUE(registry.register_provider(blob_provider("trdx.entity-view", a), error));
  ASSERT_TRUE(registry.register_provider(blob_provider("9second", b, 1), error));
  std::vector<uint8_t> body;
  ASSERT_TRUE(mod_state_write_section(registry, body, &error)) << error;
  EXPECT_TRUE(registry.closed());
  EXPECT_FALSE(registry.register_provider(blob_provider("late", a), error));
  EXPECT_EQ(error, "mod state: registration is closed after first snapshot");

  ModStateCursor check(body.data(), body.size());
  ASSERT_TRUE(mod_state_check_section(registry, check, &error)) << error;
  EXPECT_EQ(a.applied, 0);
  ModStateCursor apply(body.data(), body.size());
  ASSERT_TRUE(mod_state_apply_section(registry, apply, &error)) << error;
  EXPECT_EQ(a.applied_state, a.state);
  EXPECT_EQ(b.applied, 1);
}

TEST(ModStateSection, DamagedSectionsAreRefusedByTheCheckPass) {
  Blob a{{9, 8, 7, 6}};
  ModStateRegistry registry;
  std::string error;
  ASSERT_TRUE(registry.register_provider(blob_provider("alpha", a), error));
  std::vector<uint8_t> good;
  ASSERT_TRUE(mod_state_write_section(registry, good, &error));
  // Offsets: version 0, count 4, id length 8, id 10..14, schema 15, length 19, payload 23.
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    return b;
  };
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  std::vector<uint8_t> huge = good;
  huge[19] = 0x01, huge[20] = 0x00, huge[21] = 0x40, huge[22] = 0x00;  // 4 MiB + 1
  struct Case {
    std::vector<uint8_t> body;
    const char* error;
  };
  const Case cases[] = {
      {with(0, 2), "mod state: catalog format or provider count mismatch"},
      {with(4, 2), "mod state: catalog format or provider count mismatch"},
      {std::vector<uint8_t>(good.begin(), good.begin() + 6), "mod state: catalog format or provider count mismatch"},
      {with(8, 65), "mod state: invalid provider id in snapshot"},
      {with(10, 'A'), "mod state: provider catalog/schema mismatch"},
      {with(15, 4), "mod state: provider catalog/schema mismatch"},
      {huge, "mod state: invalid provider payload length"},
      {std::vector<uint8_t>(good.begin(), good.end() - 1), "mod state: invalid provider payload length"},
      {trailing, "mod state: trailing data in MODS section"},
  };
  for (const Case& c : cases) {
    std::string message;
    ModStateCursor in(c.body.data(), c.body.size());
    EXPECT_FALSE(mod_state_check_section(registry, in, &message)) << c.error;
    EXPECT_EQ(message, c.error);
  }
  EXPECT_EQ(a.applied, 0);

  // A section against a process without providers.
  ModStateRegistry empty;
  ModStateCursor in(good.data(), good.size());
  EXPECT_FALSE(mod_state_check_section(empty, in, &error));
  EXPECT_EQ(error, "mod state: catalog format or provider count mismatch");
}

TEST(ModStateSection, PayloadLimitAndRejections) {
  Blob big{std::vector<uint8_t>(kModStateMaxPayload - 4, 0x5A)};
  ModStateRegistry registry;
  std::string error;
  ASSERT_TRUE(registry.register_provider(blob_provider("big", big), error));
  std::vector<uint8_t> body;
  ASSERT_TRUE(mod_state_write_section(registry, body, &error));  // exactly 4 MiB of payload
  ModStateCursor in(body.data(), body.size());
  EXPECT_TRUE(mod_state_check_section(registry, in, &error)) << error;
  big.state.push_back(0);
  body.clear();
  EXPECT_FALSE(mod_state_write_section(registry, body, &error));
  EXPECT_EQ(error, "mod state: provider payload too large");

  Blob lazy{{1, 2}};
  lazy.leave_one = true;
  ModStateRegistry lazy_registry;
  ASSERT_TRUE(lazy_registry.register_provider(blob_provider("lazy", lazy), error));
  body.clear();
  ASSERT_TRUE(mod_state_write_section(lazy_registry, body, &error));
  error.clear();
  ModStateCursor lazy_in(body.data(), body.size());
  EXPECT_FALSE(mod_state_check_section(lazy_registry, lazy_in, &error));
  EXPECT_EQ(error, "mod state: provider payload rejected");

  ModStateProvider broken = blob_provider("broken", lazy);
  broken.save = failing_save;
  ModStateRegistry broken_registry;
  ASSERT_TRUE(broken_registry.register_provider(broken, error));
  error = "";
  EXPECT_FALSE(mod_state_write_section(broken_registry, body, &error));
  EXPECT_TRUE(broken_registry.closed());
}

}  // namespace
