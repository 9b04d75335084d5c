// The launcher's boot-timing marker.
#pragma once

// "[boot-timing]" line on standard error when PSX_LAUNCHER_BOOT_TIMING (or,
// when that is unset or empty, KVX_BOOT_TIMING) is on.
void boot_mark(const char* marker);
