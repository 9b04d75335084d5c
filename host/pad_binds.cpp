#include "host/pad_binds.h"

namespace velmorant {

const char* const kPadActionNames[kPadActions] = {
    "up",     "down",     "left",     "right",     "a",     "b",     "l",     "r",     "start",     "select",
    "up_alt", "down_alt", "left_alt", "right_alt", "a_alt", "b_alt", "l_alt", "r_alt", "start_alt", "select_alt"};

namespace {
const char* const kDefaults[10] = {"dpup", "dpdown", "dpleft",        "dpright", "a",
                                   "b",    "leftshoulder", "rightshoulder", "start", "back"};
}

std::string pad_binds_binding_text(const std::string&, const std::string&, int action) {
  if (action >= 0 && action < 10) return kDefaults[action];
  return "(unbound)";
}

int32_t pad_binds_deadzone(const std::string&, const std::string&) { return 20; }

}  // namespace velmorant
