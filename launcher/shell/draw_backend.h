// Dear ImGui's back-ends for the launcher window: OpenGL 3 ("#version 330")
// on the platform's GL context, or SDL's renderer when no context opened.
// Which one is live is Dear ImGui's own record (its renderer back-end name).
#pragma once

#include <cstdint>

struct ImDrawData;
struct LauncherColor;
struct LauncherPlatform;

// Starts the SDL2 platform back-end and the renderer back-end for the
// platform's GL context (or renderer); false when neither starts.
bool draw_backend_open(const LauncherPlatform& platform);
void draw_backend_close();
void draw_backend_new_frame();
// Clears the drawable to `clear` and draws the frame's draw data.
void draw_backend_render(const LauncherPlatform& platform, const LauncherColor& clear, ImDrawData* data);
// After the font atlas was rebuilt; nothing while no back-end is live.
void draw_backend_recreate_font_texture();
bool draw_backend_uses_gl();
// The frame just drawn (before the swap), top row first, RGBA.
bool draw_backend_read_rgba(const LauncherPlatform& platform, int width, int height, uint8_t* out);
