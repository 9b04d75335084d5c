#include "machine/io.h"

#include "audio/apu.h"
#include "machine/io_diagnostics.h"
#include "machine/serial.h"
#include "video/ppu.h"

namespace gba {

namespace {

bool sound_range(uint32_t offset) { return offset >= 0x060 && offset <= 0x0AF; }

// BG2X/BG2Y and BG3X/BG3Y: a write makes the picture unit reload that
// reference point on its next line.
void note_reference_write(GbaPpu* ppu, uint32_t offset) {
  if (!ppu) return;
  if (offset >= 0x028 && offset <= 0x02F) {
    ppu->latch_reference_write(2, offset > 0x02B);
  } else if (offset >= 0x038 && offset <= 0x03F) {
    ppu->latch_reference_write(3, offset > 0x03B);
  }
}

}  // namespace

GbaIo::GbaIo() { reset(); }

GbaIo::~GbaIo() { attach_serial_device(nullptr); }

void GbaIo::reset() {
  // A device still attached must not keep pointing at this block.
  attach_serial_device(nullptr);
  ppu = nullptr;
  reserved = nullptr;
  bus = nullptr;
  apu = nullptr;
  for (auto& b : regs) b = 0;
  halted = false;
  io_unhandled = 0;
  for (int i = 0; i < 4; ++i) {
    dma_runs[i] = dma_units[i] = 0;
    timer_reload[i] = timer_counter[i] = timer_control[i] = 0;
    timer_prescale_acc[i] = timer_hold[i] = 0;
    dma_src[i] = dma_dst[i] = 0;
  }
  timer_controls_changed();
  serial_active = false;
  serial_countdown = 0;
  dma_stall_cycles = 0;
  cpu_tail = {};
  fifo_dma_wait[0] = fifo_dma_wait[1] = 0;
  fifo_dma_starting_ = 0;
  device_cycles = 0;
  access_sequence = {};
  irq_line.reset();
  if_acked_ahead = {};
  irq_sync_hold = {};
  host_keys = provider_keys = 0x3FF;
  store16(io_reg::kKeyinput, 0x3FF);
  store16(io_reg::kSoundbias, 0x0200);
}

GbaIo::PictureUnitPosition GbaIo::live_ppu_position() const {
  const uint64_t lag = *device_lag + access_lead;
  if (lag == 0) return {ppu->line, ppu->dot, ppu->vcount};
  // The picture unit's position moved on by the device lag: it is a plain
  // function of time, so arithmetic gives it exactly.
  constexpr uint32_t kLine = kPpuDotsPerLine * kPpuCyclesPerDot;
  constexpr uint32_t kFrame = kLine * kPpuLinesPerFrame;
  uint64_t at = uint64_t(ppu->line * kPpuDotsPerLine + ppu->dot) * kPpuCyclesPerDot + ppu->leftover_cycles + lag;
  if (at >= kFrame) [[unlikely]]
    at %= kFrame;  // the lag rarely spans a frame
  const uint32_t in_frame = static_cast<uint32_t>(at);
  const uint32_t line = in_frame / kLine;
  return {line, (in_frame % kLine) / kPpuCyclesPerDot, line};
}

uint16_t GbaIo::live_dispstat() const {
  uint16_t stored = dispstat();
  if (!ppu) return stored;
  const PictureUnitPosition p = live_ppu_position();
  uint16_t v = stored & ~7u;
  // The VBlank flag is set on lines 160-226, not on the last line.
  if (p.line > 159 && p.line < kPpuLinesPerFrame - 1) v |= 1;
  if (p.dot >= kPpuHBlankDot) v |= 2;
  if ((stored >> 8) == p.vcount) v |= 4;
  return v;
}

uint16_t GbaIo::live_vcount() const { return ppu ? static_cast<uint16_t>(live_ppu_position().vcount) : 0; }

uint16_t GbaIo::requests_within(uint32_t lag) const {
  uint16_t v = timer_requests_within(lag);
  if (ppu) v |= ppu_requests_within(lag);
  if (serial_ends_within(lag) && (reg16(io_reg::kSiocnt) & 0x4000)) v |= kIrqSerial;
  return v;
}

uint16_t GbaIo::live_if_flags() const {
  const uint16_t v = if_flags();
  const uint32_t lag = lag_cycles();
  if (lag == 0) return v;
  uint16_t due = requests_within(lag);
  // (Those an acknowledgement took ahead are not requested again.)
  if (if_acked_ahead.bits != 0 && if_acked_ahead.until >= device_cycles) [[unlikely]]
    due &=
        static_cast<uint16_t>(~(requests_within(uint32_t(if_acked_ahead.until - device_cycles)) & if_acked_ahead.bits));
  return v | due;
}

void GbaIo::acknowledge_irqs(uint16_t bits) {
  const uint32_t lag = lag_cycles();
  const uint16_t ahead = lag != 0 ? static_cast<uint16_t>(requests_within(lag) & bits) : 0;
  store16(io_reg::kIf, static_cast<uint16_t>(if_flags() & ~bits));
  if (ahead != 0) [[unlikely]] {
    if (if_acked_ahead.until < device_cycles) if_acked_ahead.bits = 0;
    if_acked_ahead.bits |= ahead;
    if_acked_ahead.until = device_cycles + lag;
  }
  note_irq_line(lag);
}

uint16_t GbaIo::ppu_requests_within(uint32_t lag) const {
  constexpr uint32_t kLine = kPpuDotsPerLine * kPpuCyclesPerDot;
  constexpr uint32_t kHBlank = kPpuHBlankDot * kPpuCyclesPerDot;
  // (The devices run before an access that lags so far: none is worked out.)
  if (lag >= kLine) return 0;
  const uint16_t stat = dispstat();
  // The devices stand where their last phase acted: the next of each comes
  // after this cycle of the line. A DMA the phase starts raises its request
  // there too (run_armed_timed_dma).
  const uint32_t at = ppu->dot * kPpuCyclesPerDot + ppu->leftover_cycles;
  const uint32_t next_line = ppu->line + 1 == kPpuLinesPerFrame ? 0 : ppu->line + 1;
  uint16_t v = 0;
  const bool before_hblank = at < kHBlank;
  if ((before_hblank ? kHBlank - at : kLine - at + kHBlank) <= lag) {
    if (stat & 0x0010) v |= kIrqHBlank;
    if ((before_hblank ? ppu->line : next_line) < kPpuVisibleLines) v |= timed_dma_requests(2);
  }
  if (kLine - at <= lag) {
    if (next_line == kPpuVisibleLines) {
      if (stat & 0x0008) v |= kIrqVBlank;
      v |= timed_dma_requests(1);
    }
    if ((stat & 0x0020) && next_line == uint32_t(stat >> 8)) v |= kIrqVCount;
  }
  return v;
}

uint8_t GbaIo::read_u8(uint32_t offset) {
  if (serial_device && serial_range(offset)) {
    uint16_t v = serial_device->read_register(offset & ~1u);
    return static_cast<uint8_t>((offset & 1) ? v >> 8 : v);
  }
  if (offset > 0x3FF) {
    report_unhandled(offset, 0, 0, 1);
    return 0;
  }
  if (serial_ends_within_lag() && ((offset & ~1u) == io_reg::kSiocnt || (offset & ~3u) == io_reg::kSiodata32))
      [[unlikely]]
    return static_cast<uint8_t>(read_u16(offset & ~1u) >> ((offset & 1) * 8));
  switch (offset) {
    case io_reg::kPostflg: return regs[offset] & 1;
    case io_reg::kVcount: return ppu ? static_cast<uint8_t>(live_vcount()) : regs[offset];
    case io_reg::kDispstat: return static_cast<uint8_t>(live_dispstat());
    case io_reg::kIf: return static_cast<uint8_t>(live_if_flags());
    case io_reg::kIf + 1: return static_cast<uint8_t>(live_if_flags() >> 8);
    case 0x100:
    case 0x101:
    case 0x104:
    case 0x105:
    case 0x108:
    case 0x109:
    case 0x10C:
    case 0x10D: return static_cast<uint8_t>(live_timer_counter((offset - 0x100) >> 2) >> ((offset & 1) * 8));
    default: return regs[offset];
  }
}

uint16_t GbaIo::read_u16(uint32_t offset) {
  if (serial_device && serial_range(offset)) return serial_device->read_register(offset);
  if (offset + 1 > 0x3FF) {
    report_unhandled(offset, 0, 0, 2);
    return 0;
  }
  if (serial_ends_within_lag()) [[unlikely]] {
    // As advance_serial() leaves them at the transfer's end.
    if (offset == io_reg::kSiocnt) return reg16(offset) & ~0x80u;
    if (offset == io_reg::kSiodata32 || offset == io_reg::kSiodata32 + 2) return 0xFFFF;
  }
  switch (offset) {
    case io_reg::kVcount: return live_vcount();
    case io_reg::kDispstat: return live_dispstat();
    case io_reg::kIf: return live_if_flags();
    case 0x100:
    case 0x104:
    case 0x108:
    case 0x10C: return live_timer_counter((offset - 0x100) >> 2);
    default: return reg16(offset);
  }
}

uint32_t GbaIo::read_u32(uint32_t offset) {
  if (offset + 3 > 0x3FF) {
    report_unhandled(offset, 0, 0, 4);
    return 0;
  }
  return static_cast<uint32_t>(read_u16(offset)) | static_cast<uint32_t>(read_u16(offset + 2)) << 16;
}

void GbaIo::write_u8(uint32_t offset, uint8_t v) {
  if (serial_device && serial_range(offset)) {
    uint32_t s = (offset & 1) ? 8 : 0;
    serial_device->write_register(offset & ~1u, static_cast<uint16_t>(v << s), static_cast<uint16_t>(0xFF << s));
    return;
  }
  if (offset == 0x410) {
    mmio_capture_record(offset, v, 1);
    return;
  }
  if (offset > 0x3FF) {
    report_unhandled(offset, v, 1, 1);
    return;
  }
  mmio_capture_record(offset, v, 1);
  if (apu && sound_range(offset)) {
    apu->write_register_u8(offset, v);
    regs[offset] = v;
    drop_fifo_requests_while_sound_off();
    return;
  }
  switch (offset) {
    case io_reg::kPostflg: regs[offset] = v & 1; return;
    case io_reg::kHaltcnt:
      regs[offset] = v;
      halted = true;
      return;
    case io_reg::kKeyinput:
    case io_reg::kKeyinput + 1: return;
    case io_reg::kIf:
    case io_reg::kIf + 1: acknowledge_irqs(static_cast<uint16_t>(v << (8 * (offset & 1)))); return;
    default: break;
  }
  regs[offset] = v;
  if (offset == io_reg::kIe || offset == io_reg::kIe + 1 || offset == io_reg::kIme) note_irq_line(lag_cycles());
  if (offset <= 0x12F) note_reference_write(ppu, offset);
}

void GbaIo::drop_fifo_requests_while_sound_off() {
  if (apu && !apu->master_enable) fifo_dma_wait[0] = fifo_dma_wait[1] = 0;
}

void GbaIo::write_u16(uint32_t offset, uint16_t v, bool capture) {
  if (serial_device && serial_range(offset)) {
    serial_device->write_register(offset, v, 0xFFFF);
    return;
  }
  if (offset + 1 > 0x3FF) {
    report_unhandled(offset, v, 1, 2);
    return;
  }
  if (capture) mmio_capture_record(offset, v, 2);
  if (sound_range(offset)) {
    if (apu) apu->write_register_u16(offset, v);
    // The FIFO reset bits of SOUNDCNT_H act on write and never read back.
    store16(offset, offset == io_reg::kSoundcntH ? (v & 0x77FF) : v);
    drop_fifo_requests_while_sound_off();
    return;
  }
  if (offset == io_reg::kSiocnt) {
    write_serial_control(v);
    return;
  }
  switch (offset) {
    case io_reg::kDispstat: store16(offset, static_cast<uint16_t>((v & 0xFFF8) | (dispstat() & 7))); return;
    case io_reg::kVcount:
    case io_reg::kKeyinput: return;
    case io_reg::kIf: acknowledge_irqs(v); return;
    default: break;
  }
  if (offset > io_reg::kSiocnt) {
    store16(offset, v);
    if (offset == io_reg::kIe || offset == io_reg::kIme) note_irq_line(lag_cycles());
    if (offset == io_reg::kKeycnt) update_keypad();
    return;
  }
  if (offset >= 0x100 && offset <= 0x10E) {
    uint32_t timer = (offset - 0x100) >> 2;
    if ((offset & 3) == 0) {
      timer_reload[timer] = v;
      store16(offset, v);
    } else if ((offset & 3) == 2) {
      write_timer_control(timer, v);
    } else {
      store16(offset, v);
    }
    return;
  }
  switch (offset) {
    case 0x0BA:
    case 0x0C6:
    case 0x0D2:
    case 0x0DE: write_dma_control((offset - 0x0BA) / 12, v); return;
    default: break;
  }
  store16(offset, v);
  note_reference_write(ppu, offset);
}

void GbaIo::write_u32(uint32_t offset, uint32_t v) {
  if (offset + 3 > 0x3FF) {
    report_unhandled(offset, v, 1, 4);
    return;
  }
  mmio_capture_record(offset, v, 4);
  if (apu && sound_range(offset)) {
    apu->write_register_u32(offset, v);
    if (offset == 0x080) {
      store16(offset, static_cast<uint16_t>(v));
      store16(offset + 2, static_cast<uint16_t>((v >> 16) & 0x77FF));
    } else {
      store32(offset, v);
    }
    drop_fifo_requests_while_sound_off();
    return;
  }
  write_u16(offset, static_cast<uint16_t>(v), false);
  write_u16(offset + 2, static_cast<uint16_t>(v >> 16), false);
}

}  // namespace gba
