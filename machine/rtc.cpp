#include "machine/rtc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/switches.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr char kRtcSignature[] = "SIIRTC_V";
constexpr size_t kRtcSignatureLength = 8;
constexpr uint8_t kStatus24Hour = 0x40;
constexpr uint8_t kStatusPowerLost = 0x80;
constexpr uint64_t kMaxDataBytes = 7;
constexpr uint8_t kMaxBitCount = 7;

// Bytes per register 0-7.
constexpr uint8_t kRegisterBytes[8] = {0, 1, 7, 3, 0, 0, 0, 0};

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

uint8_t to_bcd(uint32_t value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); }
// Digits above 9 are taken as they stand.
uint32_t from_bcd(uint8_t byte) { return (byte >> 4) * 10u + (byte & 0xFu); }

int64_t steady_seconds() { return static_cast<int64_t>(platform::monotonic_ns() / 1000000000ull); }

RtcCivilTime local_civil_time() {
  const platform::LocalTime t = platform::local_time_now();
  RtcCivilTime civil;
  civil.year = t.year;
  civil.month = static_cast<uint8_t>(t.month);
  civil.day = static_cast<uint8_t>(t.day);
  civil.weekday = static_cast<uint8_t>(t.weekday);
  civil.hour = static_cast<uint8_t>(t.hour);
  civil.minute = static_cast<uint8_t>(t.minute);
  civil.second = static_cast<uint8_t>(t.second);
  return civil;
}

int64_t wall_clock_seconds() { return rtc_seconds_from_civil(local_civil_time()); }

}  // namespace

RtcCivilTime rtc_civil_from_seconds(int64_t seconds) {
  const int64_t days = floor_div(seconds, kSecondsPerDay);
  const int64_t time = seconds - days * kSecondsPerDay;
  RtcCivilTime civil;
  civil.hour = static_cast<uint8_t>(time / 3600);
  civil.minute = static_cast<uint8_t>((time % 3600) / 60);
  civil.second = static_cast<uint8_t>(time % 60);
  // Era method: 400-year eras counted from 0000-03-01.
  const int64_t z = days + 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t e = z - era * 146097;
  const int64_t y = (e - e / 1460 + e / 36524 - e / 146096) / 365;
  const int64_t d = e - (365 * y + y / 4 - y / 100);
  const int64_t m = (5 * d + 2) / 153;
  civil.day = static_cast<uint8_t>(d - (153 * m + 2) / 5 + 1);
  civil.month = static_cast<uint8_t>(m < 10 ? m + 3 : m - 9);
  civil.year = static_cast<int32_t>(y + 400 * era + (civil.month <= 2 ? 1 : 0));
  int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  if (weekday < 0) weekday += 7;
  civil.weekday = static_cast<uint8_t>(weekday);
  return civil;
}

int64_t rtc_seconds_from_civil(const RtcCivilTime& civil) {
  int64_t y = civil.month <= 2 ? int64_t{civil.year} - 1 : civil.year;
  const int64_t era = floor_div(y, 400);
  y -= era * 400;
  const int64_t m = civil.month > 2 ? civil.month - 3 : civil.month + 9;
  const int64_t d = (153 * m + 2) / 5 + civil.day - 1;
  const int64_t days = era * 146097 + 365 * y + y / 4 - y / 100 + d - 719468;
  return days * kSecondsPerDay + civil.hour * 3600 + civil.minute * 60 + civil.second;
}

namespace gba {

GbaRtc::GbaRtc() {
  if (const std::optional<int64_t>& value = platform::switches().rtc_epoch) {
    epoch_set = true;
    epoch = *value;
  }
  trace = platform::switches().trace_rtc;
}

void GbaRtc::configure(const uint8_t* image, size_t size) {
  enabled = false;
  if (platform::switches().rtc_off) return;
  if (!image || size < kRtcSignatureLength) return;
  const uint8_t* end = image + size;
  const uint8_t* found = std::search(image, end, kRtcSignature, kRtcSignature + kRtcSignatureLength);
  if (found == end) return;
  enabled = true;
  latch_base_time();
}

void GbaRtc::latch_base_time() {
  if (latched) return;
  base_seconds = epoch_set ? epoch : wall_clock_seconds();
  status &= static_cast<uint8_t>(~kStatusPowerLost);
  offset = 0;
  steady_base = steady_seconds();
  latched = true;
}

int64_t GbaRtc::source_seconds() const {
  if (host_time_set) return host_time;
  if (machine_clock_mode) return static_cast<int64_t>(machine_cycles >> 24) + base_seconds;
  if (latched) return base_seconds + (epoch_set ? 0 : steady_seconds() - steady_base);
  return epoch_set ? epoch : wall_clock_seconds();
}

int64_t GbaRtc::now_seconds() const { return source_seconds() + offset; }

RtcCivilTime GbaRtc::now_civil() const { return rtc_civil_from_seconds(now_seconds()); }

RtcCivilTime GbaRtc::base_civil_time() const {
  if (epoch_set) return rtc_civil_from_seconds(epoch);
  return local_civil_time();
}

void GbaRtc::use_machine_clock(int64_t base, uint64_t cycles) {
  machine_clock_mode = true;
  machine_cycles = cycles;
  base_seconds = base;
  latched = true;
  offset = 0;
}

void GbaRtc::add_machine_cycles(uint32_t cycles) {
  if (machine_clock_mode) machine_cycles += cycles;
}

void GbaRtc::reset_registers() {
  status = 0;
  offset = 0;
}

// ---------------------------------------------------------------- serial

void GbaRtc::write_pins(uint8_t latch) {
  const bool clock = (latch & 1) != 0;
  const bool sio = (latch & 2) != 0;
  const bool select = (latch & 4) != 0;
  if (previous_select && !select) {
    phase = kIdle;
  } else {
    if (!previous_select && select) {
      phase = kCommand;
      command = 0;
      bit_count = 0;
    }
    if (select && !previous_clock && clock) clock_bit(sio ? 1 : 0);
  }
  previous_clock = clock;
  previous_select = select;
}

int32_t GbaRtc::read_pin(int pin) const { return pin == 1 ? output_bit : -1; }

uint32_t GbaRtc::bit_position() const { return lsb_first ? bit_count : 7u - bit_count; }

void GbaRtc::next_bit(bool writing) {
  if (bit_count == 7) {
    bit_count = 0;
    ++byte_index;
  } else {
    ++bit_count;
  }
  if (writing && byte_index == byte_count) finish_write();
}

void GbaRtc::clock_bit(uint8_t bit) {
  switch (phase) {
    case kCommand:
      command = static_cast<uint8_t>((command << 1) | bit);
      if (++bit_count == 8) begin_command();
      break;
    case kWriting:
      if (byte_index < byte_count) {
        data[byte_index] |= static_cast<uint8_t>(bit << bit_position());
        next_bit(true);
      }
      break;
    case kReading:
      if (byte_index < byte_count) {
        output_bit = (data[byte_index] >> bit_position()) & 1;
        next_bit(false);
      }
      break;
    default: break;
  }
}

void GbaRtc::begin_command() {
  const bool unchanged = (command >> 4) == 0x6;
  uint8_t cmd = command;
  if (!unchanged) {
    uint8_t reversed = 0;
    for (int i = 0; i < 8; ++i) reversed = static_cast<uint8_t>(reversed | (((cmd >> i) & 1) << (7 - i)));
    cmd = reversed;
  }
  lsb_first = unchanged;
  reg = (cmd >> 1) & 7;
  const bool read = (cmd & 1) != 0;
  data.fill(0);
  bit_count = 0;
  byte_index = 0;
  byte_count = kRegisterBytes[reg];
  if (read) {
    if (reg == 1) data[0] = status;
    if (reg == 2) fill_date_time_registers();
    if (reg == 3) fill_time_registers();
  }
  if (reg == 0) reset_registers();
  phase = read ? kReading : kWriting;
  if (trace) {
    platform::rtc_log.err("cmd reg=%u %s len=%zu %s\n", static_cast<unsigned>(reg), read ? "read" : "write",
                          static_cast<size_t>(byte_count), unchanged ? "msb" : "lsb");
  }
}

uint8_t GbaRtc::hour_byte(uint8_t hour) const {
  if (status & kStatus24Hour) return to_bcd(hour);
  const uint32_t twelve = hour % 12;
  uint8_t byte = to_bcd(twelve == 0 ? 12 : twelve);
  if (hour >= 12) byte |= 0x80;
  return byte;
}

uint8_t GbaRtc::hour_from_byte(uint8_t byte) const {
  const uint32_t v = (byte & 0xFu) + ((byte >> 4) & 3u) * 10u;
  if (status & kStatus24Hour) return static_cast<uint8_t>(std::min(v, 23u));
  return static_cast<uint8_t>(v % 12 + ((byte & 0x80) ? 12 : 0));
}

void GbaRtc::fill_date_time_registers() {
  const RtcCivilTime now = now_civil();
  int32_t year = now.year % 100;
  if (year < 0) year += 100;
  data[0] = to_bcd(static_cast<uint32_t>(year));
  data[1] = to_bcd(now.month);
  data[2] = to_bcd(now.day);
  data[3] = now.weekday;
  data[4] = hour_byte(now.hour);
  data[5] = to_bcd(now.minute);
  data[6] = to_bcd(now.second);
}

void GbaRtc::fill_time_registers() {
  int64_t time = now_seconds() % kSecondsPerDay;
  if (time < 0) time += kSecondsPerDay;
  data[0] = hour_byte(static_cast<uint8_t>(time / 3600));
  data[1] = to_bcd(static_cast<uint32_t>((time % 3600) / 60));
  data[2] = to_bcd(static_cast<uint32_t>(time % 60));
}

void GbaRtc::finish_write() {
  if (reg == 1) {
    status = data[0];
    return;
  }
  if (reg != 2 && reg != 3) return;
  RtcCivilTime civil;
  const uint8_t* time_bytes = data.data() + 4;
  if (reg == 2) {
    civil.year = 2000 + static_cast<int32_t>(from_bcd(data[0]));
    civil.month = static_cast<uint8_t>(std::clamp(from_bcd(data[1]), 1u, 12u));
    civil.day = static_cast<uint8_t>(std::clamp(from_bcd(data[2]), 1u, 31u));
  } else {
    civil = now_civil();
    time_bytes = data.data();
  }
  civil.hour = hour_from_byte(time_bytes[0]);
  civil.minute = static_cast<uint8_t>(std::min(from_bcd(time_bytes[1]), 59u));
  civil.second = static_cast<uint8_t>(std::min(from_bcd(time_bytes[2]), 59u));
  set_clock(civil);
}

void GbaRtc::set_clock(const RtcCivilTime& civil) {
  offset = rtc_seconds_from_civil(civil) - source_seconds();
  if (trace) {
    platform::rtc_log.err("clock set to %04d-%02u-%02u %02u:%02u:%02u (offset %lld s)\n", civil.year, civil.month,
                          civil.day, civil.hour, civil.minute, civil.second, static_cast<long long>(offset));
  }
}

// ---------------------------------------------------------------- snapshot

void GbaRtc::save_state(SnapshotBuffer& out) const {
  snapshot_put_bool(out, enabled);
  snapshot_put_bool(out, previous_clock);
  snapshot_put_bool(out, previous_select);
  snapshot_put_u8(out, output_bit);
  snapshot_put_u32(out, phase);
  snapshot_put_u8(out, command);
  snapshot_put_u8(out, bit_count);
  snapshot_put_u64(out, byte_index);
  snapshot_put_u64(out, byte_count);
  snapshot_put_bytes(out, data.data(), data.size());
  snapshot_put_u8(out, reg);
  snapshot_put_bool(out, lsb_first);
  snapshot_put_u8(out, status);
  snapshot_put_i64(out, now_seconds());
  snapshot_put_bool(out, latched);
}

bool GbaRtc::load_state(SnapshotReader& in) {
  if (in.remaining() < kStateSize) {
    // A cut-short part leaves the clock as it was.
    in.ok = false;
    return false;
  }
  enabled = snapshot_read_bool(in);
  previous_clock = snapshot_read_bool(in);
  previous_select = snapshot_read_bool(in);
  output_bit = snapshot_read_bool(in) ? 1 : 0;
  phase = snapshot_read_u32(in);
  command = snapshot_read_u8(in);
  bit_count = std::min(snapshot_read_u8(in), kMaxBitCount);
  byte_index = std::min(snapshot_read_u64(in), kMaxDataBytes);
  byte_count = std::min(snapshot_read_u64(in), kMaxDataBytes);
  in.read_bytes(data.data(), data.size());
  reg = snapshot_read_u8(in);
  lsb_first = snapshot_read_bool(in);
  status = snapshot_read_u8(in);
  base_seconds = snapshot_read_i64(in);
  latched = snapshot_read_bool(in);
  // The game's offset is folded into the restored base.
  offset = 0;
  steady_base = steady_seconds();
  return true;
}

}  // namespace gba
