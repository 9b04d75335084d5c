#include "selfheal/object_seal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace selfheal {

namespace {

// Layout of the trailer, little-endian: body size (8), body SHA-1 (20),
// function SHA-1 (20), emitter version (4), header digest text (40, zero
// padded), magic (8). The magic comes last so that a cut file never ends in
// it by chance of the layout.
constexpr char kMagic[8] = {'V', 'L', 'M', 'O', 'B', 'J', '0', '1'};
constexpr size_t kHeaderText = 40;
constexpr size_t kTrailerBytes = 8 + 20 + 20 + 4 + kHeaderText + sizeof kMagic;
// An overlay object is a few hundred KiB at most; anything far larger is not one.
constexpr size_t kObjectReadLimit = size_t(64) << 20;

void set(std::string* text, const std::string& value) {
  if (text) *text = value;
}

std::vector<uint8_t> trailer_for(const Sha1Digest& body, uint64_t body_size, const ObjectOrigin& origin) {
  std::vector<uint8_t> t;
  t.reserve(kTrailerBytes);
  for (int i = 0; i < 8; ++i) t.push_back(uint8_t(body_size >> (8 * i)));
  t.insert(t.end(), body.begin(), body.end());
  t.insert(t.end(), origin.function.begin(), origin.function.end());
  for (int i = 0; i < 4; ++i) t.push_back(uint8_t(origin.emitter >> (8 * i)));
  for (size_t i = 0; i < kHeaderText; ++i) t.push_back(i < origin.header.size() ? uint8_t(origin.header[i]) : 0);
  t.insert(t.end(), kMagic, kMagic + sizeof kMagic);
  return t;
}

}  // namespace

bool seal_object(const std::string& path, const ObjectOrigin& origin, std::string* error) {
  std::vector<uint8_t> body;
  std::string why;
  if (!platform::read_file(path, body, why, kObjectReadLimit)) {
    set(error, "cannot seal " + why);
    return false;
  }
  const std::vector<uint8_t> trailer = trailer_for(sha1_digest(body.data(), body.size()), body.size(), origin);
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

bool object_sealed_for(const std::string& path, const ObjectOrigin& origin, std::string* why) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!platform::read_file(path, bytes, error, kObjectReadLimit)) {
    set(why, error);
    return false;
  }
  if (bytes.size() < kTrailerBytes ||
      std::memcmp(bytes.data() + bytes.size() - sizeof kMagic, kMagic, sizeof kMagic) != 0) {
    set(why, "no build record at its end (cut short, damaged or not built by this program)");
    return false;
  }
  const size_t body_size = bytes.size() - kTrailerBytes;
  const uint8_t* t = bytes.data() + body_size;
  uint64_t recorded_size = 0;
  for (int i = 0; i < 8; ++i) recorded_size |= uint64_t(t[i]) << (8 * i);
  uint32_t emitter = 0;
  for (int i = 0; i < 4; ++i) emitter |= uint32_t(t[48 + i]) << (8 * i);
  if (recorded_size != body_size) {
    set(why, "holds " + std::to_string(body_size) + " bytes where its record says " + std::to_string(recorded_size));
    return false;
  }
  if (std::memcmp(t + 28, origin.function.data(), 20) != 0) {
    set(why, "built from other guest code than the function here");
    return false;
  }
  if (emitter != origin.emitter) {
    set(why, "built by emitter version " + std::to_string(emitter) + ", not " + std::to_string(origin.emitter));
    return false;
  }
  const std::vector<uint8_t> expected = trailer_for({}, 0, origin);
  if (std::memcmp(t + 52, expected.data() + 52, kHeaderText) != 0) {
    set(why, "built against another overlay header");
    return false;
  }
  const Sha1Digest digest = sha1_digest(bytes.data(), body_size);
  if (std::memcmp(t + 8, digest.data(), 20) != 0) {
    set(why, "its bytes do not match the digest it was sealed with");
    return false;
  }
  return true;
}

}  // namespace selfheal
