#include "tests/run/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "machine/hash.h"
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
  int status = 0;
  if (pid > 0 && done) {
    for (int tick = 0; tick < timeout_seconds * 20; ++tick) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
        collect_output(out_fd, err_fd, out_path, err_path, result);
        return result;
      }
      if (done()) break;
      usleep(50000);
    }
    kill(pid, SIGKILL);
    result.killed = true;
  }
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  collect_output(out_fd, err_fd, out_path, err_path, result);
  return result;
}

std::string file_sha1(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!testsupport::read_binary(path, bytes)) return {};
  return sha1_hex(sha1_digest(bytes.data(), bytes.size()));
}

}  // namespace runtest
