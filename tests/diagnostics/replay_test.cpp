// Replay recording and verification: the stream hash, the background writer
// and its file format, a recorded run of a small deterministic machine that
// replays to the same fingerprints, and the verifier's refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "diagnostics/diagnostics_settings.h"
#include "diagnostics/replay_diagnostics.h"
#include "diagnostics/stream_hash.h"
#include "tests/support/picture.h"
#include "tests/support/scoped_switch.h"

namespace {

namespace fs = std::filesystem;
using velmorant::DiagnosticFrameInput;
using velmorant::DiagnosticRegion;
using velmorant::ReplayCallbacks;
using velmorant::ReplayCaptureSettings;
using velmorant::ReplayDiagnostics;
using velmorant::debug::RegionPiece;
using velmorant::debug::RegionSpan;
using velmorant::debug::ReplayWriter;

// Starts from an empty folder, so files of an earlier run can't satisfy a check or upset one that
// expects a file to be absent. Each test passes its own name and so can't delete another's files.
fs::path fresh_dir(const std::string& name) {
  const fs::path dir = fs::path(testsupport::test_output_dir()) / "replay" / name;
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(StreamHash, KnownValuesAndPiecewiseFeeding) {
  // These two values return in the writer's test below, as the hash of an empty checkpoint and of
  // the region "abc".
  EXPECT_EQ(stream_hash64("", 0), 0xB8CB396DE59EAB6Aull);
  EXPECT_EQ(stream_hash64("abc", 3), 0x4D406D7A5EB2181Bull);
  // Whole words and a tail: recorded fingerprints stay readable across builds.
  std::vector<uint8_t> ramp(1003);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i * 7 + 3);
  EXPECT_EQ(stream_hash64(ramp.data(), ramp.size()), 0x8F3042A9C0BDF23Cull);
  // A memory region's size and a tail, as recordings made before hold it.
  std::vector<uint8_t> region(98309);
  // i * 131 alone repeats every 256 bytes. The shifted term adds one more for each 512 bytes, so a
  // hash that mixed up two such stretches would give another value.
  for (size_t i = 0; i < region.size(); ++i) region[i] = uint8_t(i * 131 + (i >> 9));
  EXPECT_EQ(stream_hash64(region.data(), region.size()), 0x5156C730A2A8A834ull);
  std::vector<uint8_t> bytes(1000);
  std::mt19937 rng(3);
  for (uint8_t& b : bytes) b = uint8_t(rng());
  const uint64_t whole = stream_hash64(bytes.data(), bytes.size());
  for (int round = 0; round < 50; ++round) {
    StreamHash64 h;
    // A piece can have length 0, which must leave the hash as it is. Odd rounds feed 0 to 18 bytes
    // at a time, even rounds 0 to 99.
    for (size_t at = 0; at < bytes.size();) {
      // Pieces shorter than a word, and some of several words from any
      // offset.
      const size_t n = std::min<size_t>(bytes.size() - at, round % 2 ? rng() % 19 : rng() % 100);
      h.update(bytes.data() + at, n);
      at += n;
    }
    EXPECT_EQ(h.digest(), whole);
  }
}

// A kept buffer changed in pieces, call after call: the marked hash, which
// chains again only from the first changed block and takes unchanged words
// from their kept products, gives the whole buffer's stream hash each time.
TEST(StreamHash, MarkedHashEqualsTheWholeBuffersAfterEachChange) {
  std::mt19937 rng(11);
  // Five whole blocks and a tail of 13 bytes, so 5 * block + 12 below is the last byte of the
  // buffer.
  std::vector<uint8_t> bytes(5 * MarkedStreamHash::kBlockBytes + 13);
  for (uint8_t& b : bytes) b = uint8_t(rng());
  MarkedStreamHash marked;
  // hash() reads the whole buffer and sets the marks that rehash() then works from. With nothing
  // changed in between, both must agree.
  EXPECT_EQ(marked.hash(bytes.data(), bytes.size()), stream_hash64(bytes.data(), bytes.size()));
  EXPECT_EQ(marked.rehash(bytes.data(), bytes.size()), stream_hash64(bytes.data(), bytes.size()));
  // Pieces: the first byte, a block's first and last, one across a block
  // boundary and off the words, the tail, several at once, none.
  const size_t block = MarkedStreamHash::kBlockBytes;
  // The piece at 3 * block - 5 has 5 bytes in one block and 6 in the next. The round of three
  // names block 4 before block 1, so the first piece told is not the earliest one changed.
  const std::vector<std::vector<std::pair<size_t, size_t>>> rounds = {
      {{0, 1}},
      {{block, 8}},
      {{2 * block - 1, 1}},
      {{3 * block - 5, 11}},
      {{5 * block + 12, 1}},
      {{4 * block, 256}, {block + 3, 2}, {5 * block, 13}},
      {}};
  for (const auto& pieces : rounds) {
    for (const auto& [at, n] : pieces) {
      // The mask lies between 1 and 255, never 0, so each XOR really changes its byte.
      for (size_t i = at; i < at + n; ++i) bytes[i] ^= uint8_t(1 + rng() % 255);
      // Told after the bytes are written, and with the start of the buffer: the piece is given by
      // its offset and length.
      marked.changed(bytes.data(), at, n);
    }
    EXPECT_EQ(marked.rehash(bytes.data(), bytes.size()), stream_hash64(bytes.data(), bytes.size()))
        << (pieces.empty() ? 0 : pieces[0].first);
  }
  // A change not told is not seen until the buffer is hashed whole: forgotten
  // marks, or another length, hash it whole.
  bytes[1] ^= 1;
  // Byte 1 was changed without a call to changed(). Forgetting the marks makes the next rehash()
  // read it anyway.
  marked.forget();
  EXPECT_EQ(marked.rehash(bytes.data(), bytes.size()), stream_hash64(bytes.data(), bytes.size()));
  // Here the marks are not forgotten: the shorter length alone must cause the whole hash, which
  // then also takes in the untold change of byte 0.
  bytes.resize(2 * block + 3);
  bytes[0] ^= 1;
  EXPECT_EQ(marked.rehash(bytes.data(), bytes.size()), stream_hash64(bytes.data(), bytes.size()));
  // Whole blocks and nothing after them (the memory regions' sizes), the
  // last block changed alone.
  bytes.resize(3 * block);
  // A new length again, with zeros in the added part; hash() sets the marks afresh for it before
  // the single change below.
  EXPECT_EQ(marked.hash(bytes.data(), bytes.size()), stream_hash64(bytes.data(), bytes.size()));
  bytes.back() ^= 0x80;
  marked.changed(bytes.data(), bytes.size() - 1, 1);
  EXPECT_EQ(marked.rehash(bytes.data(), bytes.size()), stream_hash64(bytes.data(), bytes.size()));
  // A null pointer is allowed with length 0 and gives the hash of the empty text.
  EXPECT_EQ(marked.hash(nullptr, 0), stream_hash64("", 0));
  EXPECT_EQ(marked.rehash(nullptr, 0), stream_hash64("", 0));
}

// The input line, as recordings store it and the replay reads it back,
// for the fields' extremes: the stored format's text exactly.
TEST(ReplayInputLine, TheStoredTextForEveryFieldsExtremes) {
  struct Case {
    uint64_t frame;
    DiagnosticFrameInput in;
    char site;
  };
  // Case 0 keeps the default input and frame 0. Its site is set on its own further down, because a
  // zero character would end the expected text early.
  std::vector<Case> cases(5);
  cases[1] = {1, {0, -1, 0, 0, 240, 160, 0, 0, 0, 0}, 'l'};
  // The widest picture that still adds up: 240 + 65295 and 160 + 65375 are both 65535, the largest
  // 16-bit value.
  cases[2] = {UINT64_MAX, {0x3FF, INT32_MIN, 255, INT64_MIN, 65535, 65535, 65295, 0, 0, 65375}, 'h'};
  cases[3] = {1234567890123ull, {0x2A5, INT32_MAX, 17, INT64_MAX, 400, 240, 80, 80, 40, 40}, 'l'};
  cases[4] = {42, {0x0F0, 99, -1, -86400, 250, 170, 10, 0, 5, 5}, 'h'};
  cases[0].site = 'h';
  for (const Case& c : cases) {
    char want[192];
    // The expected line is built here on its own, not with the code under test, so a change of
    // field order, of the four hex digits for the keys or of a sign shows up.
    std::snprintf(want, sizeof want, "I %llu %04x %d %d %lld %u %u %u %u %u %u %c", (unsigned long long)c.frame,
                  unsigned(c.in.keys), int(c.in.gyro), int(c.in.solar), (long long)c.in.rtc_offset,
                  unsigned(c.in.view_width), unsigned(c.in.view_height), unsigned(c.in.view_left),
                  unsigned(c.in.view_right), unsigned(c.in.view_top), unsigned(c.in.view_bottom), c.site);
    const std::string line = velmorant::replay_input_line(c.frame, c.in, c.site);
    EXPECT_EQ(line, want);
    uint64_t frame = 0;
    DiagnosticFrameInput back;
    char site = 0;
    // The parser accepts a line only when the view is the 240 by 160 screen plus its borders. In
    // case 4 the width is 240 + 10 + 0 = 250 and the height 160 + 5 + 5 = 170.
    const bool fits = c.in.view_width == 240u + c.in.view_left + c.in.view_right &&
                      c.in.view_height == 160u + c.in.view_top + c.in.view_bottom;
    ASSERT_EQ(velmorant::parse_replay_input_line(line, frame, back, site), fits) << line;
    if (!fits) continue;
    EXPECT_EQ(frame, c.frame);
    EXPECT_EQ(back.keys, c.in.keys);
    EXPECT_EQ(back.gyro, c.in.gyro);
    EXPECT_EQ(back.solar, c.in.solar);
    EXPECT_EQ(back.rtc_offset, c.in.rtc_offset);
    EXPECT_EQ(site, c.site);
  }
}

TEST(ReplayWriterTest, WritesSegmentsCheckpointsFingerprintsAndCompanions) {
  const fs::path dir = fresh_dir("writer");
  const std::string seg = (dir / "s-000001.replay").string();
  std::ofstream(dir / "config.ini") << "[x]\n";
  // Companions that are no settings file are left out, not copied without
  // end or waited on: a pipe, and a sparse file far larger than any.
  ASSERT_EQ(::mkfifo((dir / "pipe.ini").c_str(), 0600), 0);
  { std::ofstream(dir / "sparse.toml"); }
  fs::resize_file(dir / "sparse.toml", uint64_t(64) << 20);
  auto w = ReplayWriter::create();
  ASSERT_TRUE(w);
  // The pairs are source and destination, then text and destination. A source that is missing or
  // unfit does not fail the call; it merely leaves no copy, as the checks at the end confirm.
  ASSERT_TRUE(w->open_segment(seg, "HEAD\n",
                              {{(dir / "config.ini").string(), seg + ".config.ini"},
                               {(dir / "missing").string(), seg + ".missing"},
                               {(dir / "pipe.ini").string(), seg + ".pipe.ini"},
                               {(dir / "sparse.toml").string(), seg + ".mods.toml"}},
                              {{"a b\n", seg + ".args.txt"}}));
  const std::vector<uint8_t> first(40, 1), second(100, 2);
  ASSERT_TRUE(w->append_checkpoint(first.data(), first.size(), 'C'));
  ASSERT_TRUE(w->append_checkpoint(second.data(), second.size(), 'R'));
  // An empty checkpoint is still a record: it gets its own S line at offset 140 and adds nothing
  // to the state file.
  ASSERT_TRUE(w->append_checkpoint(nullptr, 0, 'C'));
  const uint8_t region[3] = {'a', 'b', 'c'};
  // The third field marks a region as unchanged: no bytes are sent and the last hash for that
  // place in the list is written again. Here the first region has no earlier hash, so zeros are
  // written.
  const RegionSpan spans[2] = {{nullptr, 0, true}, {region, 3, false}};
  ASSERT_TRUE(w->append_fingerprints(7, spans, 2));
  // Now the second region is the unchanged one, and its line repeats the hash of "abc" from frame
  // 7.
  const RegionSpan again[2] = {{region, 3, false}, {nullptr, 0, true}};
  ASSERT_TRUE(w->append_fingerprints(8, again, 2));
  // A frame without regions still gets its line, a bare "H 9".
  ASSERT_TRUE(w->append_fingerprints(9, nullptr, 0));
  // Removing a file that does not exist counts as success; stop() below reports no error for it.
  ASSERT_TRUE(w->remove_file((dir / "never-there").string()));
  ASSERT_TRUE(w->close_segment());
  // An empty result means that no write failed. The files are read only after this call, because
  // the append calls just queue their data for the background writer.
  EXPECT_FALSE(w->stop());
  EXPECT_FALSE(w->append_text("late\n"));

  // Sixteen hex digits and the terminator.
  char first_hash[17], second_hash[17];
  std::snprintf(first_hash, 17, "%016llx", (unsigned long long)stream_hash64(first.data(), 40));
  std::snprintf(second_hash, 17, "%016llx", (unsigned long long)stream_hash64(second.data(), 100));
  // Lines stand in the order of the calls. Each S line holds the offset in the state file, the
  // size, the hash and the kind: the second checkpoint starts at 40, right behind the 40 bytes of
  // the first.
  EXPECT_EQ(testsupport::read_text(seg), std::string("HEAD\nS 0 40 ") + first_hash + " C\nS 40 100 " + second_hash +
                                             " R\nS 140 0 b8cb396de59eab6a C\nH 7 0000000000000000 4d406d7a5eb2181b\n"
                                             "H 8 4d406d7a5eb2181b 4d406d7a5eb2181b\nH 9\n");
  EXPECT_EQ(testsupport::read_text(seg + ".state").size(), 140u);
  EXPECT_EQ(testsupport::read_text(seg + ".config.ini"), "[x]\n");
  EXPECT_EQ(testsupport::read_text(seg + ".args.txt"), "a b\n");
  EXPECT_FALSE(fs::exists(seg + ".missing"));
  EXPECT_FALSE(fs::exists(seg + ".pipe.ini"));
  EXPECT_FALSE(fs::exists(seg + ".mods.toml"));
}

// A kept region, then pieces of it: the hash is the whole region's with the
// pieces put in. A piece beyond the region is refused as an invalid write.
TEST(ReplayWriterTest, PiecesChangeTheKeptRegion) {
  const fs::path dir = fresh_dir("pieces");
  const std::string seg = (dir / "p-000001.replay").string();
  auto w = ReplayWriter::create();
  ASSERT_TRUE(w->open_segment(seg, "", {}, {}));
  std::vector<uint8_t> region(5000);
  std::mt19937 rng(9);
  for (uint8_t& b : region) b = uint8_t(rng());
  // The fourth field asks the writer to keep its copy of the region, which the pieces of the next
  // frame are then put into.
  const RegionSpan whole{region.data(), region.size(), false, true};
  ASSERT_TRUE(w->append_fingerprints(1, &whole, 1));
  const uint64_t before = stream_hash64(region.data(), region.size());
  region[3] ^= 1;
  region[4200] ^= 2;
  region[4999] ^= 4;
  // The pieces cover bytes 0 to 255 and 4096 to 4999, so all three changed bytes lie inside them.
  // 4096 + 904 is exactly the region's size, the furthest a piece may reach.
  const RegionPiece pieces[2] = {{0, 256}, {4096, 904}};
  const RegionSpan changed{region.data(), region.size(), false, true, pieces, 2};
  ASSERT_TRUE(w->append_fingerprints(2, &changed, 1));
  const uint64_t after = stream_hash64(region.data(), region.size());
  // One byte too long: 4096 + 905 is 5001 in a region of 5000.
  const RegionPiece beyond[1] = {{4096, 905}};
  const RegionSpan wrong{region.data(), region.size(), false, true, beyond, 1};
  EXPECT_FALSE(w->append_fingerprints(3, &wrong, 1));
  EXPECT_EQ(w->status(), 2);
  w->stop();
  char expected[64];
  std::snprintf(expected, sizeof expected, "H 1 %016llx\nH 2 %016llx\n", (unsigned long long)before,
                (unsigned long long)after);
  // The refused frame 3 has left no line, not even a partial one.
  EXPECT_EQ(testsupport::read_text(seg), expected);
}

TEST(ReplayWriterTest, RecordsAcrossTheRingEndAndItsLimits) {
  const fs::path dir = fresh_dir("ring");
  const std::string seg = (dir / "r-000001.replay").string();
  auto w = ReplayWriter::create();
  ASSERT_TRUE(w->open_segment(seg, "", {}, {}));
  // 3 MiB checkpoints: the ring (32 MiB) wraps several times.
  std::vector<std::vector<uint8_t>> blobs;
  std::mt19937 rng(5);
  for (int i = 0; i < 24; ++i) {
    // The random extra of up to 998 bytes makes the sizes uneven, so the ring's end does not fall
    // at the same place in a record on each wrap.
    std::vector<uint8_t> b(3 * 1048576 + size_t(rng() % 999));
    for (auto& x : b) x = uint8_t(rng());
    // A refusal with status 1 means that the queue is full for now, and the same checkpoint can be
    // offered again once the writer has caught up. Another status would not go away by waiting, so
    // it ends the test.
    while (!w->append_checkpoint(b.data(), b.size(), 'C')) {
      ASSERT_EQ(w->status(), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    blobs.push_back(std::move(b));
  }
  // The status is 0 again after an accepted write, even when earlier tries found the queue full.
  EXPECT_EQ(w->status(), 0);
  EXPECT_FALSE(w->stop());
  std::istringstream lines(testsupport::read_text(seg));
  const std::string state = testsupport::read_text(seg + ".state");
  std::string line;
  for (const auto& b : blobs) {
    ASSERT_TRUE(std::getline(lines, line));
    unsigned long long offset = 0, size = 0, hash = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "S %llu %llu %llx", &offset, &size, &hash), 3);
    EXPECT_EQ(size, b.size());
    EXPECT_EQ(hash, stream_hash64(b.data(), b.size()));
    // Checks the stored bytes themselves at the offset that the line gives. A record torn at the
    // ring's end would have a right size but a wrong hash here.
    EXPECT_EQ(stream_hash64(state.data() + offset, size), hash);
  }

  auto limits = ReplayWriter::create();
  // One byte more than the ring holds beside a header and one spare byte. Such a record could
  // never fit, so waiting would not help.
  std::vector<uint8_t> big(ReplayWriter::kRingBytes - 1 - ReplayWriter::kHeaderBytes + 1);
  EXPECT_FALSE(limits->append_checkpoint(big.data(), big.size(), 'C'));
  // Status 2 is final, unlike 1: even the one-byte text below is refused, and stop() returns the
  // same message.
  EXPECT_EQ(limits->status(), 2);
  EXPECT_EQ(limits->status_message().value_or(""), "invalid or oversized replay write");
  EXPECT_FALSE(limits->append_text("x"));
  EXPECT_EQ(limits->stop().value_or(""), "invalid or oversized replay write");

  auto unopened = ReplayWriter::create();
  // Accepted, because the call only queues the text. That no segment is open comes out when the
  // writer handles it, and stop() reports it.
  EXPECT_TRUE(unopened->append_text("no segment\n"));
  EXPECT_EQ(unopened->stop().value_or(""), "replay file write failed");
}

TEST(ReplayWriterTest, ASlowDiskFillsTheQueueAndItRecovers) {
  const fs::path dir = fresh_dir("slow");
  // Slows the background writer, so that the loop below can fill the queue faster than it is
  // emptied.
  testsupport::ScopedSwitch delay("VELMORANT_DIAGNOSTICS_TEST_WRITER_DELAY_US", "30000");
  auto w = ReplayWriter::create();
  ASSERT_TRUE(w->open_segment((dir / "q-000001.replay").string(), "", {}, {}));
  std::vector<uint8_t> region(4 * 1048576, 7);
  const RegionSpan span{region.data(), region.size(), false};
  int accepted = 0;
  while (w->append_fingerprints(uint64_t(accepted), &span, 1)) ++accepted;
  EXPECT_EQ(w->status(), 1);
  EXPECT_EQ(w->status_message().value_or(""), "replay disk writer fell behind; bounded queue full");
  // Eight records of 4 MiB would fill the 32 MiB without room for their headers, so seven fit at
  // once. More are accepted if the writer frees space meanwhile, hence only a lower bound.
  EXPECT_GE(accepted, 7);  // 32 MiB of ring
  // A record needs room for its header as well; waiting for the region's size alone could end too
  // early.
  while (w->free_bytes() < region.size() + ReplayWriter::kHeaderBytes)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(w->append_fingerprints(99, &span, 1));
  EXPECT_EQ(w->status(), 0);
  EXPECT_FALSE(w->stop());
  const std::string text = testsupport::read_text((dir / "q-000001.replay").string());
  // One line for each accepted frame and one for frame 99. The refused frame left nothing, and the
  // empty head adds no line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), accepted + 1);
}

// A small deterministic machine: its memory evolves from the keys of every
// frame, and a snapshot is its whole state.
struct ToyMachine {
  uint64_t frame = 0;
  // Raised by each load and left out of the snapshot, so a load shows even when the memory it
  // brings back is the same.
  uint64_t epoch = 0;
  // Not part of the snapshot: a replay reproduces the memory only if the recorded keys are put in
  // before each frame runs.
  uint16_t keys = 0x3FF;
  std::vector<uint8_t> ram = std::vector<uint8_t>(4096, 0);
  std::vector<uint8_t> save = std::vector<uint8_t>(64, 0xFF);
  // Counts the frames that touched the save memory, so that a caller can tell from the number
  // whether to read it again.
  uint64_t save_generation = 0;
  uint32_t call_depth = 0;
  uint32_t call_stack[8] = {};

  bool bursts = false;  // memory changes for 40 frames, then stays still for 40
  // Memory of 64 KiB changes in a minute's pattern: all of it, then in a
  // few places, then in more places than the recorder sends as pieces,
  // then not at all.
  bool sparse = false;

  void change_sparsely() {
    // Of 60 frames, 12 change all bytes, 18 a few, 10 about a hundred, and the last 20 none.
    const uint64_t phase = frame % 60;
    const size_t size = ram.size();
    if (phase < 12) {
      for (size_t i = 0; i < size; ++i) ram[i] = uint8_t(ram[i] + keys + i);
    } else if (phase < 30) {
      for (uint64_t k = 0; k < 4; ++k) ram[(frame * 7919 + k * 4099) % size] += uint8_t(keys + k + 1);
      // frame | 1 is odd, so the mask is never zero; this puts a change at the very end of the
      // region, where a piece has to stop exactly.
      ram[size - 1] ^= uint8_t(frame | 1);
    } else if (phase < 40) {
      // Every 640th byte of 65,536 makes 103 places. keys | 1 is odd, so each of them really
      // changes.
      for (size_t at = frame % 7; at < size; at += 640) ram[at] += uint8_t(keys | 1);
    }
  }

  // The next state depends on nothing but memory, keys and frame number: no clock and no random
  // source. Anything else that entered here would make a replay differ from its recording.
  void run_frame() {
    if (sparse) {
      // The odd factor 31 keeps two different byte values different modulo 256, so one altered
      // byte stays altered in every later changing frame and can't heal itself.
      change_sparsely();
    } else if (!bursts || frame / 40 % 2 == 0)
      for (size_t i = 0; i < ram.size(); ++i) ram[i] = uint8_t(ram[i] * 31 + keys + i + frame);
    // Frames 5, 102, 199 and so on write one save byte, so the save memory stays the same over
    // long stretches between changes.
    if (frame % 97 == 5) {
      save[frame % save.size()] ^= uint8_t(keys);
      ++save_generation;
    }
    ++frame;
  }
  // Layout: memory, save memory, then the frame number in eight bytes, lowest first. load() relies
  // on this order. The flags bursts and sparse are not in it, so a replaying machine must be given
  // them by the test.
  std::vector<uint8_t> snapshot() const {
    std::vector<uint8_t> out(ram);
    out.insert(out.end(), save.begin(), save.end());
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(frame >> (8 * i)));
    return out;
  }
  bool load(const std::vector<uint8_t>& in) {
    // Checked before anything is copied, so a refused snapshot leaves the machine as it was. The
    // default sizes need 4096 + 64 + 8 = 4168 bytes.
    if (in.size() != ram.size() + save.size() + 8) return false;
    std::copy(in.begin(), in.begin() + ram.size(), ram.begin());
    std::copy(in.begin() + ram.size(), in.begin() + ram.size() + save.size(), save.begin());
    frame = 0;
    // Runs from the highest byte down, the reverse of how snapshot() wrote them, shifting each
    // into the low end.
    for (int i = 7; i >= 0; --i) frame = frame << 8 | in[ram.size() + save.size() + i];
    ++epoch;
    return true;
  }

  // The functions hold this machine's address, so it must stay in place and outlive the
  // ReplayDiagnostics they are given to.
  ReplayCallbacks callbacks() {
    ReplayCallbacks c;
    c.frame_number = [this] { return frame; };
    c.load_epoch = [this] { return epoch; };
    c.serialize_machine = [this](std::vector<uint8_t>& b, std::string&) {
      b = snapshot();
      return true;
    };
    c.load_machine = [this](const std::vector<uint8_t>& b, std::string& e) {
      if (load(b)) return true;
      e = "wrong size";
      return false;
    };
    c.save_timing = [] { return std::string("1 2 3 4 -5"); };
    // Accepts just the text that save_timing gave, so a timing line altered on its way through the
    // file would fail to restore.
    c.restore_timing = [](const std::string& t) { return t == "1 2 3 4 -5"; };
    // The regions point straight into the machine's memory, so resizing it makes an earlier list
    // stale. The call stack counts four bytes per entry and is empty here, as call_depth stays 0.
    c.list_regions = [this](std::vector<DiagnosticRegion>& r) {
      r = {{"RAM", ram.data(), ram.size(), false},
           {"call-stack", reinterpret_cast<const uint8_t*>(call_stack), call_depth * 4u, true}};
    };
    c.read_save_memory = [this](std::vector<uint8_t>& b) { b = save; };
    c.save_generation = [this] { return save_generation; };
    c.capture_input = [this](DiagnosticFrameInput& in) { in.keys = keys; };
    c.apply_input = [this](const DiagnosticFrameInput& in) { keys = in.keys; };
    return c;
  }
};

// A new value every 50 frames: 0x3FF for frames 0 to 49, 0x3FE up to 99, then 0x3FD. It depends on
// the frame number alone.
uint16_t scripted_keys(uint64_t frame) { return uint16_t(0x3FF & ~((frame / 50) % 1024)); }

ReplayCaptureSettings settings_in(const fs::path& dir) {
  ReplayCaptureSettings s;
  s.directory = dir.string();
  s.session_name = "toy";
  s.rom_sha1 = std::string(40, 'a');
  // Takes the running build's own id, so that recording and replay agree on it.
  s.build_id = velmorant::replay_build_id();
  s.exe_fingerprint = "0123456789abcdef";
  s.title = "Toy Title";
  return s;
}

// Records `frames` frames (one boundary per frame, as the present hook
// drives it) and returns the stem.
std::string record(const fs::path& dir, uint64_t frames, uint64_t load_at = 0, bool bursts = false,
                   bool sparse = false) {
  ToyMachine m;
  m.bursts = bursts;
  m.sparse = sparse;
  // Sized before the capture starts, because the first checkpoint and region list are taken from
  // this memory.
  if (sparse) m.ram.resize(65536);
  ReplayDiagnostics r;
  EXPECT_TRUE(r.start_capture(settings_in(dir), m.callbacks()));
  for (uint64_t i = 0; i < frames; ++i) {
    // Stands at the start of the frame, so it covers the frame that ran in the previous round.
    r.fingerprint_frame();
    m.keys = scripted_keys(m.frame);  // the player's keys for the frame about to run
    r.record_input('h');
    // The run loop reaches the same boundary again: nothing more is recorded.
    r.fingerprint_frame();
    r.record_input('l');
    // Loads the machine's own state: no byte changes, only the epoch. It comes after the input of
    // frame 120, so the recorder meets it at the next boundary, frame 121.
    if (load_at && i == load_at) m.load(m.snapshot());  // a savestate load during play
    m.run_frame();
  }
  // The loop takes a fingerprint before it runs a frame, so the last frame needs this one more
  // call.
  r.fingerprint_frame();
  r.stop_capture();
  return r.stem();
}

struct ReplayResult {
  std::string err;
  bool ended = false, failed = false;
  uint64_t matched = 0;
};

// Plays a recording on the given machine until it ends, fails or reaches max_frames; the limit
// keeps a replay that does neither from looping forever.
ReplayResult replay(const std::string& segment, ToyMachine& m, uint64_t max_frames = 100000,
                    ReplayCaptureSettings settings = {}) {
  ReplayDiagnostics r;
  if (settings.rom_sha1.empty()) settings = settings_in("");
  // Begins before the start call, so the reason for a refused start is in err too. No return may
  // come between this and the matching Get call, or the next capture in the process would fail.
  testing::internal::CaptureStderr();
  ReplayResult out;
  if (r.start_replay_diagnostic(segment, settings, m.callbacks())) {
    for (uint64_t i = 0; i < max_frames && !r.replay_ended && !r.replay_failed; ++i) {
      r.fingerprint_frame();
      r.record_input('h');
      // Either call above may finish the replay. The machine is then left at that boundary instead
      // of running one frame more.
      if (r.replay_ended || r.replay_failed) break;
      m.run_frame();
    }
  }
  out.err = testing::internal::GetCapturedStderr();
  out.ended = r.replay_ended;
  out.failed = r.replay_failed;
  out.matched = r.matched_frames;
  return out;
}

TEST(ReplayRoundTrip, ARecordedRunReplaysBitIdentically) {
  const fs::path dir = fresh_dir("roundtrip");
  testing::internal::CaptureStderr();
  const std::string stem = record(dir, 1300);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[velmorant:diagnostics] recording " + stem + "-000001.replay"), std::string::npos) << log;
  // A segment holds 600 frames: 0 to 599, 600 to 1199, and the last 100 in the third.
  EXPECT_NE(log.find("replay saved: " + stem + "-*.replay (segments 1..3, gaps=0)"), std::string::npos) << log;

  const std::string first = testsupport::read_text(velmorant::replay_segment_path(stem, 1));
  EXPECT_EQ(first.rfind("VELMORANT-REPLAY 1\nBUILD 50725e548a26 0123456789abcdef Toy Title\nROM aaaa", 0), 0u);
  EXPECT_NE(first.find("\nI 0 03ff 0 -1 -9223372036854775808 240 160 0 0 0 0 h\n"), std::string::npos);
  // Counts the letter, not the lines, which works because no other text in this segment has a
  // capital H; the input site is a small h.
  EXPECT_EQ(std::count(first.begin(), first.end(), 'H'), 600);
  const std::string third = testsupport::read_text(velmorant::replay_segment_path(stem, 3));
  EXPECT_NE(third.find("\nE 1300\n"), std::string::npos);

  ToyMachine fresh;
  ReplayResult r = replay(velmorant::replay_segment_path(stem, 1), fresh);
  EXPECT_TRUE(r.ended) << r.err;
  EXPECT_FALSE(r.failed) << r.err;
  // Started from segment 1, the replay goes on through segments 2 and 3 by itself.
  EXPECT_EQ(r.matched, 1300u);
  EXPECT_NE(r.err.find("synchronized to checkpoint (segment 1, frame 0)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("replay MATCHED: all 1300 recorded frames reproduced bit-identically; the session ended "
                       "normally"),
            std::string::npos)
      << r.err;

  // Any kept segment can be the start: its checkpoint is loaded.
  ToyMachine late;
  r = replay(velmorant::replay_segment_path(stem, 2), late);
  EXPECT_TRUE(r.ended) << r.err;
  // Segment 2 starts at frame 600, which leaves 1300 - 600 = 700 frames.
  EXPECT_EQ(r.matched, 700u);
}

// Memory that stays still is not hashed again while recorded; its repeated
// hashes must still be the memory's, in every segment.
// The segments of a 1,300-frame recording replay to their ends, every
// recorded frame matching: 1,300 then 700 frames. When storage fell behind
// (a slow disk, a sanitized build) the recording went on in new segments
// from fresh checkpoints, so each segment there only has to replay whole.
template <typename MakeMachine>
void expect_segments_replay(const std::string& stem, bool fell_behind, MakeMachine make_machine) {
  for (uint32_t segment = 1;; ++segment) {
    const std::string path = velmorant::replay_segment_path(stem, segment);
    // The number of segments is not known beforehand, so the first missing one after 2 ends the
    // loop. If 1 or 2 is missing without a slow disk, the replay below is still tried and fails
    // the test.
    if (segment > 2 && !fs::exists(path)) break;
    if (fell_behind && !fs::exists(path)) continue;
    // A new machine for each segment, so nothing left over from the previous replay can hide a
    // checkpoint that restores too little.
    ToyMachine m = make_machine();
    const ReplayResult r = replay(path, m);
    EXPECT_TRUE(r.ended) << r.err;
    EXPECT_FALSE(r.failed) << r.err;
    if (!fell_behind && segment <= 2) {
      EXPECT_EQ(r.matched, segment == 1 ? 1300u : 700u);
    }
  }
}

TEST(ReplayRoundTrip, StillAndChangingMemoryReplayBitIdentically) {
  const fs::path dir = fresh_dir("bursts");
  testing::internal::CaptureStderr();
  const std::string stem = record(dir, 1300, 0, true);
  const bool fell_behind = testing::internal::GetCapturedStderr().find("storage fell behind") != std::string::npos;
  // The snapshot does not carry the flag. Without it the machine would change its memory in frames
  // where the recorded one stood still.
  expect_segments_replay(stem, fell_behind, [] {
    ToyMachine m;
    m.bursts = true;
    return m;
  });
}

// Memory that changes in a few places sends only those to the writer, which
// hashes its own copy with them put in; more places, or most of the memory,
// go whole. Every frame's hashes must be the memory's.
TEST(ReplayRoundTrip, MemoryChangedInPlacesReplaysBitIdentically) {
  const fs::path dir = fresh_dir("sparse");
  testing::internal::CaptureStderr();
  const std::string stem = record(dir, 1300, 0, false, true);
  const bool fell_behind = testing::internal::GetCapturedStderr().find("storage fell behind") != std::string::npos;
  // Both settings must match record(): the flag for the pattern, and the size because load()
  // refuses a snapshot of 65,536 + 64 + 8 bytes on a machine with the default memory.
  expect_segments_replay(stem, fell_behind, [] {
    ToyMachine m;
    m.sparse = true;
    m.ram.resize(65536);
    return m;
  });
}

TEST(ReplayRoundTrip, ALoadDuringPlayIsRestoredFromItsCheckpoint) {
  const fs::path dir = fresh_dir("load");
  testing::internal::CaptureStderr();
  const std::string stem = record(dir, 300, 120);
  testing::internal::GetCapturedStderr();
  const std::string seg = testsupport::read_text(velmorant::replay_segment_path(stem, 1));
  EXPECT_NE(seg.find("\nX 121\n"), std::string::npos);
  // The checkpoint taken for a load has the kind R and is followed by its timing text, which the
  // replay hands to restore_timing.
  EXPECT_NE(seg.find(" R\nT 1 2 3 4 -5\n"), std::string::npos);
  ToyMachine fresh;
  const ReplayResult r = replay(velmorant::replay_segment_path(stem, 1), fresh);
  EXPECT_TRUE(r.ended) << r.err;
  EXPECT_NE(r.err.find("restored recorded checkpoint (segment 1, frame 121)"), std::string::npos) << r.err;
}

TEST(ReplayRoundTrip, DivergenceDamageAndWrongRecordingsFail) {
  const fs::path dir = fresh_dir("fail");
  testing::internal::CaptureStderr();
  const std::string stem = record(dir, 100);
  testing::internal::GetCapturedStderr();
  const std::string path = velmorant::replay_segment_path(stem, 1);

  {  // The machine behaves differently from frame 40 on.
    ToyMachine odd;
    ReplayDiagnostics r;
    testing::internal::CaptureStderr();
    ReplayCaptureSettings settings = settings_in("");
    settings.diagnostics_folder = (dir / "diagnostics").string();
    ASSERT_TRUE(r.start_replay_diagnostic(path, settings, odd.callbacks()));
    for (int i = 0; i < 200 && !r.replay_failed && !r.replay_ended; ++i) {
      r.fingerprint_frame();
      r.record_input('h');
      // Flipped after the input of frame 40 and before that frame runs. Frames 0 to 39 have
      // matched by then, which is the 40 in the message, and the boundary at frame 41 is the first
      // to see the difference.
      if (odd.frame == 40) odd.ram[7] ^= 1;
      odd.run_frame();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.replay_failed);
    EXPECT_NE(err.find("FIRST DIVERGENCE after recorded frame 41 (machine frame 41, 40 frames matched; last "
                       "checkpoint segment 1 frame 0): RAM=DIFFERS call-stack=match save=match"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("saved the divergent machine to " + (dir / "diagnostics" / "replay-divergence.state").string()),
              std::string::npos);
    EXPECT_NE(err.find("replay FAILED at frame 41: checkpoint mismatch"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "diagnostics" / "replay-divergence.state"));
  }

  ToyMachine m;
  // The recording itself is intact here; the ROM hash alone is enough to refuse it.
  ReplayCaptureSettings other = settings_in("");
  other.rom_sha1 = std::string(40, 'b');
  EXPECT_NE(
      replay(path, m, 10, other).err.find("recorded ROM " + std::string(40, 'a') + " differs from the loaded ROM"),
      std::string::npos);
  EXPECT_NE(
      replay(dir.string() + "/x-12345.replay", m).err.find("replay path must name a <stem>-NNNNNN.replay segment"),
      std::string::npos);

  // Comes last because it damages the file that the parts above still need. One flipped bit no
  // longer agrees with the hash in the S line.
  std::string state = testsupport::read_text(path + ".state");
  state[10] ^= 1;
  std::ofstream(path + ".state", std::ios::binary) << state;
  ToyMachine damaged;
  EXPECT_NE(replay(path, damaged).err.find("missing or damaged machine checkpoint in segment 1"), std::string::npos);
}

TEST(ReplayRoundTrip, AMissingSegmentIsAGapNotAMatch) {
  const fs::path dir = fresh_dir("gap");
  testing::internal::CaptureStderr();
  const std::string stem = record(dir, 1300);
  testing::internal::GetCapturedStderr();
  const std::string second = velmorant::replay_segment_path(stem, 2);
  // Moved out of the numbering while segment 3 stays, which is what tells a gap from the end of a
  // recording.
  fs::rename(second, dir / "moved.replay");
  ToyMachine m;
  const ReplayResult r = replay(velmorant::replay_segment_path(stem, 1), m);
  EXPECT_FALSE(r.ended);
  EXPECT_NE(r.err.find("replay GAP: segment 2 is missing and the recording goes on at segment 3; 600 frames matched"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("MATCHED"), std::string::npos);

  // Past segment 999,999 the number has seven digits; the path is accepted.
  const std::string seven = velmorant::replay_segment_path(stem, 1234567);
  // Fifteen characters: the dash, seven digits and the seven of ".replay".
  EXPECT_EQ(seven.substr(seven.size() - 15), "-1234567.replay");
  ToyMachine n;
  // There is no such file, so the start fails all the same; the check is only that the name is not
  // the reason.
  EXPECT_EQ(replay(seven, n).err.find("must name a"), std::string::npos);
}

TEST(DiagnosticsSetting, ReplayCaptureKey) {
  const fs::path dir = fresh_dir("setting");
  const struct {
    const char* text;
    bool found, on;
  } cases[] = {
      {"[Diagnostics]\nreplay_capture = 0\n", true, false},
      {"[Diagnostics]\nreplay_capture =\n", true, true},
      {"[Diagnostics]\n replay_capture=no\r\n", true, true},
      {"[diagnostics]\nreplay_capture = 0\n", false, false},
      {"[Diagnostics]\nReplay_Capture = 0\n", false, false},
      {"[Diagnostics]\nreplay_capture = 1\n; x\n[Diagnostics]\nreplay_capture = 0\n", true, false},
      {"replay_capture = 0\n", false, false},
  };
  // An empty value or "no" still counts as on; "0" turns it off. Section and key must match in
  // case, a key outside its section is not found, and of two entries the later one wins.
  for (const auto& c : cases) {
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // it is read.
    std::ofstream(dir / "config.ini") << c.text;
    const auto r = read_diagnostics_replay_capture((dir / "config.ini").string());
    EXPECT_EQ(r.found, c.found) << c.text;
    EXPECT_EQ(r.on, c.on) << c.text;
  }
  // With no file to read, the caller's own default comes back.
  EXPECT_TRUE(diagnostics_replay_capture_setting((dir / "missing.ini").string(), true));
}

}  // namespace
