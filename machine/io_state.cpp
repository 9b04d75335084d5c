// IO_0 snapshot body: the register file and the block's internal counters,
// timers and DMA latches (1,169 bytes), then the device timing (50 bytes),
// little-endian.
#include <cstring>

#include "machine/io.h"
#include "machine/serial.h"

namespace gba {

namespace {

template <class T>
void put_le(std::vector<uint8_t>& out, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(uint64_t(v) >> (8 * i)));
}

template <class T>
T get_le(const uint8_t*& p) {
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(p[i]) << (8 * i);
  p += sizeof(T);
  return static_cast<T>(v);
}

// The prescaler accumulator always stays below the largest prescaler.
constexpr uint32_t kMaxPrescaleAcc = 1023;
// The most device time a state may hold back or owe (a timer's hold, a
// serial transfer's rest, a DMA stall, a request's rise ahead of the
// devices): the container's bound on owed cycles, 1,024 frames.
constexpr uint64_t kMaxStateCycles = 1024 * 280896;

// The device timing group, as read before anything is set.
struct DeviceTiming {
  uint64_t device_cycles = 0;
  bool irq_up = false;
  uint64_t irq_raised_at = 0;
  uint32_t timer_hold[4] = {};
  bool serial_active = false;
  uint32_t serial_countdown = 0;
  uint32_t dma_stall_cycles = 0;
  uint32_t fifo_dma_wait[2] = {};
};

bool read_flag(const uint8_t*& p, bool& out) {
  const uint8_t v = *p++;
  out = v != 0;
  return v <= 1;
}

bool read_device_timing(const uint8_t* p, DeviceTiming& t) {
  bool ok = true;
  t.device_cycles = get_le<uint64_t>(p);
  ok &= read_flag(p, t.irq_up);
  t.irq_raised_at = get_le<uint64_t>(p);
  for (uint32_t& v : t.timer_hold) {
    v = get_le<uint32_t>(p);
    ok &= v <= kMaxStateCycles;
  }
  ok &= read_flag(p, t.serial_active);
  t.serial_countdown = get_le<uint32_t>(p);
  t.dma_stall_cycles = get_le<uint32_t>(p);
  for (uint32_t& v : t.fifo_dma_wait) {
    v = get_le<uint32_t>(p);
    ok &= v <= GbaIo::kFifoDmaStartCycles;
  }
  ok &= t.serial_countdown <= kMaxStateCycles && t.dma_stall_cycles <= kMaxStateCycles;
  ok &= !t.irq_up || t.irq_raised_at <= t.device_cycles + 2 * kMaxStateCycles;
  return ok;
}

}  // namespace

void GbaIo::save_state(std::vector<uint8_t>& out) const {
  out.reserve(out.size() + kIoStateBytes);
  out.insert(out.end(), regs, regs + kIoRegisterBytes);
  out.push_back(halted ? 1 : 0);
  put_le(out, io_unhandled);
  for (uint64_t v : dma_runs) put_le(out, v);
  for (uint64_t v : dma_units) put_le(out, v);
  for (uint16_t v : timer_reload) put_le(out, v);
  for (uint16_t v : timer_counter) put_le(out, v);
  for (uint16_t v : timer_control) put_le(out, v);
  for (uint32_t v : timer_prescale_acc) put_le(out, v);
  for (uint32_t v : dma_src) put_le(out, v);
  for (uint32_t v : dma_dst) put_le(out, v);
  put_le(out, device_cycles);
  out.push_back(irq_line.up ? 1 : 0);
  put_le(out, irq_line.raised_at);
  for (uint32_t v : timer_hold) put_le(out, v);
  out.push_back(serial_active ? 1 : 0);
  put_le(out, serial_countdown);
  put_le(out, dma_stall_cycles);
  for (uint32_t v : fifo_dma_wait) put_le(out, v);
}

// The body comes from a file: it is checked whole before anything changes,
// and a short or inconsistent body is refused with the block untouched.
bool GbaIo::load_state_bytes(const uint8_t*& cur, const uint8_t* end) {
  if (!cur || !end || end < cur) return false;
  const size_t size = size_t(end - cur);
  const bool timed = size >= kIoStateBytes;
  if (!timed && size != kIoCounterBytes) return false;
  const uint8_t* p = cur + kIoRegisterBytes + 1 + 8 + 64 + 24;
  uint32_t acc[4];
  for (uint32_t& v : acc) {
    v = get_le<uint32_t>(p);
    if (v > kMaxPrescaleAcc) return false;
  }
  DeviceTiming timing;
  if (timed && !read_device_timing(cur + kIoCounterBytes, timing)) return false;

  p = cur;
  std::memcpy(regs, p, kIoRegisterBytes);
  p += kIoRegisterBytes;
  halted = *p++ != 0;
  io_unhandled = get_le<uint64_t>(p);
  for (uint64_t& v : dma_runs) v = get_le<uint64_t>(p);
  for (uint64_t& v : dma_units) v = get_le<uint64_t>(p);
  for (uint16_t& v : timer_reload) v = get_le<uint16_t>(p);
  for (uint16_t& v : timer_counter) v = get_le<uint16_t>(p);
  for (uint16_t& v : timer_control) v = get_le<uint16_t>(p);
  for (uint32_t& v : timer_prescale_acc) v = get_le<uint32_t>(p);
  for (uint32_t& v : dma_src) v = get_le<uint32_t>(p);
  for (uint32_t& v : dma_dst) v = get_le<uint32_t>(p);
  if (timed) {
    device_cycles = timing.device_cycles;
    irq_line.up = timing.irq_up;
    irq_line.raised_at = timing.irq_raised_at;
    for (size_t i = 0; i < 4; ++i) timer_hold[i] = timing.timer_hold[i];
    serial_active = timing.serial_active;
    serial_countdown = timing.serial_countdown;
    dma_stall_cycles = timing.dma_stall_cycles;
    for (size_t i = 0; i < 2; ++i) fifo_dma_wait[i] = timing.fifo_dma_wait[i];
    p += kIoTimingBytes;
  } else {
    // An older body: a request standing in it has passed the CPU's
    // synchroniser, and nothing is held, owed or waiting but a serial
    // transfer the registers show under way, which runs its whole time
    // from here (without it the transfer would never end).
    irq_line.up = irq_pending();
    irq_line.raised_at = device_cycles - (device_cycles < kIrqSyncCycles ? device_cycles : kIrqSyncCycles);
    for (uint32_t& v : timer_hold) v = 0;
    const uint16_t siocnt = reg16(io_reg::kSiocnt);
    serial_active = !serial_device && (siocnt & 0x81) == 0x81;
    serial_countdown = serial_active ? kSerialTransferCycles[((siocnt >> 1) & 1) | ((siocnt >> 12) & 1) << 1] : 0;
    dma_stall_cycles = 0;
    fifo_dma_wait[0] = fifo_dma_wait[1] = 0;
  }
  access_sequence = {};
  if_acked_ahead = {};
  irq_sync_hold = {};
  timer_controls_changed();
  cur = p;
  return true;
}

}  // namespace gba
