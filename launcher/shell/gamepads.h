// The launcher's own view of the game controllers while its window is open:
// a process-wide table of eight open pads, refreshed from SDL's device list.
// Main thread only; SDL's game controller subsystem must be initialised.
#pragma once

#include <cstdint>

struct GamepadInfo {
  int32_t instance_id;
  char name[64];
  char guid[40];
  int32_t has_gyro;
  float gyro;
};

constexpr int kGamepadSlots = 8;

// Fills up to `capacity` (at most 8) entries from SDL's devices in order,
// opening new pads into free slots and closing slots whose pad is no longer
// listed; returns the number of entries.
int gamepads_open(GamepadInfo* list, int capacity, int want_gyro);
void gamepads_close_all();
// 1 when the pad is not open, or no button is down and every axis rests.
int gamepad_idle(int32_t instance_id);
// Bit i set while button i (0..20) is down; 0 when the pad is not open.
uint32_t gamepad_button_mask(int32_t instance_id);
