// The memory-card manager as the launcher's frame loop hosts it: the window
// frame, its backup section and status line are the shell's; the panes, the
// questions, the details and the file dialogs come from here.
#include "launcher/content/file_pickers.h"
#include "launcher/extras/card_manager.h"
#include "launcher/shell/card_manager_window.h"

namespace {

bool manager_open() { return card_manager().open; }
void set_manager_open(bool open) { card_manager().open = open; }
bool draft_unsaved(int card) { return card_manager().drafts[card & 1].dirty; }
void queue_action(int kind) { card_manager().pending = PendingCardAction{kind, 0, {}, nullptr, false}; }
bool take_close_flag() {
  const bool flag = card_manager().close_launcher;
  card_manager().close_launcher = false;
  return flag;
}
const char* status_text() { return card_manager().status.c_str(); }
bool details_open() { return card_manager().details_open; }
void close_details() { card_manager().details_open = false; }
const char* backup_folder(int location) {
  const CardManagerState& m = card_manager();
  return m.service && m.service->backup_folder && m.instance ? m.service->backup_folder(m.instance, location) : nullptr;
}
void choose_backup_folder(int location) {
  FilePickerRequest request;
  request.kind = kPickFolder;
  request.title = "Memory card backup folder";
  request.on_done = [location](const char* path) {
    if (path && path[0]) card_manager_ui::choose_backup_folder(location, path);
  };
  run_file_picker(request, "");
}
bool run_queued_file_dialog() { return card_manager_ui::answer_file_selection(); }

}  // namespace

void register_card_manager_pages() {
  LauncherCardManager m{};
  m.is_open = manager_open;
  m.set_open = set_manager_open;
  m.draft_unsaved = draft_unsaved;
  m.queue_action = queue_action;
  m.continue_pending = card_manager_ui::continue_pending;
  m.take_close_flag = take_close_flag;
  m.status_text = status_text;
  m.details_open = details_open;
  m.close_details = close_details;
  m.draw_details = card_manager_ui::draw_details;
  m.backup_folder = backup_folder;
  m.choose_backup_folder = choose_backup_folder;
  m.draw_pane = card_manager_ui::draw_pane;
  m.dialogs = card_manager_ui::dialogs;
  m.run_queued_file_dialog = run_queued_file_dialog;
  m.reset = reset_card_manager;
  launcher_register_card_manager(m);
}
