// IO_0 snapshot body: the register file and the block's internal counters,
// timers and DMA latches, little-endian, 1,169 bytes.
#include <cstring>

#include "machine/io.h"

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
}

// The body comes from a file: it is checked whole before anything changes,
// and a short or inconsistent body is refused with the block untouched.
bool GbaIo::load_state_bytes(const uint8_t*& cur, const uint8_t* end) {
  if (!cur || !end || end < cur || size_t(end - cur) < kIoStateBytes) return false;
  const uint8_t* p = cur + kIoRegisterBytes + 1 + 8 + 64 + 24;
  uint32_t acc[4];
  for (uint32_t& v : acc) {
    v = get_le<uint32_t>(p);
    if (v > kMaxPrescaleAcc) return false;
  }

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
  timer_controls_changed();
  // A request standing in the snapshot has passed the CPU's synchroniser.
  irq_line.up = irq_pending();
  irq_line.raised_at = device_cycles - (device_cycles < kIrqSyncCycles ? device_cycles : kIrqSyncCycles);
  cur = p;
  return true;
}

}  // namespace gba
