#include "tests/run/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/hash.h"
#include "tests/support/picture.h"

namespace runtest {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void collect_output(int out_fd, int err_fd, const char* out_path, const char* err_path, ChildResult& result) {
  close(out_fd);
  close(err_fd);
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  std::remove(out_path);
  std::remove(err_path);
}

// A child that has not ended by then is stuck: the test fails with the
// stacks of its process group rather than running into the suite's timeout
// with nothing to show.
constexpr int kChildLimitSeconds = 600;

std::vector<pid_t> group_members(pid_t group) {
  std::vector<pid_t> members;
  DIR* proc = opendir("/proc");
  if (!proc) return members;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = pid_t(std::atoi(e->d_name));
    if (pid > 0 && getpgid(pid) == group) members.push_back(pid);
  }
  closedir(proc);
  return members;
}

std::string run_and_capture(std::vector<std::string> argv_text) {
  char path[] = "/tmp/run-child-stack-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 1);
    dup2(fd, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  close(fd);
  std::string text = slurp(path);
  std::remove(path);
  return text;
}

std::string stacks_of_group(pid_t group) {
  std::string report;
  for (const pid_t pid : group_members(group)) {
    const std::string comm = slurp("/proc/" + std::to_string(pid) + "/comm");
    report += "--- pid " + std::to_string(pid) + " " + comm;
    if (comm.rfind("bash", 0) == 0 || comm.rfind("Xvfb", 0) == 0 || comm.rfind("with-display", 0) == 0) continue;
    report += run_and_capture(
        {"timeout", "60", "gdb", "-p", std::to_string(pid), "-batch", "-nx", "-ex", "thread apply all bt"});
  }
  return report;
}

}  // namespace

ChildResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& working_dir, const std::map<std::string, std::string>& environment) {
  return run_program_until(program, arguments, working_dir, environment, nullptr, 0);
}

ChildResult run_program_until(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& working_dir, const std::map<std::string, std::string>& environment,
                              const std::function<bool()>& done, int timeout_seconds) {
  char out_path[] = "/tmp/run-child-out-XXXXXX";
  char err_path[] = "/tmp/run-child-err-XXXXXX";
  const int out_fd = mkstemp(out_path);
  const int err_fd = mkstemp(err_path);
  ChildResult result;
  if (out_fd < 0 || err_fd < 0) return result;

  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // Its own process group, so that a wrapper, its display server and the
    // program under it end together.
    setpgid(0, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, 0);
    if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(127);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    // No desktop dialogs can appear from a test.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);
  int status = 0;
  if (pid > 0) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(done ? timeout_seconds : kChildLimitSeconds);
    // Short programs are collected at once; long ones are looked at every 50 ms.
    useconds_t pause = 1000;
    bool asked = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
        collect_output(out_fd, err_fd, out_path, err_path, result);
        return result;
      }
      if (done && done()) {
        asked = true;
        break;
      }
      usleep(pause);
      pause = std::min<useconds_t>(pause * 2, 50000);
    }
    // Past its time: the stacks say where it stuck.
    std::string stacks;
    if (!asked) stacks = stacks_of_group(pid);
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    result.killed = true;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    collect_output(out_fd, err_fd, out_path, err_path, result);
    if (!asked)
      result.err += "\n[test] the child was still running after " +
                    std::to_string(done ? timeout_seconds : kChildLimitSeconds) + " s and was killed; its stacks:\n" +
                    stacks;
    return result;
  }
  collect_output(out_fd, err_fd, out_path, err_path, result);
  return result;
}

std::string file_sha1(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!testsupport::read_binary(path, bytes)) return {};
  return sha1_hex(sha1_digest(bytes.data(), bytes.size()));
}

}  // namespace runtest
