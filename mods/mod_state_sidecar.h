// One opaque mod-state payload kept outside any snapshot: "<key>.mods" in a
// folder, tied to an identity text, with the previous generation in
// "<key>.bak" as the fallback when the current one is missing or damaged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr size_t kSidecarMaxIdentity = 256;
inline constexpr size_t kSidecarMaxPayload = size_t(16) << 20;

enum class SidecarSlotRead : int { loaded = 0, absent = 1, damaged = 2, identity_mismatch = 3 };

bool mod_state_write_sidecar(const std::filesystem::path& folder, const std::string& slot_key,
                             const std::string& identity, const std::vector<uint8_t>& payload, std::string* error);
bool mod_state_load_sidecar(const std::filesystem::path& folder, const std::string& slot_key,
                            const std::string& identity, std::vector<uint8_t>* payload, std::string* error);
// `payload` is replaced only when the result is `loaded`.
SidecarSlotRead mod_state_read_sidecar_slot(const std::filesystem::path& file, const std::string& identity,
                                            std::vector<uint8_t>& payload);
bool mod_state_normalize_slot_key(const std::string& key, std::string* out, std::string* error);
// A drive letter and a colon not followed by a separator.
bool path_is_drive_relative(const std::filesystem::path& folder);
