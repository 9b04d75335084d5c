// Loading one overlay shared object of the cache: only a regular file that
// this user owns and nobody else may write, built for this overlay ABI; the
// callback table goes to its overlay_init before its function is resolved.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct GbaOverlayCallbacks;

namespace selfheal {

using OverlayFunction = void (*)();

// The callback table's layout version (OVERLAY_ABI_VERSION of the header):
// an object built for another is never run.
constexpr uint32_t kOverlayAbiVersion = 16;

// True: `module` and `function` (the export func_XXXXXXXX of pc) are set and
// the object stays loaded. False: both untouched, the object unloaded, and an
// object of another ABI deleted so that the next start compiles it afresh.
bool self_heal_load_overlay(const std::string& path, uint32_t pc, const GbaOverlayCallbacks* table, void** module,
                            OverlayFunction* function, std::string* error);

// Whether `path` is a regular file (not a link) owned by this user and not
// writable by group or others; `why` names the reason when it is not.
bool overlay_file_trusted(const std::string& path, std::string* why);

}  // namespace selfheal
