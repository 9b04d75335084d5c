// The in-game settings menu as data: a catalogue of items grouped into
// sections and nested sub-sections, the open state, the current section and
// row, press-twice confirmation and a short notice ("toast"). It draws
// nothing and knows no setting: values, actions, enablement and texts come
// from the host's callbacks. Every operation accepts a null menu.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_menu.h"

namespace velmorant {

enum RuntimeMenuKind : int32_t { kMenuToggle = 0, kMenuRange = 1, kMenuChoice = 2, kMenuAction = 3, kMenuText = 4 };

struct RuntimeMenuItem {
  const char* key = nullptr;
  const char* section = nullptr;  // "A/B/C"; null or empty: "Settings"
  const char* label = nullptr;
  const char* description = nullptr;
  int32_t kind = kMenuToggle;
  int32_t minimum = 0, maximum = 0, step = 0;
  const char* const* choice_labels = nullptr;
  uint64_t choice_count = 0;               // 0: maximum - minimum + 1
  const int32_t* choice_values = nullptr;  // null: minimum + index
};

inline RuntimeMenuItem runtime_menu_item_of(const char* key, const char* section, const char* label,
                                            const char* description, int32_t kind, int32_t minimum = 0,
                                            int32_t maximum = 0, int32_t step = 0, const char* const* labels = nullptr,
                                            uint64_t count = 0) {
  return RuntimeMenuItem{key, section, label, description, kind, minimum, maximum, step, labels, count, nullptr};
}

struct RuntimeMenu;

struct RuntimeMenuSpec {
  const char* title = nullptr;
  const char* subtitle = nullptr;
  const RuntimeMenuItem* items = nullptr;  // filled by the menu
  uint64_t item_count = 0;
  void* context = nullptr;
  int (*get_value)(void* context, const RuntimeMenuItem* item, int32_t* out) = nullptr;
  int (*set_value)(void* context, const RuntimeMenuItem* item, int32_t value) = nullptr;
  int (*run_action)(void* context, const RuntimeMenuItem* item) = nullptr;
  int (*is_enabled)(void* context, const RuntimeMenuItem* item) = nullptr;
  void (*changed)(void* context) = nullptr;
  void (*state)(void* context, int open) = nullptr;
  int (*get_text)(void* context, const RuntimeMenuItem* item, char* buffer, uint64_t size) = nullptr;
  int (*set_text)(void* context, const RuntimeMenuItem* item, const char* text, RuntimeMenu* menu) = nullptr;
  const char* platform = nullptr;
  const char* select_label = nullptr;
  const char* back_label = nullptr;
  int32_t touch_layout = 0;
  int32_t options = 0;  // bit 0: skip disabled rows when moving
  uint64_t features = 0;
  uint32_t view_mode_labels = 0;  // bit 1: "16:9 fixed", bit 2: "Adaptive"
  const char* native_label = nullptr;
  const char* fixed_label = nullptr;
  const char* adaptive_label = nullptr;
  int32_t window_scale_max = 0;
  int32_t resolution_scale_max = 0;
  const RuntimeMenuItem* host_items = nullptr;
  uint64_t host_item_count = 0;
  int32_t state_slot_max = 0;
};

inline constexpr uint32_t kToastShortTicks = 90;
inline constexpr uint32_t kToastLongTicks = 180;
inline constexpr int kMenuMaxDepth = 8;
inline constexpr size_t kMenuMaxPath = 191;

// One row of the current section: an item, or a sub-section.
struct RuntimeMenuRow {
  int32_t item = -1;  // index in the catalogue, -1 for a sub-section
  std::string name;   // the sub-section's name
};

struct RuntimeMenu final : HostMenu {
  RuntimeMenuSpec spec;
  std::vector<std::string> sections;
  int32_t section = 0;
  int32_t row = 0;
  int32_t open_flag = 0;
  int32_t level = 0;  // 0 section list, 1 inside a section
  std::string sub_path;
  int32_t saved_rows[kMenuMaxDepth] = {};
  uint64_t depth = 0;
  uint32_t toast_ticks = 0;
  float toast_carry = 0;
  std::string toast;
  int32_t armed = -1;
  int32_t editing = 0;
  char edit_buffer[128] = {};
  float game_dimming = 0.5882353f;
  float menu_opacity = 1.0f;
  std::string status[2];
  std::vector<RuntimeMenuItem> catalogue;
  std::vector<const char*> view_labels;
  std::vector<int32_t> view_values;
  std::vector<const char*> confirmations;

  bool is_open() const override { return open_flag != 0; }
  bool shows_status() const override { return !status[0].empty() || !status[1].empty(); }
  void open() override;
  void close() override;
  bool editing_text() const override;
  void input(MenuAction action, bool pressed, bool repeat) override;
  void draw_imgui() override;
};

// Null when the menu description is null or selects nothing.
RuntimeMenu* runtime_menu_create(const RuntimeMenuSpec* spec);
void runtime_menu_destroy(RuntimeMenu* menu);
bool runtime_menu_is_open(const RuntimeMenu* menu);
void runtime_menu_open(RuntimeMenu* menu);
void runtime_menu_close(RuntimeMenu* menu);
// Actions: 0 toggle, 1 back, 2 previous, 3 next, 4 decrease, 5 increase,
// 6 accept. True when the menu consumed it.
bool runtime_menu_input(RuntimeMenu* menu, int32_t action, bool pressed, bool repeat);
bool runtime_menu_editing_text(const RuntimeMenu* menu);

// What the drawing uses.
std::vector<RuntimeMenuRow> runtime_menu_rows(const RuntimeMenu* menu);
const RuntimeMenuItem* runtime_menu_item(const RuntimeMenu* menu, int32_t index);
// The current path with " > " between its components, cut to `size` - 1.
std::string runtime_menu_path_text(const RuntimeMenu* menu, size_t size);
std::string runtime_menu_value_text(const RuntimeMenu* menu, const RuntimeMenuItem* item);
bool runtime_menu_item_enabled(const RuntimeMenu* menu, const RuntimeMenuItem* item);
bool runtime_menu_enter_subsection(RuntimeMenu* menu, const std::string& name);
// Out of a sub-section (true), or false at a section's top.
bool runtime_menu_back(RuntimeMenu* menu);
void runtime_menu_select_section(RuntimeMenu* menu, int32_t index, bool enter);
void runtime_menu_back_to_sections(RuntimeMenu* menu);
void runtime_menu_apply(RuntimeMenu* menu, int32_t direction, bool accept, bool repeat);
bool runtime_menu_read_text(RuntimeMenu* menu, const RuntimeMenuItem* item, char* buffer, size_t size);
bool runtime_menu_write_text(RuntimeMenu* menu, const RuntimeMenuItem* item, const char* text);
// Counts the toast down by `ticks` 1/60 s ticks (fractions carried).
void runtime_menu_tick_toast(RuntimeMenu* menu, float ticks);

// Operations for hosts that drive the menu themselves.
void runtime_menu_set_dimming(RuntimeMenu* menu, float dimming, float opacity);
void runtime_menu_show_toast(RuntimeMenu* menu, const char* text);
// Arms `item` for a second press (notice `text`, "Press again to confirm"
// when null); true on the second press of the same item while the notice
// lasts.
bool runtime_menu_confirm(RuntimeMenu* menu, int32_t item, const char* text);
void runtime_menu_set_status(RuntimeMenu* menu, const char* first, const char* second);
// Opens inside the section named `section`; false when there is none.
bool runtime_menu_open_section(RuntimeMenu* menu, const char* section);
// The items whose section path is exactly `section`, and the n-th of them
// (-1 when there is none).
int32_t runtime_menu_section_item_count(const RuntimeMenu* menu, const char* section);
int32_t runtime_menu_section_item(const RuntimeMenu* menu, const char* section, int32_t n);
int32_t runtime_menu_visible_rows(const RuntimeMenu* menu);
int32_t runtime_menu_current_index(const RuntimeMenu* menu);

struct RuntimeMenuRowInfo {
  const RuntimeMenuItem* item = nullptr;  // null for a sub-section
  std::string label;
  std::string value;  // the value text, or a text item's contents
  bool enabled = false;
};
bool runtime_menu_describe_row(RuntimeMenu* menu, int32_t row, RuntimeMenuRowInfo& info);

// Draws the open menu into the current ImGui frame (nothing without one).
void runtime_menu_draw_imgui(RuntimeMenu* menu);

}  // namespace velmorant
