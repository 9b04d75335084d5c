// The Genesis sibling's bindings in "settings.ini": one section per player
// with a keyboard key and a controller binding for each of 12 pad buttons,
// beside the runtime's other settings, which stay as they are.
#pragma once

#include <cstdint>

void genesis_input_load(const char* path);
void genesis_input_read(const char* path);
int32_t genesis_key_get(const char* path, int player, int button);
int32_t genesis_pad_get(const char* path, int player, int button, int32_t* kind, int32_t* index, int32_t* direction);
void genesis_key_set(const char* path, int player, int button, int32_t code);
void genesis_pad_set(const char* path, int player, int button, int32_t kind, int32_t index, int32_t direction);
void genesis_input_reset_player(const char* path, int player);
bool genesis_input_write_player(const char* path, int player);
// The text of a controller binding: SDL's button name, or an axis name with
// "+" or "-"; "(unbound)" otherwise. At most 31 characters.
void sdl_pad_binding_label(int32_t kind, int32_t index, int32_t direction, char* text);
// Forgets the table, so that the next call reads the file again.
void genesis_input_unload();
