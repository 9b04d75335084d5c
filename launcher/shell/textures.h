// Launcher pictures as textures of the live draw back-end: GL textures while
// Dear ImGui draws through OpenGL, else SDL textures of the renderer the
// frame loop names. A LauncherTexture's id is a slot in one table owned by
// the main thread. Every picture, cover art included, is held to
// kMaxImagePixels (images.h).
#pragma once

#include <cstdint>

#include "launcher/shell/images.h"

struct SDL_Renderer;

// The renderer new textures are created for when no GL back-end is live.
void textures_set_renderer(SDL_Renderer* renderer);
// Largest side the back-end accepts (0 = no limit known).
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
