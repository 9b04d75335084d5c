// Serial link port. Without a link device a transfer on the internal clock
// runs for the hardware's transfer time and completes with nobody answering.
#include "machine/serial.h"

#include <stdexcept>

#include "machine/io.h"

namespace gba {

GbaSerialDevice::~GbaSerialDevice() {
  if (!owner) return;
  GbaIo* io = owner;
  io->serial_device = nullptr;
  owner = nullptr;
  io->serial_active = false;
  io->serial_countdown = 0;
  on_attach_changed();
}

void GbaSerialDevice::raise_irq() {
  if (owner) owner->request_irq(kIrqSerial);
}

void GbaIo::write_serial_control(uint16_t v) {
  uint16_t old = reg16(io_reg::kSiocnt);
  store16(io_reg::kSiocnt, v);
  if ((old & 0x80) || !(v & 0x80) || !(v & 0x01) || serial_active) return;
  serial_active = true;
  // It starts at the clock: the devices still have their lag to run first.
  serial_countdown = kSerialTransferCycles[((v >> 1) & 1) | ((v >> 12) & 1) << 1] + lag_cycles();
}

void GbaIo::advance_serial(uint32_t n) {
  if (serial_device) {
    serial_device->advance(n);
    return;
  }
  if (!serial_active) return;
  if (n < serial_countdown) {
    serial_countdown -= n;
    return;
  }
  serial_active = false;
  serial_countdown = 0;
  store32(io_reg::kSiodata32, 0xFFFFFFFFu);
  uint16_t siocnt = reg16(io_reg::kSiocnt) & ~0x80u;
  store16(io_reg::kSiocnt, siocnt);
  if (siocnt & 0x4000) request_irq(kIrqSerial);
}

uint32_t GbaIo::cycles_to_serial_device_event() const { return serial_device->cycles_to_event(); }

void GbaIo::attach_serial_device(GbaSerialDevice* d) {
  if (d == serial_device) return;
  if (d && d->owner) throw std::logic_error("serial device already belongs to a GBA");
  if (GbaSerialDevice* old = serial_device) {
    serial_device = nullptr;
    old->owner = nullptr;
    old->on_attach_changed();
  }
  serial_active = false;
  serial_countdown = 0;
  if (d) {
    serial_device = d;
    d->owner = this;
    d->on_attach_changed();
  }
}

}  // namespace gba
