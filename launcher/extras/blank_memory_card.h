// A new, formatted PS1 memory-card image with no saves, in the raw 128 KiB
// layout.
#pragma once

constexpr int kMemoryCardBytes = 131072;

// 0 when the whole image was written to a new file at `path`; -1 otherwise
// (an existing file is never touched, and a partly written new one is
// removed).
int write_blank_psx_memory_card(const char* path);
