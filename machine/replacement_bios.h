// The project's own small BIOS, served at 0x00000000 when the player has no
// BIOS image: the exception vectors, the IRQ entry that calls the handler
// the game stores at 0x03007FFC, and the software interrupts 0-5 (SoftReset,
// RegisterRamReset, Halt, Stop, IntrWait, VBlankIntrWait) that need BIOS
// code. The high-level BIOS serves the other calls.
#pragma once

#include "machine/bios_image.h"

namespace gba {

class GbaBus;

// The 16 KiB image: the assembled code, zero after it. Built on first use.
const GbaBiosImage& replacement_bios_image();

// Points the bus at the replacement image when it has no loaded BIOS image.
// True when it did. Reads of the region keep the bus's BIOS rules (only code
// inside the BIOS reads it; others see the last BIOS fetch).
bool serve_replacement_bios(GbaBus& bus);

}  // namespace gba
