#include "tests/game/game_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/adaptive_view.h"
#include "game/extended_view_hooks.h"
#include "game/guest_memory.h"
#include "runtime/cpu_state.h"
#include "runtime/memory_interface.h"
#include "video/extended_view.h"

namespace game_test {

GameMachine::GameMachine(uint32_t rom_size) : rom_(rom_size, 0), bus_(std::make_unique<gba::GbaBus>()) {
  bus_->rom = rom_.empty() ? nullptr : rom_.data();
  bus_->rom_size = rom_.size();
  bus_->page_mapper.configure(bus_->rom, rom_.size());
  bus_->io.bus = bus_.get();
  runtime_attach_bus(bus_.get());
}

GameMachine::~GameMachine() { runtime_attach_bus(nullptr); }

void GameMachine::poke8(uint32_t address, uint8_t value) {
  uint8_t* p = const_cast<uint8_t*>(trdx::guest_bytes(*bus_, address, 1));
  ASSERT_NE(p, nullptr);
  *p = value;
}
void GameMachine::poke16(uint32_t address, uint16_t value) {
  poke8(address, uint8_t(value));
  poke8(address + 1, uint8_t(value >> 8));
}
void GameMachine::poke32(uint32_t address, uint32_t value) {
  poke16(address, uint16_t(value));
  poke16(address + 2, uint16_t(value >> 16));
}
void GameMachine::rom16(uint32_t address, uint16_t value) {
  const uint32_t o = address - 0x08000000;
  rom_.at(o) = uint8_t(value);
  rom_.at(o + 1) = uint8_t(value >> 8);
}
void GameMachine::rom32(uint32_t address, uint32_t value) {
  rom16(address, uint16_t(value));
  rom16(address + 2, uint16_t(value >> 16));
}

void GameMachine::level_scene(uint8_t mode, uint8_t layout, uint8_t tileset) {
  namespace a = trdx::addr;
  poke8(a::kSceneFlag, 1);
  poke8(a::kMode, mode);
  poke8(a::kLayout, layout);
  poke8(a::kTileset, tileset);
  io16(trdx::io::kBg0Cnt, 0x9400);
  io16(trdx::io::kBg1Cnt, 0xD801);
}

void GameMachine::wrapped_scene() {
  level_scene(25, 16, 3);
  poke32(trdx::addr::kStatusRecord, 0x03004000);
  poke8(0x03004000 + 0xC7, 0);
}

void GameMachine::panel_scene(uint8_t mode) {
  poke8(trdx::addr::kSceneFlag, 1);
  poke8(trdx::addr::kMode, mode);
  io16(trdx::io::kBg0Cnt, 0xD600);
  io16(trdx::io::kBg1Cnt, 0xDA03);
}

void GameMachine::camera(int16_t x, int16_t y) {
  poke16(trdx::addr::kCameraX, uint16_t(x));
  poke16(trdx::addr::kCameraY, uint16_t(y));
}

void GameMachine::bg1_scroll(uint16_t hofs, uint16_t vofs) {
  io16(trdx::io::kBg1Hofs, hofs);
  io16(trdx::io::kBg1Vofs, vofs);
}

void GameMachine::object_tables(uint32_t base) { poke32(trdx::addr::kObjectTables, base); }

void reset_game_layer() {
  gba::g_extended_view_hooks = gba::ExtendedViewHooks{};
  trdx_view_width = 240;
  trdx_entity_flag = 0;
  trdx_adaptive_view_disable();
  trdx_adaptive_state() = TrdxAdaptiveState{};
  g_runtime_bus_read_hook = nullptr;
  g_runtime_fn_entry_hook = nullptr;
  g_cpu = RuntimeCpuState{};
}

}  // namespace game_test
