// Real-time clock on the cartridge port: a serial chip with a status register
// and BCD date and time registers. The time comes from the local wall clock
// latched at start and advanced by a steady clock, from TOVREK_RTC_EPOCH, or
// from times supplied by the run driver; the game's own settings are kept as
// an offset in seconds so the host clock is never changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/gpio.h"
#include "machine/save_state.h"

struct RtcCivilTime {
  int32_t year = 1970;
  uint8_t month = 1;
  uint8_t day = 1;
  uint8_t weekday = 4;  // 0 for Sunday
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
};

// Seconds on the local wall-clock scale (local time read as UTC) from
// 1970-01-01 00:00:00, proleptic Gregorian.
RtcCivilTime rtc_civil_from_seconds(int64_t seconds);
// The weekday is ignored; days beyond the month's length carry over.
int64_t rtc_seconds_from_civil(const RtcCivilTime& civil);

namespace gba {

class GbaRtc final : public GpioDevice {
 public:
  enum Phase : uint32_t { kIdle = 0, kCommand = 1, kReading = 2, kWriting = 3 };
  static constexpr size_t kStateSize = 45;

  GbaRtc();

  // Enables the clock when the image holds "SIIRTC_V" (unless TOVREK_RTC_OFF).
  void configure(const uint8_t* image, size_t size);
  void latch_base_time();
  int64_t now_seconds() const;
  RtcCivilTime now_civil() const;
  RtcCivilTime base_civil_time() const;

  void use_machine_clock(int64_t base, uint64_t cycles);
  void add_machine_cycles(uint32_t cycles);
  void reset_registers();

  void write_pins(uint8_t latch) override;
  int32_t read_pin(int pin) const override;

  // The clock's part of the BUS0 body: 45 bytes.
  void save_state(SnapshotBuffer& out) const;
  // A part cut short clears in.ok and leaves the clock unchanged.
  bool load_state(SnapshotReader& in);

  uint32_t bit_position() const;
  void next_bit(bool writing);

  bool machine_clock_mode = false;
  uint64_t machine_cycles = 0;
  bool previous_clock = false;
  bool previous_select = false;
  uint8_t output_bit = 0;
  uint32_t phase = kIdle;
  uint8_t command = 0;
  uint8_t bit_count = 0;
  uint64_t byte_index = 0;
  uint64_t byte_count = 0;
  std::array<uint8_t, 7> data{};
  uint8_t reg = 0;
  bool lsb_first = false;
  uint8_t status = 0;  // bit 6: 24-hour mode
  int64_t offset = 0;
  bool latched = false;
  int64_t base_seconds = 0;
  int64_t steady_base = 0;
  bool epoch_set = false;
  bool host_time_set = false;
  int64_t host_time = 0;
  int64_t epoch = 0;
  bool trace = false;

 private:
  void clock_bit(uint8_t bit);
  void begin_command();
  void fill_date_time_registers();
  void fill_time_registers();
  void finish_write();
  void set_clock(const RtcCivilTime& civil);
  int64_t source_seconds() const;  // the clock without the game's offset
  uint8_t hour_byte(uint8_t hour) const;
  uint8_t hour_from_byte(uint8_t byte) const;
};

}  // namespace gba
