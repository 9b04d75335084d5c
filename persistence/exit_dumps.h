// What a run leaves behind when it ends: the summary of code that ran in the
// interpreter instead of translated code, the coverage report, and the
// developer dumps that environment switches ask for (instruction flight
// recorder, interrupt and software-interrupt logs, internal work RAM).
#pragma once

#include <string>

namespace gba {
class GbaBus;
}

struct ExitDumpContext {
  std::string proposal_path;
  std::string coverage_path;
  const gba::GbaBus* machine = nullptr;
};

void write_exit_dumps(const ExitDumpContext& context);
