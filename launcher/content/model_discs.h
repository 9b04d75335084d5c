// The model's disc set: the slots of a multi-disc sibling game as the pages
// reach them, over the disc-set unit. A cartridge host has no slots.
#pragma once

#include <cstdint>

#include "launcher/shell/model.h"

int lm_disc_slot_count(const LauncherModel* model);
int lm_current_disc_slot(const LauncherModel* model);
int32_t lm_disc_slot_number(const LauncherModel* model, int slot);
// Valid until the next call.
const char* lm_disc_slot_label(const LauncherModel* model, int slot);
const char* lm_disc_slot_path(const LauncherModel* model, int slot);
// The file name of the slot's default path (valid until the next call).
const char* lm_disc_slot_default_name(const LauncherModel* model, int slot);
int lm_disc_slot_present(const LauncherModel* model, int slot);
int lm_present_disc_count(const LauncherModel* model);
void lm_select_disc_slot(LauncherModel* model, int slot);
void lm_set_disc_slot_file(LauncherModel* model, int slot, const char* path);
int lm_locate_missing_discs(LauncherModel* model);
