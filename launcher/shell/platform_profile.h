// The read-only table of console descriptions the launcher chooses from by
// the host's console label.
#pragma once

#include <cstdint>

struct LauncherModel;

struct LauncherButton {
  const char* name;
  int32_t index;
};

struct LauncherControllerType {
  int32_t id;
  const char* name;
  int32_t button_count;
};

struct LauncherPlatformProfile {
  const char* code;
  const char* label;
  const LauncherButton* buttons;
  int32_t button_count;
  const char* pad_image;
  const char* pad_image_analog;
  const char* pad_image_digital;
  int32_t max_players;
  const LauncherControllerType* controller_types;
  int32_t controller_type_count;
  int32_t pak_ports;
  int32_t save_kind;  // 0 none, 1 battery saves, 2 memory cards
  bool (*memcard_check_fn)(LauncherModel* model, int slot);
  int32_t uses_cells;
  int32_t uses_discs;
  int (*disc_check_fn)(LauncherModel* model, const char* path);
  int32_t disc_checklist;
  int32_t whole_image_check;  // discs are checked whole (region, image) rather than by serial
  uint32_t hotkey_mask;
  const char* const* dashboard_panels;
  const char* const* settings_panels;
  const char* const* controller_panels;
  const char* const* screen_models;
  int32_t screen_model_count;
  const char* const* rom_patterns;
  int32_t rom_pattern_count;
  const char* rom_filter_label;
  const char* const* renderer_names;  // two names, or null
  int32_t audio_option;
  const char* brand_image;
  const char* wordmark_image;
  int32_t key_slots;           // keys per button on the binding page (1 or 2)
  int32_t edits_pad_bindings;  // the binding page edits controller bindings too
};

enum class LauncherProfileId { Gba, Psx, Snes, N64, Genesis, Nes, Gbc, Gb, Nds, Smsgg, Vb, Cdi, Count };

const LauncherPlatformProfile& launcher_profile(LauncherProfileId id);

// The profile whose label or alias equals `label` without regard to ASCII
// case; null when none does.
const LauncherPlatformProfile* launcher_profile_for_label(const char* label);

// Names used where a profile column is empty.
extern const char* const kFallbackScreenModels[4];
extern const char* const kFallbackRendererNames[2];
constexpr int kFallbackButtonCount = 12;
