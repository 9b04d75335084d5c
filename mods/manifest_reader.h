// Reads one package version's "manifest.toml" into a ModManifest, checking
// every field and compiling the cheats.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_catalog.h"

// Longest texts the launcher's records carry whole; longer ones are refused
// so a cut value never comes back naming another item.
inline constexpr size_t kModIdMaxLength = 95;
inline constexpr size_t kModVersionMaxLength = 31;
inline constexpr size_t kModChoiceValueMaxLength = 127;

// `manifest` must be fresh. False with one message in `error`.
bool mod_catalog_read_manifest(const std::filesystem::path& path, ModManifest& manifest, std::string* error);
