// Runs the game program as a child process with an argument vector (no
// shell) and collects its exit code, standard output and standard error.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace runtest {

struct ChildResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// `arguments` excludes the program; `environment` entries are added to the
// inherited environment; the child runs in `working_dir` when not empty.
ChildResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& working_dir = {},
                        const std::map<std::string, std::string>& environment = {});

#ifdef VELMORANT_GAME_PROGRAM
// The game program under test.
inline std::string game_program() { return VELMORANT_GAME_PROGRAM; }
#endif

std::string file_sha1(const std::string& path);

}  // namespace runtest
