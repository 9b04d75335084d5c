#include "mods_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "mods/catalog_loading.h"

namespace fs = std::filesystem;

namespace modtest {

TempDir::TempDir() {
  std::random_device rd;
  path_ = fs::temp_directory_path() / ("velmorant-mods-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string manifest_text(const std::string& id, const std::string& version, const std::string& extra,
                          const std::string& sha1) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Test " + id +
         "\"\n\n[[target]]\ngame_id = \"" + kGame + "\"\nrom_sha1 = \"" + sha1 +
         "\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n" + extra;
}

void install_manifest(const fs::path& root, const std::string& id, const std::string& version, const std::string& extra,
                      const std::string& sha1) {
  write_text(root / "packages" / id / version / "manifest.toml", manifest_text(id, version, extra, sha1));
}

void load_catalog(const fs::path& root) {
  std::string error;
  ASSERT_TRUE(mod_catalog_load(root, kGame, kSha1, &error, {})) << error;
}

fs::path source_dir() { return fs::path(__FILE__).parent_path(); }

}  // namespace modtest
