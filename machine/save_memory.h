// The cartridge's battery-backed save chip as the game sees it: byte-wide
// SRAM, a serial EEPROM fed one bit per access, and a command-driven Flash.
// One of the three is made active at start; the bus routes the save region
// (SRAM or Flash) and the 0x0D area (EEPROM) here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/save_state.h"

namespace gba {

class GbaSaveMemory {
 public:
  static constexpr size_t kEepromCapacity = 8192;
  static constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

  GbaSaveMemory();

  // SRAM: 65536 bytes when exactly that is asked, 32768 otherwise.
  void configure_sram(uint64_t size);
  uint32_t sram_read(uint32_t offset) const;
  void sram_write(uint32_t offset, uint32_t value);
  bool load_sram(const uint8_t* bytes, size_t length);
  std::vector<uint8_t> sram_bytes() const;

  // EEPROM: 512 B parts take 6-bit addresses, larger ones 14-bit.
  void configure_eeprom(uint64_t size);
  // Resizes from the bit length of a DMA request; true when the size changed.
  bool size_eeprom_from_request(uint32_t bit_count);
  void eeprom_write_bit(uint32_t value);
  uint32_t eeprom_read_bit();
  bool load_eeprom(const uint8_t* bytes, size_t length);
  std::vector<uint8_t> eeprom_bytes() const;

  // Flash: 65536 bytes (one bank) when exactly that is asked, else 131072.
  void configure_flash(uint64_t size);
  uint32_t flash_read(uint32_t offset) const;
  void flash_write(uint32_t offset, uint32_t value);
  bool load_flash(const uint8_t* bytes, size_t length);
  std::vector<uint8_t> flash_bytes() const;

  // SAV0 section body. load_state refuses a body that is cut short or whose
  // sizes and counts do not fit the chips (clearing reader.ok); a refused body
  // changes nothing.
  void save_state(SnapshotBuffer& out) const;
  bool load_state(SnapshotReader& in);

  bool sram_active = false;
  uint64_t sram_size = 0;
  std::vector<uint8_t> sram;

  bool eeprom_active = false;
  bool dirty = false;         // contents changed since the last configure, load or battery write
  uint64_t change_count = 0;  // content changes over the object's life; never reset
  uint64_t eeprom_size = 0;
  uint32_t eeprom_address_bits = 0;
  uint32_t eeprom_address_mask = 0;
  std::array<uint8_t, kEepromCapacity> eeprom{};
  std::vector<uint8_t> eeprom_request;  // one element (0 or 1) per request bit
  bool eeprom_reading = false;
  uint32_t eeprom_read_address = 0;
  uint32_t eeprom_read_index = 0;

  bool flash_active = false;
  uint64_t flash_size = 0;
  uint32_t flash_banks = 1;
  uint8_t flash_maker = 0xC2;
  uint8_t flash_device = 0x09;
  uint8_t flash_state = 0;
  bool flash_id_mode = false;
  uint8_t flash_bank = 0;
  std::vector<uint8_t> flash;

 private:
  uint32_t eeprom_request_address() const;
  void eeprom_begin_read();
  void eeprom_commit_write();
  void eeprom_reset_stream();
  void count_change();
};

}  // namespace gba
