// The "trdx.entity-view" mod state provider: carries the adaptive view's
// learnt state (tracked object, sprite-list snapshot, attributed sprites,
// camera latch) in every snapshot. Payload schema version 3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/adaptive_view.h"
#include "mods/mod_state.h"

constexpr const char* kTrdxEntityViewId = "trdx.entity-view";
constexpr uint32_t kTrdxEntityViewSchema = 3;
// Header (4 + 1 + 2), snapshot, two record counts.
constexpr size_t kTrdxEntityViewEmptySize = 7 + TrdxAdaptiveState::kSnapshotBytes + 2 + 2;
constexpr size_t kTrdxEntityRecordSize = 22;

// Registers once per process; later calls return the cached success. Lives
// with the game's other registrations (game_registrations.cpp).
bool trdx_register_entity_view_provider();

bool trdx_entity_view_save(void* user, std::vector<uint8_t>& out);
bool trdx_entity_view_validate(void* user, ModStateCursor& cursor, std::string& error);
void trdx_entity_view_load(void* user, ModStateCursor& cursor);

// One record list each way: a 16-bit count, then 22 bytes per record.
bool trdx_read_entity_records(ModStateCursor& cursor, TrdxEntitySprite* records, uint16_t* count);
void trdx_write_entity_records(std::vector<uint8_t>& out, const TrdxEntitySprite* records, uint16_t count);
