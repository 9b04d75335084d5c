// The fake guest bus of the tests: memory, its layout, its timing and a record
// of the stores, for code that reaches the machine only through armv4t::Bus
// (the interpreter, emitted code, DMA, the BIOS services).
//
// Memory is 1 MiB per region (address bits 24-27), filled on first touch with
// zeros or with a value derived from the address, little-endian. The layout:
// - Flat: every address is memory (folded into its region's MiB).
// - Handheld: the handheld's areas and mirrors; BIOS and cartridge are
//   read-only, byte stores land as video memory takes them, other addresses
//   read 0 and drop stores; DISPSTAT and VCOUNT follow a cycle count the test
//   advances and KEYINPUT reads "no key pressed".
// The cycle operations are those the test hands in (the base ones without).
// Stores are counted by width, the address of the last wide one kept, and
// each logged when asked.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "armv4t/bus.h"
#include "machine/wait_states.h"

namespace testsupport {

struct BusWrite {
  uint32_t address;
  uint32_t size;
  uint32_t value;
  bool operator==(const BusWrite&) const = default;
};

struct FakeBusTiming {
  std::function<int32_t(uint32_t address, int width, bool sequential)> access;
  std::function<int32_t(uint32_t address, bool halfword, bool sequential)> wait;
  std::function<int32_t(int32_t cycles, uint32_t fetch_address, bool thumb)> prefetch;
  // Whether `prefetch` corrects the accesses of code at the address; unset,
  // only where its correction is not 0.
  std::function<bool(uint32_t fetch_address)> prefetch_applies;
  // The timed prefetch buffer the bus's opcode fetches go through while it
  // is on (and its clock), as the machine's bus does; none when null.
  gba::WaitStateTable* buffer = nullptr;
  const uint64_t* clock = nullptr;
  // The operations the bus declares to its callers (armv4t::Bus::TimingOverride
  // flags); those given when unset. Callers never ask an undeclared one.
  std::optional<uint8_t> declared;
};

class FakeBus final : public armv4t::Bus {
 public:
  enum class Layout { Flat, Handheld };
  enum class Fill { Zero, AddressHash };
  struct Options {
    Layout layout = Layout::Flat;
    Fill fill = Fill::Zero;
    bool log_writes = false;
    FakeBusTiming timing{};
  };

  static constexpr uint32_t kCyclesPerLine = 1232;
  static constexpr uint32_t kLinesPerFrame = 228;
  static constexpr uint32_t kCyclesPerFrame = kCyclesPerLine * kLinesPerFrame;

  // A well-mixed function of `x`: Fill::AddressHash gives an untouched byte
  // the low byte of it for the byte's address.
  static uint32_t address_hash(uint32_t x);
  // A data access as from the cartridge: 3 cycles non-sequential, 2 sequential.
  static FakeBusTiming cartridge_access_timing();

  FakeBus() : FakeBus(Options{}) {}
  explicit FakeBus(Options options);

  uint8_t read_u8(uint32_t a) override;
  uint16_t read_u16(uint32_t a) override { return uint16_t(read_u8(a) | (read_u8(a + 1) << 8)); }
  uint32_t read_u32(uint32_t a) override { return read_u16(a) | (uint32_t(read_u16(a + 2)) << 16); }
  void write_u8(uint32_t a, uint8_t v) override;
  void write_u16(uint32_t a, uint16_t v) override;
  void write_u32(uint32_t a, uint32_t v) override;
  int32_t access_cycles(uint32_t address, int width, bool sequential) override;
  int32_t wait_cycles(uint32_t address, bool halfword, bool sequential) override;
  int32_t prefetch_adjust(int32_t cycles, uint32_t fetch_address, bool thumb) override;
  bool prefetch_applies(uint32_t fetch_address) override;
  bool buffer_times(uint32_t address) override;
  uint32_t buffer_fetch(uint32_t address, bool word, bool sequential, uint32_t lead) override;
  uint32_t buffer_data_access(uint32_t address, uint32_t width) override;
  void set_access_lead(uint32_t lead) override { access_lead_ = lead; }
  bool buffer_after_store() override;
  void set_buffer_after_store(bool after) override;

  // The cartridge image, mirrored by the next power of two of its size
  // (Handheld layout).
  void load_cartridge(std::vector<uint8_t> image);
  // The cycle count DISPSTAT and VCOUNT follow (Handheld layout).
  void set_cycles(uint64_t cycles) { cycles_ = cycles; }

  // Direct access that is not counted, logged or held to the layout's store
  // rules; an address the layout leaves unmapped reaches a scratch byte.
  uint8_t& at(uint32_t a);
  void poke16(uint32_t a, uint16_t v);
  void poke32(uint32_t a, uint32_t v);
  void load(uint32_t a, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> dump(uint32_t a, size_t n);
  // `n` bytes from `a` in place, for readers of whole areas (a picture from
  // video memory); the range stays inside one region.
  const uint8_t* area(uint32_t a, size_t n);

  // Every byte back to its fill; the counts and the log cleared.
  void reset();
  int total_writes() const { return writes[0] + writes[1] + writes[2]; }
  void clear_counts() { writes[0] = writes[1] = writes[2] = 0; }

  int writes[3] = {};         // stores of 1, 2 and 4 bytes
  uint32_t last_write = 0;    // the address of the last 2- or 4-byte store
  std::vector<BusWrite> log;  // every store, with Options::log_writes

 private:
  uint32_t access_lead_ = 0;
  static constexpr uint32_t kRegionBytes = 1u << 20;
  static constexpr uint32_t kPageShift = 8;  // fill granule

  // The region storage behind an address, or null where the Handheld layout
  // maps nothing; `read_only` for BIOS and cartridge.
  uint8_t* locate(uint32_t a, bool* read_only = nullptr);
  uint8_t* cell(uint32_t region, uint32_t offset);
  void fill_page(uint32_t region, uint32_t page);
  uint16_t read_io16(uint32_t offset);
  void store(uint32_t a, uint8_t v);
  void note(uint32_t a, uint32_t size, uint32_t v);

  Options options_;
  std::vector<uint8_t> regions_[16];
  std::vector<uint64_t> filled_;  // one bit per page of every region
  std::vector<uint8_t> cartridge_;
  uint32_t cartridge_mask_ = 0;
  uint64_t cycles_ = 0;
  uint8_t scratch_ = 0;
};

}  // namespace testsupport
