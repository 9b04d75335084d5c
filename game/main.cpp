// Program entry: one run of Tarrowby Deluxe.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/entity_view.h"
#include "game/game_descriptor.h"
#include "game/ram_code_probe.h"
#include "run/run_options.h"
#include "launcher/content/glue/startup_glue.h"
#include "run/run_game.h"
#include "runtime/dispatch.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)) {
      std::fputs(trdx::kUsageText, stdout);
      return 0;
    }
  }

  g_runtime_ram_dispatch_hook = trdx_iwram_code_probe;
  if (!trdx_register_entity_view_provider()) {
    std::fputs("Unable to register the entity-view state provider.\n", stderr);
    return 1;
  }

  velmorant::RunOptions options;
  trdx::fill_game_descriptor(options);

  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
  if (launcher_main(arguments, options) != 0) return 0;

  std::vector<const char*> vector;
  vector.reserve(arguments.size() + 1);
  for (const std::string& a : arguments) vector.push_back(a.c_str());
  vector.push_back(nullptr);
  const int code = velmorant::run_game(int(arguments.size()), vector.data(), options);
  options.netplay_launch.reset();
  return code;
}
