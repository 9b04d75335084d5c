// The pickers for files a mod feature needs from the player: one resource's
// file or folder picker, the walk through the required files still missing
// after a feature is turned on, and a chosen folder as a "file:" URL.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "launcher/extras/mod_service_slots.h"

struct LauncherModel;

using ModResourceDone = std::function<void(const char* path, bool ok)>;

void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const TovrekLauncherCModResource& resource, ModResourceDone done);
void prompt_missing_mod_resources(LauncherModel* model, const char* package_id, const char* feature_id, int start);

// The resource's patterns: the comma-separated pieces that are not empty.
std::vector<std::string> mod_resource_patterns(const char* extensions);
// "directory" or "folder", exactly.
bool mod_resource_is_folder(const char* kind);

bool check_folder_choice(const char* path, std::string* url, std::string* error);
std::string path_to_file_url(const std::string& path);
