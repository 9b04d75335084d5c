// Debug-server mode: the guest runs on the core thread while the loopback
// debug server serves its commands on the calling thread; the run ends when
// the server does.
#pragma once

#include <string>

namespace velmorant {

struct RunSession;

// The exit code of the run (the exit steps of this mode included).
int run_debug_server_mode(RunSession& session);

// Where the server's snapshot and flight-recorder files go: the diagnostics
// folder (VELMORANT_DIAGNOSTICS_DIR, else "diagnostics" in the base folder).
std::string debug_files_folder(const std::string& base_dir);

}  // namespace velmorant
