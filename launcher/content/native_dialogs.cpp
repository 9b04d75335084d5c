#include "launcher/content/native_dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/content/ascii_text.h"
#include "platform/file_dialog.h"
#include "platform/log.h"
#include "platform/switches.h"

namespace {

std::string joined(const std::vector<std::string>& patterns) {
  std::string text;
  for (const std::string& p : patterns) {
    if (p.empty()) continue;
    if (!text.empty()) text += ";";
    text += p;
  }
  return text;
}

std::string g_failure;

int run_tool(const std::vector<std::string>& argv, std::string& chosen) {
  std::string output;
  const int status = platform::run_program_capture(argv, output);
  switch (platform::dialog_exit_outcome(status)) {
    case platform::DialogOutcome::Unavailable: return -1;
    case platform::DialogOutcome::Failed:
      g_failure = argv[0] + " ended with exit status " + std::to_string(status);
      return -1;
    case platform::DialogOutcome::Cancelled: return 0;
    case platform::DialogOutcome::Chosen: break;
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (output.empty()) return 0;
  chosen = output;
  return 1;
}

}  // namespace

const std::string& native_picker_failure() { return g_failure; }

std::string native_picker_tool() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x && *x) && !(wayland && *wayland)) return {};
  for (const char* tool : {"zenity", "kdialog"})
    if (!platform::find_on_path(tool).empty()) return tool;
  return {};
}

bool native_picker_available() { return !native_picker_tool().empty(); }

bool file_matches_patterns(const std::string& path, const std::vector<std::string>& patterns) {
  const size_t slash = path.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  const std::string extension = dot == std::string::npos ? "" : ascii_lower(base.substr(dot));
  for (const std::string& p : patterns) {
    if (p == "*" || p == "*.*") return true;
    if (p.size() < 3 || p[0] != '*' || p[1] != '.' || extension.empty()) continue;
    if (ascii_lower(p.substr(1)) == extension) return true;
  }
  return false;
}

int pick_open_file(const char* title, const std::vector<std::string>& patterns, const char* description,
                   std::string& chosen) {
  chosen.clear();
  const std::string caption = title && title[0] ? title : "Select file";
  std::vector<platform::DialogFilter> filters;
  if (!patterns.empty()) filters.push_back({description ? description : "", joined(patterns)});
  std::string path;
  switch (platform::open_file_dialog(caption, filters, path, &g_failure)) {
    case platform::DialogOutcome::Unavailable:
    case platform::DialogOutcome::Failed: return -1;
    case platform::DialogOutcome::Cancelled: return 0;
    case platform::DialogOutcome::Chosen: break;
  }
  if (!patterns.empty() && !file_matches_patterns(path, patterns)) {
    platform::message_box(caption,
                          "That file type is not allowed for this picker.\nPlease choose a file matching the filter.",
                          platform::MessageIcon::Warning);
    return 0;
  }
  chosen = path;
  return 1;
}

int pick_save_file(const char* title, const std::vector<std::string>& patterns, const char* description,
                   std::string& chosen) {
  chosen.clear();
  const std::string tool = native_picker_tool();
  if (tool.empty()) return -1;
  const std::string caption = title && title[0] ? title : "Save file";
  std::string list;
  for (const std::string& p : patterns) list += (list.empty() ? "" : " ") + p;
  std::vector<std::string> argv;
  if (tool == "zenity") {
    argv = {"zenity", "--file-selection", "--save", "--title=" + caption};
    if (!list.empty()) argv.push_back("--file-filter=" + std::string(description ? description : "") + " | " + list);
  } else {
    argv = {"kdialog", "--title", caption, "--getsavefilename", "."};
    if (!list.empty()) argv.push_back(list + "|" + (description ? description : ""));
  }
  return run_tool(argv, chosen);
}

int pick_folder(const char* title, const char* default_folder, std::string& chosen) {
  chosen.clear();
  const std::string tool = native_picker_tool();
  if (tool.empty()) return -1;
  const std::string caption = title && title[0] ? title : "Select folder";
  const std::string start = default_folder && default_folder[0] ? default_folder : ".";
  if (tool == "zenity") {
    std::vector<std::string> argv = {"zenity", "--file-selection", "--directory", "--title=" + caption};
    if (default_folder && default_folder[0]) argv.push_back("--filename=" + start + "/");
    return run_tool(argv, chosen);
  }
  return run_tool({"kdialog", "--title", caption, "--getexistingdirectory", start}, chosen);
}

int run_picker_selftest() {
  if (!platform::switches().ui_picker_selftest) return 0;
  const std::string tool = native_picker_tool();
  platform::out("[picker-selftest] native_available=%d\n", tool.empty() ? 0 : 1);
  std::string path;
  const int result = tool.empty() ? -1 : pick_open_file("Select game file", {}, nullptr, path);
  platform::out("[picker-selftest] result=%d path=[%s]\n", result == 1 ? 1 : 0, path.c_str());
  platform::out_now("[picker-selftest] builtin_fallback=%s\n", tool.empty() || result < 0 ? "yes" : "no");
  return 1;
}
