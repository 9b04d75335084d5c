#include "launcher/extras/blank_memory_card.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kFrame = 128;

void seal_frame(uint8_t* frame) {
  uint8_t x = 0;
  for (int i = 0; i < kFrame - 1; ++i) x ^= frame[i];
  frame[kFrame - 1] = x;
}

}  // namespace

int write_blank_psx_memory_card(const char* path) {
  if (path == nullptr || path[0] == '\0') return -1;
  std::vector<uint8_t> image(kMemoryCardBytes, 0xFF);
  uint8_t* block0 = image.data();
  std::memset(block0, 0, 8192);
  block0[0] = 'M';
  block0[1] = 'C';
  seal_frame(block0);
  for (int f = 1; f <= 15; ++f) {
    uint8_t* frame = block0 + f * kFrame;
    frame[0] = 0xA0;
    frame[8] = frame[9] = 0xFF;
    seal_frame(frame);
  }
  for (int f = 16; f <= 35; ++f) {
    uint8_t* frame = block0 + f * kFrame;
    std::memset(frame, 0xFF, 4);
    frame[8] = frame[9] = 0xFF;
    seal_frame(frame);
  }
  std::memcpy(block0 + 63 * kFrame, block0, kFrame);

  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < image.size()) {
    const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool ok = done == image.size() && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (ok && closed) return 0;
  // The new file is incomplete: nobody may mistake it for a card.
  ::unlink(path);
  return -1;
}
