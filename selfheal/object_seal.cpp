#include "selfheal/object_seal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace selfheal {

namespace {

// Layout of the trailer, little-endian: the ranges, {start (4), end (4)}
// each; then the fixed part: range count (4), body size (8), body checksum
// (8), function SHA-1 (20), emitter version (4), flags (4: bit 0 slower
// than the interpreter, bit 1 its batched runs have the copy timed by the
// prefetch buffer), header digest text (40, zero padded), magic (8). The magic comes last so that a cut file never
// ends in it by chance of the layout.
constexpr char kMagic[8] = {'V', 'L', 'M', 'O', 'B', 'J', '0', '2'};
constexpr size_t kHeaderText = 40;
constexpr size_t kFixedBytes = 4 + 8 + 8 + 20 + 4 + 4 + kHeaderText + sizeof kMagic;
// An overlay object holds a few functions; far more ranges than that is no record.
constexpr uint32_t kMaxRanges = 4096;
// An overlay object is a few hundred KiB at most; anything far larger is not one.
constexpr size_t kObjectReadLimit = size_t(64) << 20;

void set(std::string* text, const std::string& value) {
  if (text) *text = value;
}

void put(std::vector<uint8_t>& t, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) t.push_back(uint8_t(value >> (8 * i)));
}

uint64_t get(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= uint64_t(p[i]) << (8 * i);
  return value;
}

std::vector<uint8_t> trailer_for(uint64_t checksum, uint64_t body_size, const ObjectOrigin& origin) {
  std::vector<uint8_t> t;
  t.reserve(origin.ranges.size() * 8 + kFixedBytes);
  for (const auto& [start, end] : origin.ranges) {
    put(t, start, 4);
    put(t, end, 4);
  }
  put(t, origin.ranges.size(), 4);
  put(t, body_size, 8);
  put(t, checksum, 8);
  t.insert(t.end(), origin.function.begin(), origin.function.end());
  put(t, origin.emitter, 4);
  put(t, (origin.slower ? 1u : 0u) | (origin.buffered ? 2u : 0u), 4);
  for (size_t i = 0; i < kHeaderText; ++i) t.push_back(i < origin.header.size() ? uint8_t(origin.header[i]) : 0);
  t.insert(t.end(), kMagic, kMagic + sizeof kMagic);
  return t;
}

inline uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

// Four independent multiply-rotate lanes over 32-byte strides: each step is
// a bijection of the lane for a fixed input word, so any changed word
// changes its lane; the lanes and the tail are mixed at the end. A fraction
// of an instruction per byte, where a cryptographic digest of every cached
// object made a warm start cost more than the code it loads saved.
uint64_t object_checksum(const uint8_t* data, size_t size) {
  constexpr uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull;
  uint64_t lane[4] = {k1 + k2, k2, 0, 0 - k1};
  size_t i = 0;
  for (; i + 32 <= size; i += 32)
    for (int k = 0; k < 4; ++k) lane[k] = rotl(lane[k] + load64(data + i + 8 * k) * k2, 31) * k1;
  uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18) + uint64_t(size);
  for (; i + 8 <= size; i += 8) h = rotl(h ^ (rotl(load64(data + i) * k2, 31) * k1), 27) * k1 + k3;
  for (; i < size; ++i) h = rotl(h ^ (data[i] * k3), 11) * k1;
  h ^= h >> 33;
  h *= k2;
  h ^= h >> 29;
  h *= k3;
  h ^= h >> 32;
  return h;
}

std::vector<uint8_t> origin_record(const ObjectOrigin& origin) {
  return trailer_for(object_checksum(nullptr, 0), 0, origin);
}

bool seal_object(const std::string& path, const ObjectOrigin& origin, std::string* error) {
  std::vector<uint8_t> body;
  std::string why;
  if (!platform::read_file(path, body, why, kObjectReadLimit)) {
    set(error, "cannot seal " + why);
    return false;
  }
  const std::vector<uint8_t> trailer = trailer_for(object_checksum(body.data(), body.size()), body.size(), origin);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    set(error, "cannot seal " + path + ": " + std::strerror(errno));
    return false;
  }
  size_t done = 0;
  while (done < trailer.size()) {
    const ssize_t n = ::write(fd, trailer.data() + done, trailer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  // On disk before it is renamed into place: a power cut never leaves a
  // named object whose bytes are still in flight.
  const bool ok = done == trailer.size() && ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  if (!ok) set(error, "cannot seal " + path + ": " + std::strerror(saved));
  return ok;
}

namespace {

// The record in the last `tail_size` bytes of an object of `file_size`
// bytes; the checksum and the body's size are handed back to be checked.
// 0: whole; 1: the tail holds too little of it (`needed` says how much);
// -1: broken, `why` says how.
int parse_record(const uint8_t* tail, size_t tail_size, uint64_t file_size, ObjectRecord& record, uint64_t& checksum,
                 uint64_t& body_size, size_t& needed, std::string* why) {
  if (tail_size < kFixedBytes || std::memcmp(tail + tail_size - sizeof kMagic, kMagic, sizeof kMagic) != 0) {
    set(why, "no build record at its end (cut short, damaged or not built by this program)");
    return -1;
  }
  const uint8_t* f = tail + tail_size - kFixedBytes;
  const uint32_t count = uint32_t(get(f, 4));
  const uint64_t recorded_size = get(f + 4, 8);
  const size_t trailer = count <= kMaxRanges ? kFixedBytes + size_t(count) * 8 : 0;
  if (trailer == 0 || trailer > file_size) {
    set(why, "its build record names " + std::to_string(count) + " ranges, more than it holds");
    return -1;
  }
  if (trailer > tail_size) {
    needed = trailer;
    return 1;
  }
  body_size = file_size - trailer;
  if (recorded_size != body_size) {
    set(why, "holds " + std::to_string(body_size) + " bytes where its record says " + std::to_string(recorded_size));
    return -1;
  }
  checksum = get(f + 12, 8);
  record.ranges.clear();
  const uint8_t* r = tail + tail_size - trailer;
  for (uint32_t n = 0; n < count; ++n, r += 8) record.ranges.emplace_back(uint32_t(get(r, 4)), uint32_t(get(r + 4, 4)));
  std::memcpy(record.function.data(), f + 20, 20);
  record.emitter = uint32_t(get(f + 40, 4));
  record.slower = (get(f + 44, 4) & 1u) != 0;
  record.buffered = (get(f + 44, 4) & 2u) != 0;
  const char* header = reinterpret_cast<const char*>(f + 48);
  record.header.assign(header, strnlen(header, kHeaderText));
  return 0;
}

}  // namespace

bool read_object_record(const std::string& path, ObjectRecord& record, std::string* why) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!platform::read_file(path, bytes, error, kObjectReadLimit)) {
    set(why, error);
    return false;
  }
  uint64_t checksum = 0, body_size = 0;
  size_t needed = 0;
  if (parse_record(bytes.data(), bytes.size(), bytes.size(), record, checksum, body_size, needed, why) != 0)
    return false;
  if (checksum != object_checksum(bytes.data(), size_t(body_size))) {
    set(why, "its bytes do not match the digest it was sealed with");
    return false;
  }
  return true;
}

bool read_object_trailer(const std::string& path, ObjectRecord& record, std::string* why) {
  // Most records are a few hundred bytes: one read of the tail finds them.
  size_t count = 4096;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<uint8_t> tail;
    uint64_t file_size = 0;
    std::string error;
    if (!platform::read_file_tail(path, count, tail, file_size, error, kObjectReadLimit)) {
      set(why, error);
      return false;
    }
    uint64_t checksum = 0, body_size = 0;
    size_t needed = 0;
    const int parsed = parse_record(tail.data(), tail.size(), file_size, record, checksum, body_size, needed, why);
    if (parsed <= 0) return parsed == 0;
    count = needed;
  }
  set(why, "its build record changed while it was read");
  return false;
}

bool record_matches(const ObjectRecord& record, const ObjectOrigin& origin, std::string* why) {
  if (record.function != origin.function) {
    set(why, "built from other guest code than the function here");
    return false;
  }
  if (record.emitter != origin.emitter) {
    set(why, "built by emitter version " + std::to_string(record.emitter) + ", not " + std::to_string(origin.emitter));
    return false;
  }
  if (record.header != origin.header.substr(0, kHeaderText)) {
    set(why, "built against another overlay header");
    return false;
  }
  return true;
}

bool object_sealed_for(const std::string& path, const ObjectOrigin& origin, std::string* why) {
  ObjectRecord record;
  return read_object_record(path, record, why) && record_matches(record, origin, why);
}

}  // namespace selfheal
