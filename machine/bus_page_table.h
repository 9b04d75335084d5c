// Host pointers for the plain memory of a bus: the areas whose reads and
// writes are ordinary loads and stores (work RAM, palette, VRAM, OAM and the
// cartridge image). A fast access path asks the table first and takes the
// bus's general path only where the table has no pointer: BIOS, I/O, save
// chips, cartridge devices and hooks, unusual widths and mirror seams. Code
// is fetched from those areas and from the BIOS, which only its own code
// may read.
#pragma once

#include <cstdint>
#include <cstring>

namespace gba {

class GbaBus;

class GbaPageTable {
 public:
  // One entry per address bits 24-27 (guest addresses below 0x10000000):
  // the offset is address & mask, served when offset - low < span.
  struct Area {
    uint8_t* base = nullptr;
    uint32_t mask = 0;
    uint32_t low = 0;
    uint32_t span = 0;  // 0: nothing served
  };

  // Fills the table from the bus as it is now.
  void build(GbaBus& bus);
  // True while the bus state the table was built from is unchanged.
  bool current(const GbaBus& bus) const;
  // How many times the areas were filled: code that keeps what it found in
  // them knows by this when to look again.
  uint64_t builds() const { return builds_; }

  template <int W>
  const uint8_t* read_pointer(uint32_t address) const {
    return pointer(read_, address);
  }
  // Where opcodes are fetched from memory as they are: the plain areas and
  // the BIOS image (its data reads stay the bus's, which answers reads from
  // outside it with the last opcode it fetched).
  template <int W>
  const uint8_t* code_pointer(uint32_t address) const {
    return pointer(code_, address);
  }
  // Byte stores are plain only in work RAM (palette and VRAM duplicate
  // them, OAM drops them).
  template <int W>
  uint8_t* write_pointer(uint32_t address) const {
    return pointer(W == 1 ? write8_ : write_, address);
  }

  // The areas by address bits 24-27, for code that does the lookup itself
  // (translated code, which cannot call into the program for it).
  const Area* read_areas() const { return read_; }
  const Area* write_areas() const { return write_; }
  const Area* byte_write_areas() const { return write8_; }

  template <int W>
  static uint32_t load(const uint8_t* p) {
    if constexpr (W == 1) {
      return *p;
    } else if constexpr (W == 2) {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    } else {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
  template <int W>
  static void store(uint8_t* p, uint32_t value) {
    if constexpr (W == 1) {
      *p = uint8_t(value);
    } else if constexpr (W == 2) {
      const uint16_t v = uint16_t(value);
      std::memcpy(p, &v, 2);
    } else {
      std::memcpy(p, &value, 4);
    }
  }

 private:
  // What the plain areas depend on besides the fixed arrays.
  struct Key {
    const void* bus = nullptr;  // the arrays are the bus's own
    const void* rom = nullptr;
    const void* bios = nullptr;
    uint64_t image_size = 0;
    const void* observer = nullptr;
    const void* hook16 = nullptr;
    const void* hook32 = nullptr;
    bool mapper = false;
    bool gpio = false;
    bool eeprom = false;
    bool operator==(const Key&) const = default;
  };
  static Key key_of(const GbaBus& bus);

  static uint8_t* pointer(const Area* areas, uint32_t address) {
    if (address >> 28) return nullptr;
    const Area& a = areas[address >> 24];
    const uint32_t offset = address & a.mask;
    return offset - a.low < a.span ? a.base + offset : nullptr;
  }

  Area read_[16];
  Area code_[16];
  Area write_[16];
  Area write8_[16];
  Key key_{};
  bool built_ = false;
  uint64_t builds_ = 0;
};

}  // namespace gba
