// The controller bindings of the handheld's twenty pad actions: ten keys and
// an alternative binding for each, read from the pad-binding store
// "input.ini" that the launcher's controller page writes.
#pragma once

#include <cstdint>
#include <string>

namespace velmorant {

inline constexpr int kPadActions = 20;
extern const char* const kPadActionNames[kPadActions];

// Reads `file` afresh on the next query (the window opened a controller or
// loaded its configuration).
void pad_binds_reload(const std::string& file);
// The binding text of an action ("dpup", "leftx+", ...), "(unbound)" when
// none.
std::string pad_binds_binding_text(const std::string& file, const std::string& guid, int action);
// The dead zone in percent, 0..100.
int32_t pad_binds_deadzone(const std::string& file, const std::string& guid);

}  // namespace velmorant
