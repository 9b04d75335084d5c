// The controller bindings of the handheld's twenty pad actions: ten keys and
// an alternative binding for each. The launcher's binding store behind
// "input.ini" is not part of this build yet, so every controller gets the
// default bindings and dead zone.
#pragma once

#include <cstdint>
#include <string>

namespace velmorant {

inline constexpr int kPadActions = 20;
extern const char* const kPadActionNames[kPadActions];

// The binding text of an action ("dpup", "leftx+", ...), "(unbound)" when
// none.
std::string pad_binds_binding_text(const std::string& file, const std::string& guid, int action);
// The dead zone in percent, 0..100.
int32_t pad_binds_deadzone(const std::string& file, const std::string& guid);

}  // namespace velmorant
