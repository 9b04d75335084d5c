/*
 * Runs the image loader against real files in a folder of the test's own, with a script answering
 * for the file dialogs. The fixture holds a 16384-byte image and a request whose expected digest
 * is a different one, so a load passes with a warning until a test tightens or corrects the
 * request. The tests go from loading one path to the resolver, which stores its choice in bios.cfg
 * beside the program path and reads it back when no path is given. That file outlives a call, so
 * the order of calls within a test decides what the resolver finds.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "formats/path_files.h"
#include "platform/hash.h"
#include "run/image_loader.h"
#include "tests/support/picture.h"

namespace velmorant {
namespace {

namespace fs = std::filesystem;

// Dialogs that answer from a script: each open returns the next path, or
// cancels when the script is empty.
struct ScriptedDialogs {
  std::deque<std::string> choices;
  std::vector<std::pair<bool, std::string>> messages;  // (is_error, text)
  // Counted before the script is consulted, so an open that ends in a cancel counts too.
  int opens = 0;
  // The callbacks capture nothing and reach this object through the context pointer. The table
  // holds the address of this object, so the object has to stay in place while the table is in
  // use.
  ImageDialogs table{[](void* c, const char*, const char*, std::string& path) {
                       auto* self = static_cast<ScriptedDialogs*>(c);
                       ++self->opens;
                       if (self->choices.empty()) return false;
                       path = self->choices.front();
                       self->choices.pop_front();
                       return true;
                     },
                     [](void* c, const char*, const std::string& text, bool is_error) {
                       static_cast<ScriptedDialogs*>(c)->messages.emplace_back(is_error, text);
                     },
                     this};
};

class ImageLoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // The tests compare paths as strings, so the base is made canonical first. The test name at
    // the end keeps the tests out of each other's folders.
    dir_ = fs::weakly_canonical(fs::path(testing::TempDir())) /
           ("image_loader_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A bios.cfg left by an earlier run would be picked up as the remembered image.
    testsupport::remove_tree(dir_);
    fs::create_directories(dir_);
    bios_.assign(16384, 0x5A);
    bios_sha1_ = sha1_hex(sha1_digest(bios_.data(), bios_.size()));
    request_.label = "GBA BIOS";
    request_.expected_size = 16384;
    request_.expected_sha1 = kOtherDigest;
    request_.remember = true;
    request_.remembered_file = "bios.cfg";
  }
  void TearDown() override { testsupport::remove_tree(dir_); }
  // Replaces a file of the same name. The temporary stream closes at the end of its statement, so
  // the bytes are on disk before the path is returned.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return (dir_ / name).string();
  }
  // No test creates this file; the resolver needs the path only to find the folder for bios.cfg.
  std::string argv0() const { return (dir_ / "prog").string(); }

  static constexpr const char* kOtherDigest = "0000000000000000000000000000000000000000";
  fs::path dir_;
  std::vector<uint8_t> bios_;
  std::string bios_sha1_;
  ImageRequest request_;
};

TEST_F(ImageLoaderTest, SizeAndIdentityRules) {
  // One byte under and one byte over 16384 both fail: the size has to match exactly.
  EXPECT_EQ(load_and_identify_image(write("short.bin", std::vector<uint8_t>(16383)), request_).error,
            "GBA BIOS size mismatch or unavailable file: " + (dir_ / "short.bin").string());
  EXPECT_FALSE(load_and_identify_image(write("long.bin", std::vector<uint8_t>(16385)), request_).ok);

  ImageLoadResult other = load_and_identify_image(write("bios.bin", bios_), request_);
  ASSERT_TRUE(other.ok);
  EXPECT_EQ(other.sha1, bios_sha1_);
  // rfind with position 0 tests for a prefix. The CRC32 value that follows is left open.
  EXPECT_EQ(other.warning.rfind("GBA BIOS hash mismatch:\n  SHA-1 got " + bios_sha1_ + "\n        expected " +
                                    kOtherDigest + "\n  CRC32 got ",
                                0),
            0u);
  EXPECT_NE(other.warning.find("proceeding anyway."), std::string::npos);

  // Strict turns the same mismatch, on the same bytes, from a warning into a failure.
  request_.strict = true;
  ImageLoadResult strict = load_and_identify_image(write("bios.bin", bios_), request_);
  EXPECT_FALSE(strict.ok);
  EXPECT_EQ(strict.error.find("proceeding anyway"), std::string::npos);

  // Hex digits compare without regard to case, so the upper-case digest matches and no warning is
  // left.
  std::string upper = bios_sha1_;
  for (char& c : upper) c = char(toupper(c));
  request_.expected_sha1 = upper.c_str();
  EXPECT_TRUE(load_and_identify_image(write("bios.bin", bios_), request_).warning.empty());

  // With neither size nor digest set, three arbitrary bytes pass without a warning, but an empty
  // file still counts as a failed read.
  ImageRequest cart;
  cart.label = "game ROM";
  EXPECT_EQ(load_and_identify_image(write("empty.gba", {}), cart).error,
            "read failed: " + (dir_ / "empty.gba").string());
  ImageLoadResult any = load_and_identify_image(write("x.gba", {1, 2, 3}), cart);
  EXPECT_TRUE(any.ok);
  EXPECT_TRUE(any.warning.empty());
  EXPECT_EQ(load_image_from_path("", cart).error, "game ROM: no file selected.");
  EXPECT_EQ(load_image_from_path(dir_.string(), cart).error, "game ROM: file is missing or is not a regular file.");
}

TEST_F(ImageLoaderTest, GivenThenRememberedThenDialog) {
  std::string bios = write("bios.bin", bios_);
  ScriptedDialogs dialogs;
  ImageLoadResult given = resolve_image_with_dialog(bios, request_, argv0(), &dialogs.table);
  ASSERT_TRUE(given.ok);
  EXPECT_EQ(dialogs.opens, 0);
  // Only the bare name is stored although an absolute path was given; the next call turns it back
  // into the full path.
  EXPECT_EQ(read_first_line((dir_ / "bios.cfg").string()), "bios.bin");

  ImageLoadResult remembered = resolve_image_with_dialog("", request_, argv0(), &dialogs.table);
  ASSERT_TRUE(remembered.ok);
  EXPECT_EQ(remembered.path, bios);
  EXPECT_EQ(dialogs.opens, 0);

  // A given path that fails is the answer: neither the remembered image nor
  // a dialog takes its place.
  const std::string missing = (dir_ / "missing.bin").string();
  ImageLoadResult failed = resolve_image_with_dialog(missing, request_, argv0(), &dialogs.table);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.path, missing);
  EXPECT_EQ(failed.error.rfind("GBA BIOS: " + missing + ": ", 0), 0u) << failed.error;
  EXPECT_EQ(dialogs.opens, 0);
}

TEST_F(ImageLoaderTest, DialogRetriesUntilAFileLoadsOrThePlayerCancels) {
  // Twice the expected size, so this choice fails to load and the dialog opens again.
  std::string wrong = write("wrong.bin", std::vector<uint8_t>(32768));
  std::string bios = write("bios.bin", bios_);
  ScriptedDialogs dialogs;
  dialogs.choices = {wrong, bios};
  ImageLoadResult result = resolve_image_with_dialog("", request_, argv0(), &dialogs.table);
  ASSERT_TRUE(result.ok);
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_TRUE(dialogs.messages[0].first);
  EXPECT_NE(dialogs.messages[0].second.find("\n\nPlease pick a different file."), std::string::npos);
  EXPECT_FALSE(dialogs.messages[1].first);  // the identity warning, shown once
  EXPECT_EQ(read_first_line((dir_ / "bios.cfg").string()), "bios.bin");

  // With this file in place the next call would load bios.bin and open no dialog.
  fs::remove(dir_ / "bios.cfg");
  ScriptedDialogs cancel;
  cancel.choices = {wrong};
  EXPECT_EQ(resolve_image_with_dialog("", request_, argv0(), &cancel.table).error,
            "GBA BIOS: no file selected (dialog cancelled).");
  // The first open returns the wrong file, the second finds the script empty and cancels.
  EXPECT_EQ(cancel.opens, 2);
}

TEST_F(ImageLoaderTest, WithoutDialogsTheResolverFailsAtOnce) {
  EXPECT_EQ(resolve_image_with_dialog("", request_, argv0(), nullptr).error,
            "GBA BIOS: no file selected (dialog cancelled).");
  // A null or empty override selects the default name, an absolute one replaces the base, and a
  // relative one is joined to it.
  EXPECT_EQ(remembered_path_file("/base", nullptr, "rom.cfg"), "/base/rom.cfg");
  EXPECT_EQ(remembered_path_file("/base", "", "rom.cfg"), "/base/rom.cfg");
  EXPECT_EQ(remembered_path_file("/base", "/etc/x.cfg", "rom.cfg"), "/etc/x.cfg");
  EXPECT_EQ(remembered_path_file("/base", "y.cfg", "rom.cfg"), "/base/y.cfg");
}

}  // namespace
}  // namespace velmorant
