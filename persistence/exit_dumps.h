// What a run leaves behind when it ends: the summary of code that ran in the
// interpreter instead of translated code, and the coverage reports.
#pragma once

#include <string>

struct ExitDumpContext {
  std::string proposal_path;
  std::string coverage_path;
};

void write_exit_dumps(const ExitDumpContext& context);
