#include "machine/io.h"

#include "machine/serial.h"

namespace gba {

GbaIo::GbaIo() { reset(); }

GbaIo::~GbaIo() { attach_serial_device(nullptr); }

void GbaIo::reset() {
  serial_device = nullptr;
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
    timer_prescale_acc[i] = 0;
    dma_src[i] = dma_dst[i] = 0;
  }
  serial_active = false;
  serial_countdown = 0;
  dma_stall_cycles = 0;
  host_keys = provider_keys = 0x3FF;
  store16(io_reg::kKeyinput, 0x3FF);
  store16(io_reg::kSoundbias, 0x0200);
}

}  // namespace gba
