// The 64-bit stream hash of replay fingerprints, checkpoints and the
// executable fingerprint. Feeding bytes in pieces of any size gives the same
// value as one call.
#pragma once

#include <cstddef>
#include <cstdint>

struct StreamHash64 {
  uint64_t accumulator = 0x9E3779B185EBCA87ull;
  uint64_t total = 0;
  uint8_t pending[8] = {};
  uint32_t pending_count = 0;

  void update(const void* bytes, size_t length);
  uint64_t digest() const;
};

uint64_t stream_hash64(const void* bytes, size_t length);
