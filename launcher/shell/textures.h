// Launcher pictures as renderer textures. A LauncherTexture's id is a slot in
// one table owned by the main thread; the frame loop names the renderer the
// slots are made for. Every picture, cover art included, is held to
// kMaxImagePixels (images.h).
#pragma once

#include <cstdint>

#include "launcher/shell/images.h"

struct SDL_Renderer;

// The renderer new textures are created for (null: none can be made).
void textures_set_renderer(SDL_Renderer* renderer);
// Largest side the renderer accepts (0 = no renderer limit known).
int textures_max_side();

// Record zeroed when the file does not decode or is too large.
LauncherTexture texture_load(const char* path);
LauncherTexture texture_load_keyed(const char* path, int threshold);
LauncherTexture texture_from_rgba(const uint8_t* pixels, int width, int height);
void texture_release(LauncherTexture* texture);
// Releases every texture still held (the frame loop's end).
void textures_release_all();

// What Dear ImGui draws for the texture; null for none.
void* launcher_texture_handle(const LauncherTexture& texture);
