#include "launcher/content/bios_selection.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

constexpr size_t kMessageLimit = 255;
constexpr size_t kPathLimit = 511;

std::string cut(std::string s, size_t limit) {
  if (s.size() > limit) s.resize(limit);
  return s;
}

std::string full_path(const std::string& name) {
  if (name.empty()) return {};
  std::error_code ec;
  const fs::path p = fs::absolute(name, ec);
  return cut(ec ? name : p.lexically_normal().string(), kPathLimit);
}

bool has_check(const BiosHost& host) { return bool(host.check_with_game) || bool(host.check); }

int run_check(const BiosHost& host, const BiosState& state, const std::string& path, BiosJudgement& r) {
  std::memset(&r, 0, sizeof r);
  const int answer = host.check_with_game ? host.check_with_game(path, state.game_path, r) : host.check(path, r);
  r.message[sizeof r.message - 1] = '\0';
  return answer;
}

void accept(const BiosHost& host, BiosState& s, const std::string& path) {
  s.bios_path = path;
  s.pending_path.clear();
  s.backup_valid = false;
  s.backup_path.clear();
  bios_check(host, s);
  if (host.save_selection) host.save_selection();
}

}  // namespace

void bios_check(const BiosHost& host, BiosState& s) {
  s.usable = s.warning = s.needs_prepare = s.satisfied = s.rejected = false;
  s.message.clear();
  if (!host.shows_system_panel) {
    s.usable = true;
    return;
  }
  if (!has_check(host)) {
    if (s.bios_path.empty()) {
      s.usable = true;
      s.message = "Using OpenBIOS.";
    } else if (std::ifstream(s.bios_path).good()) {
      s.usable = true;
    } else {
      s.message = "BIOS file not found.";
    }
    return;
  }
  BiosJudgement r;
  if (!run_check(host, s, s.bios_path, r)) {
    s.message = "BIOS verification failed.";
    return;
  }
  s.satisfied = r.satisfied != 0;
  s.usable = r.usable || r.satisfied;
  s.warning = r.warning != 0;
  if (!s.bios_path.empty()) {
    s.needs_prepare = r.needs_prepare != 0;
    s.message = cut(r.message, kMessageLimit);
  } else if (r.message[0]) {
    s.message = cut(r.message, kMessageLimit);
  } else if (s.usable && host.bios_file_name.empty()) {
    s.message = "Using OpenBIOS.";
  }
}

void select_bios_file(const BiosHost& host, BiosState& s, const char* path) {
  const std::string candidate = full_path(path ? path : "");
  // Paths are compared exactly: on this system two spellings that differ in
  // case name two different files.
  if (candidate == s.bios_path) return;
  if (!has_check(host)) {
    accept(host, s, candidate);
    return;
  }
  BiosJudgement r;
  if (!run_check(host, s, candidate, r)) {
    std::memset(&r, 0, sizeof r);
    std::strcpy(r.message, "BIOS verification failed.");
    r.needs_prepare = !candidate.empty();
  }
  if (candidate.empty() || (r.usable && !r.needs_prepare)) {
    accept(host, s, candidate);
    return;
  }
  if (!r.usable && !r.needs_prepare) {
    s.message = r.message[0] ? cut(r.message, kMessageLimit) : "That file is not a usable BIOS.";
    s.rejected = true;
    return;
  }
  s.pending_path = candidate;
  s.message = r.message[0] ? cut(r.message, kMessageLimit)
                           : "This retail BIOS is not compiled into the current build. Generate & rebuild to add it "
                             "(or Use OpenBIOS).";
  if (!s.setup_open) {
    s.switch_open = true;
    return;
  }
  if (!s.backup_valid) s.backup_path = s.bios_path;
  s.bios_path = candidate;
  s.backup_valid = true;
  const std::string before = s.message;
  bios_check(host, s);
  if (s.message.empty()) s.message = before;
}

void recheck_bios_status(const BiosHost& host, BiosState& s) {
  s.switch_open = false;
  s.pending_path.clear();
  if (s.reopen_setup_after_job) {
    s.reopen_setup_after_job = false;
    s.setup_open = true;
  }
  bios_check(host, s);
}

void set_bios_path(const BiosHost& host, BiosState& s, const char* path) {
  accept(host, s, full_path(path ? path : ""));
}

int bios_required(const BiosHost& host, const BiosState& s) { return host.shows_system_panel && !s.satisfied; }

int bios_missing(const BiosHost& host, const BiosState& s) {
  return host.shows_system_panel && !s.satisfied && !s.usable;
}
