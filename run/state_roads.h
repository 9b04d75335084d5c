// The run's savestate roads: the snapshot context of the session, state
// loads followed by the resynchronisation the run driver needs ("--load-state",
// slots, the debug server), and the final state dump of a bounded run.
#pragma once

#include <string>

#include "persistence/action_pump.h"
#include "persistence/snapshot.h"
#include "run/core_thread.h"

namespace velmorant {

struct RunSession;

// The machine, the cartridge's SHA-1 text, the run's step, cycle and
// last-frame counters and the mod state registry.
SnapshotContext session_snapshot_context(RunSession& s);

// Loads the file; on success the clock, the frame mark, the keys and the
// sound output follow the restored machine.
bool load_state_and_resync(RunSession& s, const std::string& path, std::string& error);
bool save_state_file(RunSession& s, const std::string& path, std::string& error);

// Loads a file a client names inside `folder` (opened without following
// links), then resynchronises as above.
bool load_state_in_folder_and_resync(RunSession& s, const std::string& folder, const std::string& name,
                                     std::string& error);

// The debug server's file operations on names inside `folder`
// (resynchronised by the core thread callbacks after a load).
SnapshotFileOp snapshot_save_op(RunSession& s, const std::string& folder);
SnapshotFileOp snapshot_load_op(RunSession& s, const std::string& folder);

struct DiagnosticWiring;
// The replay diagnostics' snapshots in memory: serialise and apply with the
// session's context, and after an applied one the rewind history starts
// over (make_diagnostic_hooks resynchronises the machine).
void wire_diagnostic_snapshots(RunSession& s, DiagnosticWiring& wiring);

struct ObserveServerWiring;
// The observe server's savestate requests, posted to the action pump
// through `slot` (the pump performs them between frames).
void wire_observer_posters(ObserveServerWiring& wiring, ObserverRequestSlot& slot);

}  // namespace velmorant
