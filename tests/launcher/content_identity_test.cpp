#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/content/content_identity.h"
#include "launcher/content/launcher_hashes.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes image(size_t size, uint8_t seed = 3) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 13 + seed);
  return b;
}

std::string sha1_text(const uint8_t* p, size_t n) {
  uint8_t d[20];
  launcher_sha1(p, n, d);
  char t[41];
  launcher_sha1_hex(d, t);
  return t;
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

ContentChoice judge(const ContentExpectation& e, const Bytes& b) {
  ContentChoice c;
  identify_content_bytes(e, c, b.data(), b.size());
  return c;
}

TEST(ContentIdentity, DeclaredSha1) {
  const Bytes rom = image(4096);
  ContentExpectation e;
  e.title = "Tarrowby";
  e.expected_sha1 = {upper(sha1_text(rom.data(), rom.size()))};

  ContentChoice c = judge(e, rom);
  EXPECT_EQ(c.verdict, kVerdictVerified);
  EXPECT_TRUE(c.sha1_matches);
  EXPECT_TRUE(c.verdict_message.empty());
  EXPECT_EQ(content_status_text(e, c), "ROM verified");

  c = judge(e, image(4096, 9));
  EXPECT_EQ(c.verdict, kVerdictNotRecognized);
  EXPECT_EQ(c.verdict_message.rfind("This file matches no known dump: it may be another revision", 0), 0u);
  EXPECT_NE(c.verdict_message.find("Tarrowby needs the ROM it was built from (SHA-1 "), std::string::npos);

  Bytes zip = image(600);
  zip[0] = 'P', zip[1] = 'K', zip[2] = 3, zip[3] = 4;
  c = judge(e, zip);
  EXPECT_EQ(c.verdict, kVerdictArchive);
  EXPECT_EQ(c.verdict_message,
            "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside.");
}

// A cartridge image is hashed whole, header-sized remainder or not, so the
// launcher and the run driver agree on the same file.
TEST(ContentIdentity, CopierHeaders) {
  const Bytes odd = image(16384 + 512);
  Bytes ines = odd;
  std::memcpy(ines.data(), "NES\x1A", 4);
  Bytes sixteen = image(16);
  std::memcpy(sixteen.data(), "NES\x1A", 4);

  ContentExpectation gba;
  EXPECT_EQ(judge(gba, odd).sha1_hex, sha1_text(odd.data(), odd.size()));

  ContentExpectation headered;
  headered.skip_copier_headers = true;
  EXPECT_EQ(judge(headered, odd).sha1_hex, sha1_text(odd.data() + 512, odd.size() - 512));
  EXPECT_EQ(judge(headered, ines).sha1_hex, sha1_text(ines.data() + 16, ines.size() - 16));
  EXPECT_EQ(judge(headered, sixteen).sha1_hex, sha1_text(sixteen.data(), 16));
}

TEST(ContentIdentity, KnownDumps) {
  const Bytes rom = image(2048);
  const std::string digest = sha1_text(rom.data(), rom.size());

  ContentExpectation none;
  EXPECT_EQ(judge(none, rom).verdict, kVerdictNotVerified);
  EXPECT_TRUE(judge(none, rom).verdict_message.empty());

  // A supported dump wins over the build's own digest; the later supported
  // row replaces an earlier unsupported one.
  ContentExpectation e;
  e.expected_sha1 = {std::string(40, '0')};
  e.known_dumps = {{"Bad dump", "", digest, "", false, ""}, {"Good dump", "", upper(digest), "", true, ""}};
  ContentChoice c = judge(e, rom);
  EXPECT_EQ(c.verdict, kVerdictVerified);
  EXPECT_EQ(c.identified_as, "Good dump");

  e.known_dumps = {{"Beta", "", digest, "", false, "Betas crash."}, {"Retail", "", "", "12345678", true, ""}};
  c = judge(e, rom);
  EXPECT_EQ(c.verdict, kVerdictWrong);
  EXPECT_EQ(c.verdict_message, "This is Beta. This game needs Retail (CRC32 12345678). Betas crash.");
  EXPECT_EQ(has_content_identity(e), 1);
  EXPECT_EQ(has_content_identity(none), 0);
}

TEST(ContentIdentity, PickedFiles) {
  const fs::path dir = fs::path(testing::TempDir()) / "content_identity_picked";
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  const std::string empty = (dir / "empty.gba").string();
  std::ofstream(empty).close();

  ContentExpectation e;
  ContentChoice c;
  identify_content_file(e, c, empty.c_str());
  EXPECT_EQ(c.verdict, kVerdictUnreadable);
  EXPECT_EQ(c.verdict_message, "This file is empty.");
  EXPECT_EQ(c.display_name, "empty.gba");

  identify_content_file(e, c, (dir / "gone.gba").c_str());
  EXPECT_EQ(c.verdict_message, "This file could not be opened. It may have been moved or deleted.");

  // The host's reader stands in for the file system and passes its message on.
  e.read = [](const std::string&, Bytes& out, std::string& error) {
    out.clear();
    error = "This archive is encrypted.";
    return false;
  };
  identify_content_file(e, c, "/x/rom.zip");
  EXPECT_EQ(c.verdict, kVerdictUnreadable);
  EXPECT_EQ(c.verdict_message, "This archive is encrypted.");
  e.read = [](const std::string&, Bytes& out, std::string&) {
    out = image(3 << 20);
    return true;
  };
  identify_content_file(e, c, "/x/rom.gba");
  EXPECT_EQ(c.size_text, "3.00 MB (24 Mbit)");
  EXPECT_EQ(c.verdict, kVerdictNotVerified);

  // A companion file without a disc leaves the game as it was.
  identify_content_file(e, c, "/x/TRACK.SBI");
  EXPECT_EQ(c.path, "/x/rom.gba");
  EXPECT_EQ(c.job_message, "Select a supported disc first, then select its matching SBI file.");

  identify_content_file(e, c, nullptr);
  EXPECT_FALSE(c.selected);
  EXPECT_EQ(content_status_text(e, c), "No ROM loaded");
  testsupport::remove_tree(dir);
}

}  // namespace
