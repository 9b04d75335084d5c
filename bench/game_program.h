// The game program run whole by a benchmark: its standard output, its wall
// and CPU time, and when its bounded-run summary (written as the last frame
// ends) came. Header only, for the benchmarks that time what a player waits
// for: start, play, compiles and exit.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct GameRun {
  bool ok = false;  // it ran and exited 0
  std::string out;
  double wall_s = 0, cpu_s = 0;
  double after_summary_s = 0;  // from the bounded-run summary to the exit; 0 when none came
};

// Runs `program` with `args` in `folder`, its error stream discarded, with
// `env` as its whole environment (the benchmark's own when empty).
inline GameRun run_game_program(const std::string& program, const std::vector<std::string>& args,
                                const std::string& folder, std::vector<std::string> env = {}) {
  GameRun run;
  std::vector<std::string> text{program};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1 /* O_WRONLY */, 0);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  char buffer[4096];
  ssize_t n = 0;
  std::chrono::steady_clock::time_point summary{};
  bool summary_seen = false;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    run.out.append(buffer, size_t(n));
    if (!summary_seen && run.out.find("bounded_run ") != std::string::npos) {
      summary_seen = true;
      summary = std::chrono::steady_clock::now();
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return run;
  const auto end = std::chrono::steady_clock::now();
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  run.ok = true;
  run.wall_s = std::chrono::duration<double>(end - start).count();
  run.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  if (summary_seen) run.after_summary_s = std::chrono::duration<double>(end - summary).count();
  return run;
}

// The number after " name=" in a run's lines; 0 when there is none.
inline double summary_field(const std::string& out, const std::string& name) {
  const size_t at = out.find(" " + name + "=");
  return at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + name.size() + 2);
}

// The main of a benchmark that can run another build's program beside this
// one's: `--game=PATH` sets `program`, every other argument goes to the
// benchmark library.
inline int run_benchmarks_taking_game(int argc, char** argv, std::string& program) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (i > 0 && a.rfind("--game=", 0) == 0)
      program = a.substr(7);
    else
      rest.push_back(argv[i]);
  }
  int count = int(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
