/*
 * Checks how a patched copy of a game image is prepared, named, reused and refused, working on
 * real files in a temporary folder. The fixture builds one request that succeeds; the tests use it
 * as it stands or spoil one part of it. A call answers 1 or 0 and fills a PatchedLaunch with the
 * message and paths. The last test calls the naming and copying functions with plain paths instead
 * of a request.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/content/patched_rom_cache.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

class PatchedRomCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("patched_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    testsupport::remove_tree(dir_);
    fs::create_directories(dir_ / "cache");
    request_.offers_rom_patch = true;
    request_.rom_patch_enabled = true;
    request_.cache_folder = (dir_ / "cache").string();
    request_.game_path = put("game.gba", "ABCDEFGH");
    // The explicit length of 12 keeps the zero bytes, the first of which would otherwise end the
    // string. After PATCH comes one record: a three-byte offset of 2, a two-byte length of 2 and
    // the data zz, so ABCDEFGH becomes ABzzEFGH.
    request_.rom_patch_path = put("fix.ips", std::string("PATCH\x00\x00\x02\x00\x02zz", 12) + "EOF");
    request_.game_verified = true;
    // Not the digest of ABCDEFGH, but easy to recognise at the front of the cache file's name.
    request_.game_sha1_hex = std::string(40, 'a');
  }
  void TearDown() override { testsupport::remove_tree(dir_); }
  std::string put(const std::string& name, const std::string& text) {
    std::ofstream((dir_ / name).string(), std::ios::binary) << text;
    return (dir_ / name).string();
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  PatchRequest request_;
};

TEST_F(PatchedRomCacheTest, PreparesOnceUnderADigestName) {
  PatchedLaunch out;
  ASSERT_EQ(prepare_patched_rom(request_, out), 1) << out.message;
  EXPECT_EQ(out.message, "Patch prepared and checksum-verified.");
  EXPECT_EQ(read(out.launch_path_override), "ABzzEFGH");
  EXPECT_EQ(fs::path(out.launch_path_override).filename().string().substr(0, 41), std::string(40, 'a') + "-");
  EXPECT_EQ(fs::path(out.launch_path_override).extension(), ".gba");
  EXPECT_EQ(out.patched_sha1_text.size(), 40u);
  EXPECT_EQ(out.patched_crc32_text.size(), 8u);
  EXPECT_EQ(out.patch_source_path, request_.game_path);
  EXPECT_EQ(read(request_.game_path), "ABCDEFGH");

  PatchedLaunch again;
  ASSERT_EQ(prepare_patched_rom(request_, again), 1);
  EXPECT_EQ(again.launch_path_override, out.launch_path_override);
  // One entry after two calls: the second added no file, and no temporary was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "cache"), fs::directory_iterator()), 1);
}

TEST_F(PatchedRomCacheTest, Refusals) {
  struct Case {
    void (*change)(PatchRequest&);
    const char* message;
  } cases[] = {
      {[](PatchRequest& r) { r.game_verified = false; }, "The source ROM must verify before applying a patch."},
      {[](PatchRequest& r) { r.cache_folder.clear(); }, "Patch file or cache directory is unavailable."},
      {[](PatchRequest& r) { r.rom_patch_path += ".gone"; }, "Could not read the source ROM or patch file."},
      {[](PatchRequest& r) { r.expected_patched_sha1 = std::string(40, '0'); },
       "This executable was built for a different patch release."},
  };
  for (const Case& c : cases) {
    // Each case changes its own copy, so one case's damage cannot cause the next one's refusal.
    PatchRequest r = request_;
    c.change(r);
    PatchedLaunch out;
    EXPECT_EQ(prepare_patched_rom(r, out), 0);
    EXPECT_EQ(out.message, c.message);
  }
  put("fix.ips", "PATCH\x00\x00");  // cut short
  PatchedLaunch out;
  EXPECT_EQ(prepare_patched_rom(request_, out), 0);
  EXPECT_EQ(out.message, "Patch rejected: wrong source, invalid data, or checksum failure.");
  // Covers the refusals in the loop too: none of them left a file here.
  EXPECT_TRUE(fs::is_empty(dir_ / "cache"));

  // fix.ips is still cut short, so success here shows that a switched-off patch does not block the
  // launch.
  request_.rom_patch_enabled = false;
  EXPECT_EQ(prepare_patched_rom(request_, out), 1);
  EXPECT_TRUE(out.launch_path_override.empty());
  EXPECT_TRUE(out.patched_sha1_text.empty());
  EXPECT_EQ(out.patch_source_path, request_.game_path);
}

TEST_F(PatchedRomCacheTest, NamesAndMsu1Copy) {
  const std::string sha(40, 'b');
  EXPECT_EQ(patched_cache_name("/c/", sha, sha, "/g/noext"), "/c/" + sha + "-" + sha + ".rom");
  EXPECT_EQ(patched_cache_name("/c", sha, sha, "/g/x.averyverylongext"), "/c/" + sha + "-" + sha + ".rom");

  const std::string copy = write_msu1_patched_rom(request_.game_path, request_.rom_patch_path);
  EXPECT_EQ(copy, (dir_ / "game.msu1.gba").string());
  EXPECT_EQ(read(copy), "ABzzEFGH");
  // Without an extension the suffix goes at the end. The record covers bytes 2 and 3, the last two
  // of this four-byte image.
  const std::string bare = put("bare", "ABCD");
  EXPECT_EQ(write_msu1_patched_rom(bare, request_.rom_patch_path), bare + ".msu1");
}

}  // namespace
