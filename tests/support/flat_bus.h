// A flat fake guest bus for tests of code that only reads and writes memory:
// 1 MiB per region (address bits 24-27), allocated on first touch and zero
// until written, little-endian, with the writes counted by width and the
// address of the last wide write kept. A timed bus charges cartridge-like
// access cycles (3 non-sequential, 2 sequential).
#pragma once

#include <cstdint>
#include <vector>

#include "armv4t/bus.h"

namespace testsupport {

class FlatBus final : public armv4t::Bus {
 public:
  explicit FlatBus(bool timed = false) {
    if (timed) set_timing_overrides(kOverridesAccessCycles);
  }

  uint8_t& at(uint32_t a) {
    auto& region = regions_[(a >> 24) & 0xF];
    if (region.empty()) region.resize(1u << 20);
    return region[a & 0xFFFFF];
  }
  uint8_t read_u8(uint32_t a) override { return at(a); }
  uint16_t read_u16(uint32_t a) override { return uint16_t(at(a) | (at(a + 1) << 8)); }
  uint32_t read_u32(uint32_t a) override { return read_u16(a) | (uint32_t(read_u16(a + 2)) << 16); }
  void write_u8(uint32_t a, uint8_t v) override {
    ++writes[0];
    at(a) = v;
  }
  void write_u16(uint32_t a, uint16_t v) override {
    ++writes[1];
    last_write = a;
    poke16(a, v);
  }
  void write_u32(uint32_t a, uint32_t v) override {
    ++writes[2];
    last_write = a;
    poke32(a, v);
  }
  int32_t access_cycles(uint32_t, int, bool sequential) override { return sequential ? 2 : 3; }

  // Direct stores that are not counted as the code's writes.
  void poke16(uint32_t a, uint16_t v) {
    at(a) = uint8_t(v);
    at(a + 1) = uint8_t(v >> 8);
  }
  void poke32(uint32_t a, uint32_t v) {
    for (int i = 0; i < 4; ++i) at(a + i) = uint8_t(v >> (8 * i));
  }
  void load(uint32_t a, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) at(a + uint32_t(i)) = bytes[i];
  }
  std::vector<uint8_t> dump(uint32_t a, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = at(a + uint32_t(i));
    return out;
  }
  int total_writes() const { return writes[0] + writes[1] + writes[2]; }
  void clear_counts() { writes[0] = writes[1] = writes[2] = 0; }

  int writes[3] = {};
  uint32_t last_write = 0;

 private:
  std::vector<uint8_t> regions_[16];
};

}  // namespace testsupport
