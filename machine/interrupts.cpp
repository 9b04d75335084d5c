// Interrupt requests: IF bits set by the devices; the guest acknowledges by
// writing 1s to IF (see the register writes in io.cpp).
#include "machine/io.h"

namespace gba {

void GbaIo::request_irq(uint16_t bits) { store16(io_reg::kIf, if_flags() | bits); }

}  // namespace gba
