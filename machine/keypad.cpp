// Keypad: KEYINPUT from the host and input-provider masks, and the keypad
// interrupt selected by KEYCNT.
#include "machine/io.h"

namespace gba {

void GbaIo::set_keys(uint16_t mask) {
  host_keys = mask & 0x3FF;
  update_keypad();
}

void GbaIo::set_provider_keys(uint16_t mask) {
  provider_keys = mask & 0x3FF;
  update_keypad();
}

// KEYCNT: bits 0-9 select keys, bit 14 enables the interrupt, bit 15 asks
// for all selected keys pressed (else any one of them).
void GbaIo::update_keypad() {
  uint16_t keys = host_keys & provider_keys;
  store16(io_reg::kKeyinput, keys);
  uint16_t keycnt = reg16(io_reg::kKeycnt);
  if (!(keycnt & 0x4000)) return;
  uint16_t select = keycnt & 0x3FF;
  if (select == 0) return;
  uint16_t pressed = static_cast<uint16_t>(~keys) & select;
  bool hit = (keycnt & 0x8000) ? pressed == select : pressed != 0;
  if (hit) request_irq(kIrqKeypad);
}

}  // namespace gba
