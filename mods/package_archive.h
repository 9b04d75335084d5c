// Installing ".gbamod" packages into mods/packages/<id>/<version> through a
// staging folder and one rename, and removing an installed version. Both
// report through the catalog's last error and rescan the packages.
#pragma once

#include <string>

// The version names a single folder: not empty, ".", "..", and without
// "/", "\" or ":".
bool mod_version_folder_name_valid(const std::string& version);

bool mod_package_install(void* context, const char* archive_path);
bool mod_package_remove(void* context, const char* package_id, const char* version);
