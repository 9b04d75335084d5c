// Pictures of the chosen game: the box art (or a drawn cartridge) for
// cartridge hosts, and for disc hosts a small gallery of the scans found
// for the identified disc, loaded once per disc within a pixel budget.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/shell/model.h"
#include "launcher/shell/textures.h"
#include "launcher/shell/theme.h"

// The loaded covers together hold at most this many pixels: the same cap a
// single launcher picture has, so no one cover can exceed what the texture
// loader accepts.
constexpr int64_t kCoverPixelBudget = kMaxImagePixels;
constexpr uintmax_t kMaxCoverFileBytes = 33554432;

std::vector<std::filesystem::path> find_cover_images(const std::filesystem::path& folder, const std::string& key);
int cover_art_rank(const std::filesystem::path& path);
bool cover_image_less(const std::filesystem::path& a, const std::filesystem::path& b);

// Loads the files in order, keeping each that decodes while the kept total
// stays within kCoverPixelBudget.
std::vector<LauncherTexture> load_covers_within_budget(const std::vector<std::filesystem::path>& files);

void draw_cover_image(const LauncherTexture& texture, float max_height, float max_width);
void draw_cover_gallery(LauncherModel* model, const LauncherTheme& theme, float height, float width);
void release_cover_art();
