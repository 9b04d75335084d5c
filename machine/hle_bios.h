// The BIOS's ArcTan polynomial, shared by the ArcTan and ArcTan2 services.
#pragma once

#include <cstdint>

// The BIOS's ArcTan polynomial; any out pointer may be null.
int16_t gba_bios_arctan(int32_t x, int32_t* d, int32_t* poly, uint32_t* cycles);
