// The start-up glue between the entry point and the run: decides between the
// launcher and a direct start. This build starts directly.
#pragma once

#include <string>
#include <vector>

namespace velmorant {
struct RunOptions;
}

// 0: run the game with `arguments` (the launcher's own options removed);
// non-zero: the player closed the launcher.
int launcher_main(std::vector<std::string>& arguments, velmorant::RunOptions& options);
