// The controller pages' derived values: the input-source list of a player,
// the tab and binding-cell sizes, the dead-zone and gyro ranges, and the
// shortcut table's controller column and texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/shell/gamepads.h"

struct LauncherModel;

struct InputSourceEntry {
  std::string guid;
  std::string name;
  int32_t instance_id = -1;
  bool connected = false;
};

// A controller remembered in the console's input file (PS1 only).
struct RememberedPad {
  std::string guid;
  std::string name;
  bool custom_name = false;
};

// The gamepad part of a player's input-source combo, at most 32 entries.
std::vector<InputSourceEntry> input_source_entries(const LauncherModel* model, int player, const GamepadInfo* pads,
                                                   int pad_count, const std::vector<RememberedPad>& remembered);
// The text an entry is listed with.
std::string input_source_label(const InputSourceEntry& entry);
bool input_source_selected(const LauncherModel* model, int player, const InputSourceEntry& entry);
// Another seat's gamepad player uses the entry.
bool input_source_taken(const LauncherModel* model, int player, const InputSourceEntry& entry);

// The selected tab, back to player 1 when beyond the seats.
int controller_tab(int remembered, int seats);
float controller_tab_width(float available, int seats);

// The binding table's cell of the configuration page.
struct BindingCell {
  float label_width;
  float button_width;
  int buttons;  // 1 or 2 per cell
  float cell_width;
};
BindingCell binding_cell(float widest_name, int key_slots, bool gba_pad_mode);
int binding_columns(float available, float cell_width);
// The dead-zone slider's top: 50 while the value is at most 50, else 100.
int deadzone_slider_max(int deadzone);
// The gyro meter's output for a rate (rad/s) and sensitivity.
float gyro_meter_output(float rate, float sensitivity);

// The shortcut table shows its controller column.
int assist_controller_column_visible(const LauncherModel* model, const GamepadInfo* pads, int pad_count);
// A PS1 single-button shortcut needs the chord hint.
bool shortcut_chord_hint_needed(const LauncherModel* model);
// The fast-forward value stored for a shown speed, clamped to the limits.
int fast_forward_value(double shown, int scale, int minimum, int maximum);
