#include "launcher/shell/textures.h"

#include <SDL.h>

#include <vector>

namespace {

SDL_Renderer* g_renderer = nullptr;
std::vector<SDL_Texture*> g_slots;  // id - 1 → texture

LauncherTexture remember(SDL_Texture* texture, int width, int height) {
  for (size_t i = 0; i < g_slots.size(); ++i)
    if (!g_slots[i]) {
      g_slots[i] = texture;
      return {uint32_t(i + 1), width, height};
    }
  g_slots.push_back(texture);
  return {uint32_t(g_slots.size()), width, height};
}

}  // namespace

void textures_set_renderer(SDL_Renderer* renderer) { g_renderer = renderer; }

int textures_max_side() {
  SDL_RendererInfo info{};
  if (!g_renderer || SDL_GetRendererInfo(g_renderer, &info) != 0) return 0;
  const int side = info.max_texture_width < info.max_texture_height ? info.max_texture_width : info.max_texture_height;
  return side > 0 ? side : 0;
}

LauncherTexture texture_from_rgba(const uint8_t* pixels, int width, int height) {
  if (!g_renderer || !pixels || width < 1 || height < 1 || int64_t(width) * height > kMaxImagePixels) return {};
  const int max_side = textures_max_side();
  if (max_side > 0 && (width > max_side || height > max_side)) return {};
  SDL_Texture* texture = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
  if (!texture) return {};
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
  if (SDL_UpdateTexture(texture, nullptr, pixels, width * 4) != 0) {
    SDL_DestroyTexture(texture);
    return {};
  }
  return remember(texture, width, height);
}

LauncherTexture texture_load_keyed(const char* path, int threshold) {
  int w = 0, h = 0;
  uint8_t* pixels = image_decode_keyed(path, threshold, textures_max_side(), &w, &h);
  if (!pixels) return {};
  const LauncherTexture t = texture_from_rgba(pixels, w, h);
  image_free(pixels);
  return t;
}

LauncherTexture texture_load(const char* path) { return texture_load_keyed(path, -1); }

void texture_release(LauncherTexture* texture) {
  if (!texture) return;
  if (texture->id > 0 && texture->id <= g_slots.size() && g_slots[texture->id - 1]) {
    SDL_DestroyTexture(g_slots[texture->id - 1]);
    g_slots[texture->id - 1] = nullptr;
  }
  *texture = {};
}

void textures_release_all() {
  for (SDL_Texture*& t : g_slots)
    if (t) {
      SDL_DestroyTexture(t);
      t = nullptr;
    }
  g_slots.clear();
}

void* launcher_texture_handle(const LauncherTexture& texture) {
  if (texture.id == 0 || texture.id > g_slots.size()) return nullptr;
  return g_slots[texture.id - 1];
}
