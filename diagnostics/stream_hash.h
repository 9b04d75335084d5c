// The 64-bit stream hash of replay fingerprints, checkpoints and the
// executable fingerprint. Feeding bytes in pieces of any size gives the same
// value as one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct StreamHash64 {
  uint64_t accumulator = 0x9E3779B185EBCA87ull;
  uint64_t total = 0;
  uint8_t pending[8] = {};
  uint32_t pending_count = 0;

  void update(const void* bytes, size_t length);
  uint64_t digest() const;
};

uint64_t stream_hash64(const void* bytes, size_t length);

// The stream hash of a buffer kept from one call to the next, with the
// chain's state before every block of kBlockBytes: when only bytes from some
// offset on changed since the last call, only the blocks from there on are
// hashed again. The value is stream_hash64's over the whole buffer.
class MarkedStreamHash {
 public:
  static constexpr size_t kBlockBytes = 1024;

  // `bytes` may differ from the last call's only at offsets from `from` on;
  // a length unlike the last call's hashes it whole.
  uint64_t hash(const uint8_t* bytes, size_t length, size_t from);
  // The marks no longer describe the buffer: the next call hashes it whole.
  void forget() { known_ = false; }

 private:
  std::vector<uint64_t> marks_;  // before block b, the accumulator
  size_t length_ = 0;
  bool known_ = false;  // the marks are the last call's buffer's
};
