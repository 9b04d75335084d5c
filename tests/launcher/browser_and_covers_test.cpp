// The built-in browser's filter, order, listing and typed names; the cover
// files' order and the one pixel cap for pictures and cover art; the window
// size file and the platform's fit to the usable area.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "imgui_page.h"
#include "launcher/content/cover_art.h"
#include "launcher/content/file_browser.h"
#include "launcher/content/file_pickers.h"
#include "launcher/shell/launcher_window.h"
#include "launcher/shell/platform.h"
#include "launcher/shell/textures.h"
#include "launcher/shell/theme.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  explicit TempDir(const char* name) : path(fs::path(testsupport::test_output_dir()) / name) {
    testsupport::remove_tree(path);
    fs::create_directories(path);
  }
  ~TempDir() { testsupport::remove_tree(path); }
  void touch(const char* name) const { std::ofstream(path / name) << "x"; }
};

TEST(BuiltinBrowser, FilterMatchesEndingsWithoutCase) {
  const std::vector<std::string> gba_zip = {"*.gba", "*.zip"};
  struct Case {
    const char* name;
    std::vector<std::string> filters;
    bool matches;
  } cases[] = {
      {"GAME.GBA", gba_zip, true}, {"X.Zip", gba_zip, true}, {"a.gba.bak", gba_zip, false},
      {".gba", gba_zip, true},     {"gba", gba_zip, false},  {"noext", {"*.*"}, true},
      {"any", {}, true},           {"a?c", {"a?c"}, true},   {"abc", {"a?c"}, false},
      {"x.gba", {"x*"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(browser_name_matches(c.name, c.filters), c.matches) << c.name;
}

TEST(BuiltinBrowser, FoldersFirstThenNamesWithoutCase) {
  std::vector<BrowserEntry> e = {{"/d/b", false}, {"/d/A", false}, {"/d/c", true}, {"/d/a", false}};
  std::sort(e.begin(), e.end(), browser_entry_less);
  EXPECT_EQ(e[0].path, "/d/c");
  EXPECT_EQ(e[3].path, "/d/b");
}

TEST(BuiltinBrowser, TypedNamesLieInTheShownFolder) {
  EXPECT_EQ(browser_resolve_name("/games", "arm.gba"), fs::path("/games/arm.gba"));
  EXPECT_EQ(browser_resolve_name("/games", "sub/arm.gba"), fs::path("/games/sub/arm.gba"));
  EXPECT_EQ(browser_resolve_name("/games", "/elsewhere/x.gba"), fs::path("/elsewhere/x.gba"));
  EXPECT_EQ(browser_resolve_name("/games", ""), fs::path());
}

TEST(BuiltinBrowser, FolderIsListedOncePerVisit) {
  TempDir d("browser_listing");
  d.touch("one.gba");
  d.touch("skip.txt");
  fs::create_directories(d.path / "sub");
  FilePickerRequest r;
  r.filters = {"*.gba"};
  r.default_path = d.path.string();
  open_builtin_file_browser(r, "");
  BuiltinBrowserState& b = builtin_browser();
  b.folder = d.path.string();
  ASSERT_EQ(browser_entries().size(), 2u);  // "sub" and "one.gba"
  EXPECT_TRUE(browser_entries()[0].folder);
  // A file that appears during the visit is not listed every frame...
  d.touch("two.gba");
  EXPECT_EQ(browser_entries().size(), 2u);
  // ...but on the next visit.
  b.folder = (d.path / "sub").string();
  EXPECT_EQ(browser_entries().size(), 0u);
  b.folder = d.path.string();
  EXPECT_EQ(browser_entries().size(), 3u);
  finish_builtin_file_browser(nullptr);
}

// The note of a folder that cannot be listed goes once a folder lists.
TEST(BuiltinBrowser, UnlistableFolderNoteGoesWithTheListing) {
  TempDir d("browser_unlistable");
  d.touch("one.gba");
  FilePickerRequest r;
  r.filters = {"*.gba"};
  open_builtin_file_browser(r, "");
  BuiltinBrowserState& b = builtin_browser();
  b.folder = (d.path / "gone").string();
  const LauncherTheme theme = launcher_theme_for_code("gba");
  launcher_test::ImGuiPage page;
  auto draw = [&] { draw_builtin_file_browser(theme, false); };
  EXPECT_NE(page.frame(draw).find("Unable to open this folder."), std::string::npos);
  b.folder = d.path.string();
  page.frame(draw);
  const std::string text = page.frame(draw);
  EXPECT_EQ(text.find("Unable to open this folder."), std::string::npos) << text;
  EXPECT_NE(text.find("one.gba"), std::string::npos) << text;
  finish_builtin_file_browser(nullptr);
}

TEST(CoverArt, FilesOrderedFrontBackDiscRest) {
  TempDir d("covers");
  fs::create_directories(d.path / "SLUS-00001");
  for (const char* n : {"back.png", "Front.jpg", "front.png", "zz.tga", "notes.txt"})
    std::ofstream(d.path / "SLUS-00001" / n) << "x";
  const std::vector<fs::path> files = find_cover_images(d.path, "SLUS-00001");
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].filename(), "Front.jpg");
  EXPECT_EQ(files[1].filename(), "front.png");
  EXPECT_EQ(files[2].filename(), "back.png");
  EXPECT_EQ(files[3].filename(), "zz.tga");
  EXPECT_TRUE(find_cover_images(d.path, "../SLUS-00001").empty());
  EXPECT_TRUE(find_cover_images(d.path, ".hidden").empty());
  EXPECT_EQ(cover_art_rank("background.png"), 1);
  EXPECT_EQ(cover_art_rank("discover.jpg"), 2);
}

// A software renderer stands in for the window's.
struct Renderer {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  Renderer() { textures_set_renderer(renderer); }
  ~Renderer() {
    textures_release_all();
    textures_set_renderer(nullptr);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
};

std::string write_picture(const fs::path& dir, const char* name, int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 4, 0x80);
  const std::string path = (dir / name).string();
  EXPECT_TRUE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4));
  return path;
}

TEST(CoverArt, OnePixelCapForPicturesAndCovers) {
  Renderer r;
  ASSERT_NE(r.renderer, nullptr) << SDL_GetError();
  TempDir d("pixel_cap");
  ASSERT_EQ(kCoverPixelBudget, kMaxImagePixels);
  // A single picture: exactly the cap loads, one row more does not.
  LauncherTexture at_cap = texture_load(write_picture(d.path, "cap.png", 4096, 4096).c_str());
  EXPECT_NE(at_cap.id, 0u);
  texture_release(&at_cap);
  EXPECT_EQ(texture_load(write_picture(d.path, "over.png", 4096, 4097).c_str()).id, 0u);
  // Covers together: two halves fill the budget exactly; a later small one
  // no longer fits.
  const std::vector<fs::path> files = {write_picture(d.path, "front.png", 4096, 2048),
                                       write_picture(d.path, "back.png", 4096, 2048),
                                       write_picture(d.path, "disc.png", 1, 1)};
  std::vector<LauncherTexture> kept = load_covers_within_budget(files);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].width * int64_t(kept[0].height) + kept[1].width * int64_t(kept[1].height), kMaxImagePixels);
  for (LauncherTexture& t : kept) texture_release(&t);
}

TEST(LauncherWindowFile, SizeRules) {
  char path[1024];
  ASSERT_TRUE(launcher_window_ini_path("/a\\b/c/config.ini", path, sizeof path));
  EXPECT_STREQ(path, "/a\\b/c/launcher-window.ini");
  ASSERT_TRUE(launcher_window_ini_path("x\\y/z\\config.ini", path, sizeof path));
  EXPECT_STREQ(path, "x\\y/z\\launcher-window.ini");
  ASSERT_TRUE(launcher_window_ini_path("config.ini", path, sizeof path));
  EXPECT_STREQ(path, "launcher-window.ini");
  EXPECT_FALSE(launcher_window_ini_path("", path, sizeof path));

  EXPECT_EQ(parse_logical_size("1500 "), 1500);
  EXPECT_EQ(parse_logical_size("900\r\n"), 900);
  EXPECT_EQ(parse_logical_size("900px"), 0);
  EXPECT_EQ(parse_logical_size("100"), 0);
  EXPECT_EQ(parse_logical_size("16385"), 0);

  TempDir d("window_ini");
  const std::string file = (d.path / "launcher-window.ini").string();
  int w = 0, h = 0;
  std::ofstream(file) << "logical_width=1500\nlogical_height=100\n";
  launcher_window_size_read(file.c_str(), &w, &h);
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 880);
  launcher_window_size_write(file.c_str(), 1500, 900);
  EXPECT_EQ(testsupport::read_text(file),
            "# Launcher dimensions in logical UI units.\nlogical_width=1500\nlogical_height=900\n");
  launcher_window_size_read(file.c_str(), &w, &h);
  EXPECT_EQ(w, 1500);
  EXPECT_EQ(h, 900);
}

TEST(LauncherPlatform, FitsTheUsableArea) {
  int w = 0, h = 0;
  platform_fit_size(1100, 880, 1024, 768, &w, &h);
  EXPECT_EQ(w, 880);
  EXPECT_EQ(h, 704);
  platform_fit_size(1100, 880, 800, 600, &w, &h);
  EXPECT_EQ(w, 670);
  EXPECT_EQ(h, 536);
  platform_fit_size(1100, 880, 0, 0, &w, &h);  // no area: no fitting
  EXPECT_EQ(w, 1100);
  platform_fit_size(1100, 880, 4000, 3000, &w, &h);  // already fits
  EXPECT_EQ(h, 880);
}

}  // namespace
