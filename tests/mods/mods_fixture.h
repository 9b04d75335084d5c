// Temporary mods trees for the catalog tests: a folder removed at the end of
// the test, manifest text built from a few lines, and the target identity the
// fixtures are written for.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace modtest {

inline const std::string kGame = "TRDX";
inline const std::string kSha1 = "0123456789abcdef0123456789abcdef01234567";
inline const std::string kOtherSha1 = "fedcba9876543210fedcba9876543210fedcba98";

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);

// A valid manifest for package `id` at `version` targeting kGame/kSha1 (or
// `sha1`), with one feature "main" and `extra` lines appended.
std::string manifest_text(const std::string& id, const std::string& version, const std::string& extra = "",
                          const std::string& sha1 = kSha1);
// Installs the manifest under root/packages/<id>/<version>.
void install_manifest(const std::filesystem::path& root, const std::string& id, const std::string& version,
                      const std::string& extra = "", const std::string& sha1 = kSha1);

// Loads the process-wide catalog from root for kGame/kSha1; fails the test
// on an error.
void load_catalog(const std::filesystem::path& root);

// The directory holding the test sources (for fixture files).
std::filesystem::path source_dir();

}  // namespace modtest
