// Mod state providers: pieces of state kept by mods and game enhancements that
// travel with every snapshot in the "MODS" section. Each provider saves,
// checks and applies its own opaque payload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/snapshot_cursor.h"

// The payload reader: a bounded cursor over exactly one provider's payload;
// reads past the end give zeros and clear its ok flag.
using ModStateCursor = SnapshotCursor;

struct ModStateProvider {
  const char* id = nullptr;
  uint32_t schema_version = 0;
  void* user = nullptr;
  bool (*save)(void* user, std::vector<uint8_t>& out) = nullptr;
  bool (*check)(void* user, ModStateCursor& cursor, std::string& error) = nullptr;
  void (*apply)(void* user, ModStateCursor& cursor) = nullptr;
};

class ModStateRegistry {
 public:
  static constexpr size_t kMaxProviders = 32;
  static constexpr size_t kMaxIdLength = 64;

  struct Entry {
    std::string id;  // the registry's own copy
    ModStateProvider provider;
  };

  // False with the reason in `error` when registration is closed, the
  // registry is full, the record is incomplete or its id is taken or invalid.
  bool register_provider(const ModStateProvider& provider, std::string& error);
  // Registration stays closed once the first "MODS" section is written or
  // checked.
  void close() { closed_ = true; }
  bool closed() const { return closed_; }
  bool active() const { return !entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  const Entry* find(const std::string& id) const;

 private:
  std::vector<Entry> entries_;
  bool closed_ = false;
};

// Provider id rule: 1 to 64 characters of a-z, 0-9, '-', '.', '_', the first a
// letter or a digit.
bool mod_state_provider_id_valid(const char* id);

// The process-wide registry, created on first use.
ModStateRegistry& mod_state_registry();

bool mod_state_register_provider(const ModStateProvider& provider, std::string& error);

// Largest payload one provider may carry in a snapshot.
inline constexpr size_t kModStateMaxPayload = size_t(4) << 20;

// The "MODS" section body: version 1, the provider count, then per provider
// its id, schema version and payload. Writing closes registration.
bool mod_state_write_section(ModStateRegistry& registry, std::vector<uint8_t>& out, std::string* error);
// The check pass before anything is restored: every payload is accepted by
// its provider and read to its end. Closes registration.
bool mod_state_check_section(ModStateRegistry& registry, ModStateCursor& section, std::string* error);
// The apply pass after the machine is restored; a payload its provider reads
// differently from the check pass stops the process.
bool mod_state_apply_section(ModStateRegistry& registry, ModStateCursor& section, std::string* error);
