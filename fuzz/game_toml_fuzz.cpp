// "game.toml", the per-game configuration, from any bytes.
#include <string>

#include "fuzz/fuzz_support.h"
#include "run/game_config.h"
#include "run/launch_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::scratch_file("game.toml", data, size);
  velmorant::LaunchConfig config;
  std::string region, error;
  velmorant::read_game_toml(path, config, &region, &error);
  return 0;
}
