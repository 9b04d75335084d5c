// The player's mod choices in "state.toml": selected versions, feature
// switches, option values and the files chosen for required assets.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_catalog.h"

// Replaces `package_states` with the file's contents; a missing file is no
// choices. Malformed lines are skipped.
bool mod_catalog_read_state(ModCatalog& catalog, std::string* error);
// Replaces the file with `package_states`; memory is not changed.
bool mod_catalog_write_state(const ModCatalog& catalog, std::string* error);
// The text the writer produces.
std::string mod_state_file_text(const ModCatalog& catalog);

// The saved replay-recording choice in `folder`/state.toml: 1 or 0, or -1
// when none was saved. The process-wide catalog is not touched.
int mod_saved_record_gameplay(const std::filesystem::path& folder);
