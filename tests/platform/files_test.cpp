// The shared file helpers: bounded reads of regular files only, and the
// replacement writers (flushed to disk or left to the system) that never
// write through a link or over something that is not a plain writable file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, named after the test, with helpers that build paths in it and
// read and write its files. The platform calls report through the shared error member, so it must
// be looked at before the next call.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(testsupport::test_output_dir()) / "platform_files" /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clearing happens before the test, not after it, so leftovers of an earlier run cannot upset
    // the name lists, and the files of the latest run stay on disk.
    testsupport::remove_tree(dir);
    fs::create_directories(dir);
  }
  std::string path(const char* name) const { return (dir / name).string(); }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the next step reads or replaces it.
  static void put(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  // A file that cannot be opened reads as empty text, the same as an empty file.
  static std::string get(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Sends the text through whichever writer to_disk selects, so the same expectations can be run
  // against both. Tests that leave the flag alone exercise write_file_atomic.
  bool write(const std::string& target, const std::string& text) {
    return to_disk ? platform::write_file_atomic(target, text.data(), text.size(), error)
                   : platform::write_file_replacing(target, text.data(), text.size(), error);
  }
  // Every name in the folder: a failed or finished write leaves no temporary.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the list is sorted before it is compared with an
    // expected one.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
  std::string error;
  bool to_disk = true;  // write_file_atomic; false: write_file_replacing
};

// The limit is inclusive: five bytes pass with a limit of 5 and fail with 4.
TEST_F(Files, ReadsRegularFilesUpToTheirLimit) {
  put(path("five"), "12345");
  std::string text;
  ASSERT_TRUE(platform::read_file(path("five"), text, error, 5)) << error;
  EXPECT_EQ(text, "12345");
  EXPECT_FALSE(platform::read_file(path("five"), text, error, 4));
  EXPECT_NE(error.find(path("five") + ": larger than the largest valid size (4 bytes)"), std::string::npos) << error;

  put(path("empty"), "");
  // Starts with one byte in it, so the read of the empty file passes only if it replaces the old
  // contents.
  std::vector<uint8_t> bytes{1};
  ASSERT_TRUE(platform::read_file(path("empty"), bytes, error));
  EXPECT_TRUE(bytes.empty());
}

// The kind of file must be settled before any reading starts. /dev/zero never reaches an end, and
// an ordinary blocking open of a pipe without a writer would wait forever.
TEST_F(Files, ReadRefusesWhatIsNotARegularFile) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {dir.string(), ": it is a folder, not a regular file"},
      {"/dev/zero", "/dev/zero: it is a device, not a regular file"},
      {path("pipe"), ": it is a pipe, not a regular file"},
      {path("missing"), ": No such file or directory"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(platform::read_file(c.path, bytes, error)) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
  }
}

TEST_F(Files, WriteReplacesAndKeepsTheMode) {
  for (const bool flushed : {true, false}) {
    SCOPED_TRACE(flushed ? "flushed to disk" : "left to the system");
    to_disk = flushed;
    // Separate names let each writer start without a target, so its first write creates the file
    // and its second replaces one.
    const std::string name = flushed ? "save" : "report";
    ASSERT_TRUE(write(path(name.c_str()), "first")) << error;
    EXPECT_EQ(get(path(name.c_str())), "first");
    // Replacing puts a new file in the old one's place, so the mode has to be carried over. 0640
    // is not what a new file usually gets, which makes a lost mode visible.
    ASSERT_EQ(::chmod(path(name.c_str()).c_str(), 0640), 0);
    ASSERT_TRUE(write(path(name.c_str()), "second")) << error;
    EXPECT_EQ(get(path(name.c_str())), "second");
    EXPECT_EQ(fs::status(path(name.c_str())).permissions(), fs::perms(0640));
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"report", "save"}));
}

TEST_F(Files, WriteFollowsALinkAndKeepsItLinked) {
  fs::create_directories(dir / "real");
  put(path("real/game.sav"), "old");
  // The link's target is relative to the folder holding the link. Renaming a new file onto the
  // link itself would turn it into a plain file and leave real/game.sav with the old text.
  fs::create_symlink("real/game.sav", dir / "game.sav");
  ASSERT_TRUE(write(path("game.sav"), "new")) << error;
  EXPECT_TRUE(fs::is_symlink(dir / "game.sav"));
  EXPECT_EQ(get(path("real/game.sav")), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"game.sav", "real"}));
}

// The link occupies the name made of the target plus .tmp. Opening that name for writing would
// empty the file it points to, so the save has to succeed while both the victim and the link stay
// as they were.
TEST_F(Files, WriteNeverGoesThroughALeftoverTemporaryLink) {
  put(path("victim"), "keep me");
  fs::create_symlink("victim", dir / "game.sav.tmp");
  ASSERT_TRUE(write(path("game.sav"), "save")) << error;
  EXPECT_EQ(get(path("victim")), "keep me");
  EXPECT_EQ(get(path("game.sav")), "save");
  EXPECT_TRUE(fs::is_symlink(dir / "game.sav.tmp"));
}

TEST_F(Files, WriteRefusesTargetsItMustNotReplace) {
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  put(path("readonly"), "ro");
  // Renaming over a file needs write permission on its folder, not on the file, so the read-only
  // mode must be checked separately. The superuser could also open such a file for writing.
  ASSERT_EQ(::chmod(path("readonly").c_str(), 0444), 0);
  put(path("linked"), "shared");
  // A replacement would give the new contents to one name only and leave other-name with the old
  // ones. The two names are the 2 in the expected message.
  fs::create_hard_link(dir / "linked", dir / "other-name");
  std::vector<std::pair<std::string, std::string>> cases{
      {path("folder"), ": it is a folder, not a regular file"},
      {path("pipe"), ": it is a pipe, not a regular file"},
      {path("readonly"), ": the file is read-only"},
      {path("linked"), ": it has 2 hard links and replacing it would split them"},
  };
  // A device node can be made only by the superuser (as in CI).
  if (::geteuid() == 0 && ::mknod(path("device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    cases.emplace_back(path("device"), ": it is a device, not a regular file");
  // Taken after the optional device is made, so the later comparison holds whether or not it could
  // be created.
  const std::vector<std::string> before = names();
  for (const bool flushed : {true, false}) {
    to_disk = flushed;
    // Both writers must refuse every target with the same wording, including the path.
    for (const auto& [target, message] : cases) {
      EXPECT_FALSE(write(target, "clobbered")) << target << (flushed ? " flushed" : " left to the system");
      EXPECT_NE(error.find("cannot write " + target + message), std::string::npos) << error;
    }
  }
  EXPECT_EQ(names(), before);
  EXPECT_EQ(get(path("readonly")), "ro");
  EXPECT_EQ(get(path("linked")), "shared");
  EXPECT_TRUE(fs::is_fifo(path("pipe")));
}

TEST_F(Files, WriteNamesTheSystemReason) {
  EXPECT_FALSE(write(path("no-such-folder/save"), "x"));
  EXPECT_NE(error.find("cannot write " + path("no-such-folder/save")), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST_F(Files, OutputStreamsOpenOnlyRegularFiles) {
  put(path("trace"), "old contents");
  fs::create_symlink("trace", dir / "named-trace");
  std::FILE* f = platform::open_output_stream(path("named-trace"), error);
  ASSERT_NE(f, nullptr) << error;
  std::fputs("new", f);
  std::fclose(f);
  // The file held longer text before, so an exact match shows that the old contents were dropped,
  // and reading the real name shows that the link was followed.
  EXPECT_EQ(get(path("trace")), "new");

  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  const std::pair<std::string, std::string> refused[] = {
      {dir.string(), ": it is a folder, not a regular file"},
      {"/dev/null", "/dev/null: it is a device, not a regular file"},
      {path("pipe"), "cannot write " + path("pipe")},  // no reader: refused at once, not waited on
  };
  for (const auto& [target, message] : refused) {
    EXPECT_EQ(platform::open_output_stream(target, error), nullptr) << target;
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

TEST_F(Files, SameFileSeesThroughLinks) {
  put(path("rom"), "r");
  fs::create_symlink("rom", dir / "alias");
  EXPECT_TRUE(platform::same_file(path("alias"), path("rom")));
  EXPECT_TRUE(platform::same_file(dir.string() + "/./rom", path("rom")));
  // Has the same contents as rom, so the expected false shows that the files' identity is
  // compared, not their bytes. A missing path also gives false.
  put(path("other"), "r");
  EXPECT_FALSE(platform::same_file(path("other"), path("rom")));
  EXPECT_FALSE(platform::same_file(path("missing"), path("rom")));
}

}  // namespace
