// The memory-card manager's window as the frame loop hosts it for PS1
// hosts: the window frame, the held launcher close while a card draft has
// unsaved changes, and the manager's desktop file dialogs between frames.
// The manager itself (its panes, card service, questions and dialogs) is
// supplied by the sibling pages through LauncherCardManager; without it the
// window never opens.
#pragma once

#include <cstddef>

#include "launcher/shell/model.h"
#include "launcher/shell/theme.h"

struct LauncherCardManager {
  bool (*is_open)();
  void (*set_open)(bool open);
  bool (*draft_unsaved)(int card);
  // Pending actions: 3 closes the manager window, 4 closes the launcher.
  void (*queue_action)(int kind);
  void (*continue_pending)();
  // Set when a held launcher close may go on; reading clears it.
  bool (*take_close_flag)();
  const char* (*status_text)();
  bool (*details_open)();
  void (*close_details)();
  void (*draw_details)();
  // Folder of backup location 0 (primary) or 1 (secondary), or null.
  const char* (*backup_folder)(int location);
  void (*choose_backup_folder)(int location);
  void (*draw_pane)(int card, float width, float height);
  void (*dialogs)();
  // Runs a queued desktop file request outside the frame; false when none.
  bool (*run_queued_file_dialog)();
  void (*reset)();
};
void launcher_register_card_manager(const LauncherCardManager& manager);
const LauncherCardManager* launcher_card_manager();

// Frame-loop steps: before drawing, whether a close is held (it then clears
// close_requested); the window; after presenting, the file dialogs and the
// release of a held close; at the loop's end, the reset.
void card_manager_hold_close(bool* close_requested);
void draw_card_manager_window(LauncherModel* model, const LauncherTheme& theme);
void card_manager_after_present(bool* close_requested);
void card_manager_reset();

// The window's size rules: initial and smallest sizes scaled by the font
// size / 16, capped by the display less 24 in each direction.
void card_manager_window_sizes(float display_w, float display_h, float font_size, float* min_w, float* min_h,
                               float* initial_w, float* initial_h, float* max_w, float* max_h);
