// Start-up of a run: base directory, launch configuration, mod catalog, the
// BIOS and cartridge images and the proof of the cartridge's identity.
#pragma once

#include <string>

namespace velmorant {

struct RunSession;

// Exit code of a refusal (1, its line printed), or -1 to go on.
int run_startup(RunSession& session);

// The folder relative files are resolved against: the descriptor's base
// directory, else the program's folder, else the current directory.
std::string run_base_directory(const char* descriptor_base_dir, const std::string& program_path);

}  // namespace velmorant
