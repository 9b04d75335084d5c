#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/archive_rom_loader.h"
#include "launcher/glue/host_callbacks.h"
#include "platform/hash.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

struct Member {
  std::string name;
  std::vector<uint8_t> bytes;
  bool directory = false;
  int64_t declared = -1;  // size written into the header; -1: the real size
};

class ArchiveRomLoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("rom_loader_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    testsupport::remove_tree(dir_);
    fs::create_directories(dir_);
    rom_.resize(4096);
    for (size_t i = 0; i < rom_.size(); ++i) rom_[i] = uint8_t(i * 7 + 3);
    digest_ = sha1_hex(sha1_digest(rom_.data(), rom_.size()));
  }
  void TearDown() override { testsupport::remove_tree(dir_); }

  std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::path p = dir_ / name;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    EXPECT_TRUE(out) << "cannot write the fixture " << p;
    return p.string();
  }

  // A file of zeros of that size, sparse: the size limits are tested without
  // filling the disk.
  std::string zeros(const std::string& name, uintmax_t size) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary).close();
    std::error_code ec;
    fs::resize_file(p, size, ec);
    EXPECT_FALSE(ec) << "cannot size the fixture " << p << ": " << ec.message();
    return p.string();
  }

  std::string zip(const std::string& name, const std::vector<Member>& members, const char* passphrase = nullptr,
                  int (*format)(archive*) = archive_write_set_format_zip) {
    fs::path p = dir_ / name;
    archive* a = archive_write_new();
    format(a);
    if (passphrase) {
      archive_write_set_options(a, "zip:encryption=zipcrypt");
      archive_write_set_passphrase(a, passphrase);
    }
    EXPECT_EQ(archive_write_open_filename(a, p.c_str()), ARCHIVE_OK);
    for (const Member& m : members) {
      archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, m.name.c_str());
      archive_entry_set_filetype(e, m.directory ? AE_IFDIR : AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_entry_set_size(e, m.declared >= 0 ? m.declared : int64_t(m.bytes.size()));
      archive_write_header(a, e);
      if (!m.bytes.empty()) archive_write_data(a, m.bytes.data(), m.bytes.size());
      archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return p.string();
  }

  std::string read(const std::string& path, const char* digest, std::vector<uint8_t>* out = nullptr) {
    std::vector<uint8_t> bytes{1, 2, 3};
    std::string error = "stale";
    bool ok = read_rom_from_file_or_archive(path, digest, bytes, &error);
    EXPECT_EQ(ok, error.empty()) << error;
    EXPECT_EQ(ok, !bytes.empty());
    if (out) *out = bytes;
    return ok ? "" : error;
  }

  fs::path dir_;
  std::vector<uint8_t> rom_;
  std::string digest_;
};

TEST_F(ArchiveRomLoaderTest, PlainFilesLoadWholeWithoutIdentityCheck) {
  std::vector<uint8_t> out;
  EXPECT_EQ(read(file("game.gba", rom_), "0000000000000000000000000000000000000000", &out), "");
  EXPECT_EQ(out, rom_);
  EXPECT_EQ(read(file("empty.gba", {}), digest_.c_str()), "The selected file is empty or could not be read.");
  EXPECT_EQ(read(dir_.string(), digest_.c_str()), "The selected file could not be opened.");
  EXPECT_EQ(read((dir_ / "absent.gba").string(), digest_.c_str()), "The selected file could not be opened.");
  std::vector<uint8_t> gzip = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0};
  EXPECT_EQ(read(file("game.gz", gzip), nullptr), "");
}

TEST_F(ArchiveRomLoaderTest, SizeLimitsAreInclusive) {
  // 64 MiB: the largest image the machine's ROM page mapper serves.
  std::vector<uint8_t> whole;
  EXPECT_EQ(read(zeros("max.gba", 67108864), nullptr, &whole), "");
  EXPECT_EQ(whole.size(), 67108864u);
  EXPECT_EQ(read(zeros("over.gba", 67108864 + 1), nullptr), "The ROM is too large. GBA ROMs must be 64 MB or smaller.");
  EXPECT_EQ(read(zeros("huge.gba", 134217728 + 1), nullptr),
            "This file is too large. Select a ROM or an archive smaller than 128 MB.");
}

TEST_F(ArchiveRomLoaderTest, BareImageWithArchiveExtensionNeedsTheDigest) {
  std::string path = file("GAME.ZIP", rom_);
  std::string upper = digest_;
  for (char& c : upper) c = char(toupper(c));
  EXPECT_EQ(read(path, upper.c_str()), "");
  EXPECT_EQ(read(path, nullptr), "This build does not identify a compatible ROM. Extract the ROM first.");
  EXPECT_EQ(read(path, ""), "This build does not identify a compatible ROM. Extract the ROM first.");
}

TEST_F(ArchiveRomLoaderTest, ArchiveMembersAreFoundByDigest) {
  std::vector<uint8_t> readme = {'h', 'i'};
  std::vector<uint8_t> out;
  std::string good = zip("good.zip", {{"docs/", {}, true}, {"readme.txt", readme}, {"x.gba", rom_}});
  EXPECT_EQ(read(good, digest_.c_str(), &out), "");
  EXPECT_EQ(out, rom_);
  EXPECT_EQ(read(zip("twice.zip", {{"a.gba", rom_}, {"b.gba", rom_}}), digest_.c_str()), "");
  EXPECT_EQ(read(zip("other.zip", {{"readme.txt", readme}}), digest_.c_str()),
            "No compatible game ROM was found in this archive. Use the ROM revision required by this build.");
  EXPECT_EQ(read(good, digest_.substr(1).c_str()),
            "This build does not identify a compatible ROM. Extract the ROM first.");
  std::string not_hex = digest_;
  not_hex[5] = 'g';
  EXPECT_EQ(read(good, not_hex.c_str()), "This build does not identify a compatible ROM. Extract the ROM first.");
}

TEST_F(ArchiveRomLoaderTest, HostileArchivesAreRefused) {
  std::vector<Member> many;
  many.push_back({"x.gba", rom_});
  for (int i = 1; i < 1024; ++i) many.push_back({"f" + std::to_string(i), {uint8_t(i)}});
  EXPECT_EQ(read(zip("1024.zip", many), digest_.c_str()), "");
  many.push_back({"last", {1}});
  EXPECT_EQ(read(zip("1025.zip", many), digest_.c_str()),
            "This archive contains too many files. Select an archive with 1024 entries or fewer.");

  std::vector<uint8_t> seventy(70u << 20, 0);
  EXPECT_EQ(read(zip("big.zip", {{"x.gba", rom_}, {"big.bin", seventy}}), digest_.c_str()),
            "An archive member is too large. Each ROM must be 64 MB or smaller.");

  EXPECT_EQ(read(zip("locked.zip", {{"x.gba", rom_}}, "secret"), digest_.c_str()),
            "This archive is encrypted. Extract the ROM first or use an archive without a password.");

  std::vector<uint8_t> fake = {'P', 'K', 3, 4, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(read(file("fake.bin", fake), digest_.c_str()),
            "This archive could not be read. Use an unencrypted, single-part ZIP, RAR or 7z file, or "
            "extract the ROM first.");
}

TEST_F(ArchiveRomLoaderTest, SevenZipThroughTheHostCallback) {
  const std::string path =
      zip("game.7z", {{"README.txt", {'h', 'i'}}, {"game.gba", rom_}}, nullptr, archive_write_set_format_7zip);
  uint8_t* data = nullptr;
  uint64_t size = 0;
  char message[256];
  ASSERT_EQ(launcher_read_rom(const_cast<char*>(digest_.c_str()), path.c_str(), &data, &size, message, sizeof message),
            1)
      << message;
  EXPECT_EQ(std::vector<uint8_t>(data, data + size), rom_);
  launcher_free_rom(nullptr, data);
  EXPECT_EQ(launcher_read_rom(nullptr, path.c_str(), &data, &size, message, sizeof message), 0);
  EXPECT_STREQ(message, "This build does not identify a compatible ROM. Extract the ROM first.");
}

}  // namespace
