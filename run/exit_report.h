// The end of a windowed or headless run: hooks removed, the battery save
// written, the bounded-run summary, picture and capture dumps, statistics and
// the exit code.
#pragma once

#include <cstdint>
#include <vector>

namespace velmorant {

struct RunSession;

int finish_run(RunSession& session);

// The picture a dump shows: the whole view rendered from the registers and
// memories as they are now (RGB24, view width x view height).
std::vector<uint8_t> compose_dump_picture(const RunSession& session);

}  // namespace velmorant
