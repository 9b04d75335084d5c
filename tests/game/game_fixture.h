// A real machine bound to the execution core, with a synthetic cartridge
// image long enough for this game's ROM tables, and helpers that place the
// game's scene state at its fixed addresses.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "machine/bus.h"

namespace game_test {

class GameMachine {
 public:
  static constexpr uint32_t kDefaultRomSize = 0x160000;

  explicit GameMachine(uint32_t rom_size = kDefaultRomSize);
  ~GameMachine();
  gba::GbaBus& bus() { return *bus_; }

  void poke8(uint32_t address, uint8_t value);
  void poke16(uint32_t address, uint16_t value);
  void poke32(uint32_t address, uint32_t value);
  void io16(uint32_t offset, uint16_t value) { bus_->io.store16(offset, value); }
  void rom16(uint32_t address, uint16_t value);
  void rom32(uint32_t address, uint32_t value);

  // Scenes the hooks serve.
  void level_scene(uint8_t mode = 25, uint8_t layout = 0, uint8_t tileset = 3);
  // Short-layout level whose status record says "wrapped".
  void wrapped_scene();
  void panel_scene(uint8_t mode = 17);
  void camera(int16_t x, int16_t y = 0);
  void bg1_scroll(uint16_t hofs, uint16_t vofs = 0);
  // Object tables at `base` (table A there, table B at base + 2284).
  void object_tables(uint32_t base);

 private:
  std::vector<uint8_t> rom_;
  std::unique_ptr<gba::GbaBus> bus_;
};

// Clears the extended-view table, the game layer's view state, the adaptive
// state and the runtime hooks the game layer installs.
void reset_game_layer();

}  // namespace game_test
