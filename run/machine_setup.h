// Building the machine for a run and binding it to the execution core: the
// BIOS back-end, the cartridge devices, the sound driver watch, the save chip
// with its battery file, the guest CPU at reset and the BIOS boot.
#pragma once

namespace velmorant {

struct RunSession;

// Exit code of a refusal (1, its line printed), or -1 to go on.
int build_and_bind_machine(RunSession& session);

}  // namespace velmorant
