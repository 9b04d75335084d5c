#include "launcher/content/glue/startup_glue.h"

#include <algorithm>

int launcher_main(std::vector<std::string>& arguments, velmorant::RunOptions&) {
  // The launcher's own switches mean nothing to the run.
  auto launcher_switch = [](const std::string& a) {
    return a == "--no-launcher" || a == "--skip-launcher" || a == "--launcher" || a == "--";
  };
  if (arguments.size() > 1)
    arguments.erase(std::remove_if(arguments.begin() + 1, arguments.end(), launcher_switch), arguments.end());
  return 0;
}
