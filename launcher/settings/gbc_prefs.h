// The Game Boy sibling's keyboard keys in "runtime_prefs.ini": two keys per
// button of player 1 as flat "keyboard.<button>.<slot>" lines among the
// runtime's other preferences, which stay as they are.
#pragma once

#include <cstdint>

void gbc_prefs_load(const char* path);
void gbc_prefs_read(const char* path);
bool gbc_prefs_write(const char* path);
int32_t gbc_key_get(const char* path, int button, int slot);
int32_t gbc_primary_key_get(const char* path, int button);
void gbc_key_set(const char* path, int button, int slot, int32_t code);
void gbc_primary_key_set(const char* path, int button, int32_t code);
void gbc_keys_reset(const char* path);
// Forgets the table, so that the next call reads the file again.
void gbc_prefs_unload();
