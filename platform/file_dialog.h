// Native open-file dialogs and message boxes through the desktop's dialog
// tools (zenity, then kdialog), started with an argument vector and never a
// shell. Without a display or either tool no dialog can be shown.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

struct DialogFilter {
  std::string description;  // "GBA ROM (*.gba;*.GBA)"
  std::string patterns;     // "*.gba;*.GBA"
};

// Failed: the tool ran but ended with an error (neither a choice nor the
// player's cancel); `failure` then says how.
enum class DialogOutcome { Chosen, Cancelled, Unavailable, Failed };

// True when a desktop session and a dialog tool are present.
bool dialogs_available();

DialogOutcome open_file_dialog(const std::string& title, const std::vector<DialogFilter>& filters,
                               std::string& chosen_path, std::string* failure = nullptr);

// How a dialog tool's exit status reads: 0 chosen, 1 the player cancelled,
// anything else an error of the tool.
DialogOutcome dialog_exit_outcome(int status);

enum class MessageIcon { Warning, Error };
void message_box(const std::string& caption, const std::string& text, MessageIcon icon);

// Runs a program with the given arguments (argv[0] is looked up on PATH) and
// collects its standard output; returns its exit status, or -1 when it could
// not be started.
int run_program_capture(const std::vector<std::string>& argv, std::string& output);

// Full path of a program found on PATH, or empty.
std::string find_on_path(const std::string& program);

}  // namespace platform
