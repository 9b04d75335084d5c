// The run driver's entry: from the argument vector and the game descriptor to
// a finished run and its process exit code.
#pragma once

namespace velmorant {

struct RunOptions;

// 0 normal end; 1 a refusal at start-up or a failed final save, dump or
// snapshot; 2-4 replay diagnostics outcomes.
int run_game(int argc, const char* const* argv, const RunOptions& options);

}  // namespace velmorant
