#include "persistence/exit_dumps.h"

#include <cstdio>

#include "runtime/coverage.h"

void write_exit_dumps(const ExitDumpContext& context) {
  runtime_print_coverage_summary(context.proposal_path.empty() ? nullptr : context.proposal_path.c_str());
  runtime_write_reports("exit");
  std::fflush(stdout);
}
