// The abstract guest bus of the ARMv4T core: byte, halfword and word accesses
// plus the cycle model. Multi-byte accesses are little-endian and take the
// address as given; alignment is the caller's business.
#pragma once

#include <cstdint>

namespace armv4t {

class Bus {
 public:
  virtual ~Bus() = default;

  virtual uint8_t read_u8(uint32_t address) = 0;
  virtual uint16_t read_u16(uint32_t address) = 0;
  virtual uint32_t read_u32(uint32_t address) = 0;
  virtual void write_u8(uint32_t address, uint8_t value) = 0;
  virtual void write_u16(uint32_t address, uint16_t value) = 0;
  virtual void write_u32(uint32_t address, uint32_t value) = 0;

  // Cycles of one data access of `width` bytes (1, 2 or 4).
  virtual int32_t access_cycles(uint32_t address, int width, bool sequential) { return 1; }
  // Wait cycles of one opcode fetch.
  virtual int32_t wait_cycles(uint32_t address, bool halfword, bool sequential) { return 0; }
  // Adjusts a data access's cycles for the cartridge prefetch buffer.
  virtual int32_t prefetch_adjust(int32_t cycles, uint32_t fetch_address, bool thumb) { return cycles; }
  // Whether prefetch_adjust corrects a data access made by code at
  // `fetch_address` (the buffer on, the code in the cartridge area). Asked
  // of a bus that overrides prefetch_adjust, when its correction came to 0.
  virtual bool prefetch_applies(uint32_t fetch_address) { return false; }

  // The timed cartridge prefetch buffer. Whether the opcode fetch at
  // `address` goes through it (it is on and the address is in the
  // cartridge area); the cycles of that fetch made `lead` cycles after the
  // clock (a word: the ARM opcode's two halfwords); and a cartridge data
  // access at the running instruction's access lead, which stops it (the
  // cycles it waits for the buffer first).
  virtual bool buffer_times(uint32_t address) { return false; }
  virtual uint32_t buffer_fetch(uint32_t address, bool word, bool sequential, uint32_t lead) { return 1; }
  virtual uint32_t buffer_data_access(uint32_t address, uint32_t width) { return 0; }
  // Whether the instruction before ended in a data write or a multiply,
  // after which the next opcode fetch is a new access.
  virtual bool buffer_after_store() { return false; }
  virtual void set_buffer_after_store(bool after) {}
  // Cycles from the clock to the data accesses of the running instruction,
  // for the devices an I/O access sees; 0 outside timed code.
  virtual void set_access_lead(uint32_t lead) {}
  // The data access of the running load in timed code: `cycles` long, and
  // followed by its internal cycle alone (0: something else follows). A DMA
  // that becomes due inside it takes the bus at its end.
  virtual void set_closing_access(uint32_t cycles) {}

  // Which of the three cycle operations a derived bus overrides. Callers skip
  // the virtual call for an operation whose flag is clear, since the base
  // behaviour is then known.
  enum TimingOverride : uint8_t {
    kOverridesAccessCycles = 1,
    kOverridesWaitCycles = 2,
    kOverridesPrefetchAdjust = 4,
  };
  uint8_t timing_overrides() const { return timing_overrides_; }

 protected:
  // Derived buses that override the cycle operations declare it here.
  void set_timing_overrides(uint8_t flags) { timing_overrides_ = flags; }

 private:
  uint8_t timing_overrides_ = 0;
};

}  // namespace armv4t
