#include "launcher/settings/controller_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "launcher/shell/model.h"
#include "launcher/shell/seat_accessors.h"

namespace {

constexpr size_t kMaxEntries = 32;

bool is_gamepad_player(const LauncherModel* m, int p) { return m->settings.player_input_source[p] == kInputGamepad; }

const GamepadInfo* pad_with_guid(const GamepadInfo* pads, int n, const std::string& guid) {
  for (int i = 0; i < n; ++i)
    if (!guid.empty() && guid == pads[i].guid) return &pads[i];
  return nullptr;
}

bool listed(const std::vector<InputSourceEntry>& list, const std::string& guid) {
  return std::any_of(list.begin(), list.end(), [&](const InputSourceEntry& e) { return e.guid == guid; });
}

std::string shown_name(std::string name) { return name.empty() || name == "Gamepad" ? "Controller" : name; }

// The player's data matches the entry, as the list marks a selection.
bool player_matches(const LauncherModel* m, int p, const InputSourceEntry& e, bool by_guid_only) {
  if (!is_gamepad_player(m, p)) return false;
  const int assigned = m->settings.player_pad_instance[p];
  if (by_guid_only || !e.connected || assigned == 0) return e.guid == m->settings.player_pad_guid[p];
  return assigned == e.instance_id + 1;
}

}  // namespace

std::vector<InputSourceEntry> input_source_entries(const LauncherModel* m, int player, const GamepadInfo* pads,
                                                   int pad_count, const std::vector<RememberedPad>& remembered) {
  std::vector<InputSourceEntry> list;
  if (m == nullptr) return list;
  player = std::clamp(player, 0, kLauncherPlayers - 1);
  pad_count = std::clamp(pad_count, 0, kGamepadSlots);
  const bool psx = lm_profile_is(m, "psx");
  if (psx) {
    for (const RememberedPad& r : remembered) {
      if (r.guid.empty() || listed(list, r.guid) || list.size() >= kMaxEntries) continue;
      InputSourceEntry e{r.guid, r.name, -1, false};
      if (const GamepadInfo* pad = pad_with_guid(pads, pad_count, r.guid)) {
        e.connected = true;
        e.instance_id = pad->instance_id;
        if (!r.custom_name && pad->name[0] && std::strcmp(pad->name, "Gamepad") != 0) e.name = pad->name;
      }
      list.push_back(e);
    }
  }
  const std::string own_guid = m->settings.player_pad_guid[player];
  if (is_gamepad_player(m, player) && !own_guid.empty() && !listed(list, own_guid) && list.size() < kMaxEntries) {
    InputSourceEntry e{own_guid, m->player_pad_name[player], -1, false};
    if (const GamepadInfo* pad = pad_with_guid(pads, pad_count, own_guid)) {
      e.connected = true;
      e.instance_id = pad->instance_id;
    }
    list.push_back(e);
  }
  const bool was_empty = list.empty();
  for (int i = 0; i < pad_count && list.size() < kMaxEntries; ++i) {
    const GamepadInfo& pad = pads[i];
    if (pad.guid[0] == '\0') continue;
    std::string name = pad.name;
    if (!psx && was_empty) {
      int earlier = 0;
      for (int j = 0; j < i; ++j)
        if (std::strcmp(pads[j].guid, pad.guid) == 0) ++earlier;
      if (earlier > 0) name = shown_name(name) + " (" + std::to_string(earlier + 1) + ")";
    } else if (listed(list, pad.guid)) {
      continue;
    }
    list.push_back({pad.guid, name, pad.instance_id, true});
  }
  for (InputSourceEntry& e : list) e.name = shown_name(e.name);
  return list;
}

std::string input_source_label(const InputSourceEntry& entry) {
  return entry.connected ? entry.name : entry.name + " (disconnected)";
}

bool input_source_selected(const LauncherModel* m, int player, const InputSourceEntry& entry) {
  return m && player_matches(m, std::clamp(player, 0, 7), entry, lm_profile_is(m, "psx"));
}

bool input_source_taken(const LauncherModel* m, int player, const InputSourceEntry& entry) {
  if (m == nullptr) return false;
  const int seats = lm_seat_count(m);
  const bool psx = lm_profile_is(m, "psx");
  for (int p = 0; p < seats; ++p)
    if (p != player && player_matches(m, p, entry, psx)) return true;
  return false;
}

int controller_tab(int remembered, int seats) { return remembered >= 0 && remembered < seats ? remembered : 0; }

float controller_tab_width(float available, int seats) {
  if (seats < 1) seats = 1;
  return std::min(120.0f, (available - 4.0f * static_cast<float>(seats - 1)) / static_cast<float>(seats));
}

BindingCell binding_cell(float widest_name, int key_slots, bool gba_pad_mode) {
  BindingCell c{};
  c.label_width = std::max(70.0f, widest_name + 20.0f);
  if (gba_pad_mode || key_slots > 1) {
    c.buttons = 2;
    c.button_width = 118.0f;
    c.cell_width = c.label_width + 118.0f + 6.0f + 118.0f + 16.0f;
  } else {
    c.buttons = 1;
    c.button_width = 160.0f;
    c.cell_width = c.label_width + 160.0f + 16.0f;
  }
  return c;
}

int binding_columns(float available, float cell_width) {
  const int n = cell_width > 0 ? static_cast<int>(std::floor(available / cell_width)) : 1;
  return std::clamp(n, 1, 4);
}

int deadzone_slider_max(int deadzone) { return deadzone <= 50 ? 50 : 100; }

float gyro_meter_output(float rate, float sensitivity) {
  return std::clamp(-128.0f * rate * sensitivity, -1536.0f, 1536.0f);
}

int assist_controller_column_visible(const LauncherModel* m, const GamepadInfo* pads, int pad_count) {
  if (m == nullptr || m->profile == nullptr || !lm_profile_is(m, "psx")) return 1;
  if (!is_gamepad_player(m, 0)) return 0;
  const int assigned = m->settings.player_pad_instance[0];
  const char* guid = m->settings.player_pad_guid[0];
  for (int i = 0; i < std::clamp(pad_count, 0, kGamepadSlots); ++i) {
    if (assigned != 0 && pads[i].instance_id + 1 == assigned) return 1;
    if (assigned == 0 && guid[0] && std::strcmp(pads[i].guid, guid) == 0) return 1;
  }
  return 0;
}

bool shortcut_chord_hint_needed(const LauncherModel* m) {
  if (m == nullptr || !lm_profile_is(m, "psx")) return false;
  for (int i = 0; i < std::clamp(m->shortcut_count, 0, kLauncherShortcuts); ++i) {
    const int32_t code = m->settings.shortcut_pads[i];
    if (code >= 1 && code <= 999) return true;
  }
  return false;
}

int fast_forward_value(double shown, int scale, int minimum, int maximum) {
  if (!std::isfinite(shown)) return minimum;
  const double lo = double(minimum) / scale, hi = double(maximum) / scale;
  return static_cast<int>(std::llround(std::clamp(shown, lo, hi) * scale));
}
