#include "launcher/content/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "launcher/content/launcher_hashes.h"

namespace {

bool starts_with(const uint8_t* p, uint64_t length, const char* magic) {
  const size_t n = std::strlen(magic);
  return p && length >= n && std::memcmp(p, magic, n) == 0;
}

// A malloc'd buffer that frees itself unless handed out.
struct Buffer {
  uint8_t* data = nullptr;
  uint64_t capacity = 0;
  uint64_t length = 0;
  ~Buffer() { std::free(data); }
  bool reserve(uint64_t wanted) {
    if (wanted <= capacity) return true;
    uint64_t grown = capacity ? capacity : 4096;
    while (grown < wanted) grown *= 2;
    void* p = std::realloc(data, size_t(grown));
    if (!p) return false;
    data = static_cast<uint8_t*>(p);
    capacity = grown;
    return true;
  }
  void hand_out(uint8_t** out, uint64_t* out_length) {
    *out = data;
    *out_length = length;
    data = nullptr;
  }
};

uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// One BPS number that must end before `limit`; false on overrun, more than
// ten bytes or a value past 64 bits.
bool read_bps_number(const uint8_t* patch, uint64_t& pos, uint64_t limit, uint64_t& value) {
  value = 0;
  uint64_t step = 1;
  for (int count = 0; count < 10; ++count) {
    if (pos >= limit) return false;
    const uint8_t b = patch[pos++];
    const uint64_t part = uint64_t(b & 0x7F);
    if (part && step > UINT64_MAX / part) return false;
    if (value > UINT64_MAX - part * step) return false;
    value += part * step;
    if (b & 0x80) return true;
    if (step > UINT64_MAX / 128) return false;
    step *= 128;
    if (value > UINT64_MAX - step) return false;
    value += step;
  }
  return false;
}

bool move_cursor(uint64_t& cursor, uint64_t m) {
  const uint64_t distance = m >> 1;
  if (distance > uint64_t(INT64_MAX)) return false;
  if (m & 1) {
    if (distance > cursor) return false;
    cursor -= distance;
  } else {
    if (cursor > uint64_t(INT64_MAX) - distance) return false;
    cursor += distance;
  }
  return true;
}

}  // namespace

int patch_detect_kind(const uint8_t* patch, uint64_t patch_length) {
  if (!patch || patch_length < 4) return kPatchNone;
  if (starts_with(patch, patch_length, "PATCH")) return kPatchIps;
  if (starts_with(patch, patch_length, "IPS32")) return kPatchIps32;
  if (starts_with(patch, patch_length, "BPS1")) return kPatchBps;
  return kPatchNone;
}

int apply_ips_patch(const uint8_t* source, uint64_t source_length, const uint8_t* patch, uint64_t patch_length,
                    uint8_t** out, uint64_t* out_length) {
  if (!out || !out_length || (!source && source_length) || !patch || patch_length < 5) return 0;
  int width;
  const char* marker;
  if (starts_with(patch, patch_length, "PATCH")) {
    width = 3;
    marker = "EOF";
  } else if (starts_with(patch, patch_length, "IPS32")) {
    width = 4;
    marker = "EEOF";
  } else {
    return 0;
  }
  if (patch_length < uint64_t(5 + width)) return 0;
  if (source_length > kLargestPatchTarget) return 0;

  Buffer result;
  if (source_length) {
    result.data = static_cast<uint8_t*>(std::malloc(size_t(source_length)));
    if (!result.data) return 0;
    std::memcpy(result.data, source, size_t(source_length));
    result.capacity = result.length = source_length;
  } else if (!result.reserve(4096)) {
    return 0;
  }

  uint64_t pos = 5;
  for (;;) {
    // A patch must close with its end marker: one that stops after a record
    // may have lost its tail, and a half-applied image is worse than none.
    if (patch_length - pos < uint64_t(width)) return 0;
    if (std::memcmp(patch + pos, marker, size_t(width)) == 0) break;
    uint64_t offset = 0;
    for (int i = 0; i < width; ++i) offset = (offset << 8) | patch[pos + i];
    pos += uint64_t(width);
    if (patch_length - pos < 2) return 0;
    const uint64_t size = (uint64_t(patch[pos]) << 8) | patch[pos + 1];
    pos += 2;
    uint64_t end;
    uint64_t run = 0;
    uint8_t fill = 0;
    if (size) {
      if (patch_length - pos < size) return 0;
      end = offset + size;
    } else {
      if (patch_length - pos < 3) return 0;
      run = (uint64_t(patch[pos]) << 8) | patch[pos + 1];
      fill = patch[pos + 2];
      end = offset + run;
    }
    if (end > kLargestPatchTarget) return 0;
    if (!result.reserve(end)) return 0;
    if (end > result.length) {
      std::memset(result.data + result.length, 0, size_t(end - result.length));
      result.length = end;
    }
    if (size) {
      std::memcpy(result.data + offset, patch + pos, size_t(size));
      pos += size;
    } else {
      std::memset(result.data + offset, fill, size_t(run));
      pos += 3;
    }
  }
  result.hand_out(out, out_length);
  return 1;
}

int apply_bps_patch(const uint8_t* source, uint64_t source_length, const uint8_t* patch, uint64_t patch_length,
                    uint8_t** out, uint64_t* out_length) {
  if (!out || !out_length || (!source && source_length) || !patch || patch_length < 19) return 0;
  if (!starts_with(patch, patch_length, "BPS1")) return 0;
  const uint64_t footer = patch_length - 12;
  if (launcher_crc32(patch, patch_length - 4) != load_le32(patch + patch_length - 4)) return 0;
  if (launcher_crc32(source, source_length) != load_le32(patch + footer)) return 0;
  const uint32_t target_crc = load_le32(patch + footer + 4);

  uint64_t pos = 4, source_size, target_size, metadata_size;
  if (!read_bps_number(patch, pos, footer, source_size) || !read_bps_number(patch, pos, footer, target_size) ||
      !read_bps_number(patch, pos, footer, metadata_size))
    return 0;
  if (source_size != source_length || metadata_size > footer - pos) return 0;
  if (target_size > kLargestPatchTarget) return 0;
  pos += metadata_size;

  Buffer result;
  result.data = static_cast<uint8_t*>(std::malloc(size_t(target_size ? target_size : 1)));
  if (!result.data) return 0;
  result.capacity = target_size;
  uint8_t* target = result.data;
  uint64_t output = 0, source_cursor = 0, target_cursor = 0;
  while (output < target_size) {
    uint64_t n;
    if (!read_bps_number(patch, pos, footer, n)) return 0;
    const uint64_t action = n & 3;
    const uint64_t length = (n >> 2) + 1;
    if (length > target_size - output) return 0;
    switch (action) {
      case 0:
        if (output + length > source_length) return 0;
        std::memcpy(target + output, source + output, size_t(length));
        break;
      case 1:
        if (length > footer - pos) return 0;
        std::memcpy(target + output, patch + pos, size_t(length));
        pos += length;
        break;
      default: {
        uint64_t m;
        if (!read_bps_number(patch, pos, footer, m)) return 0;
        uint64_t& cursor = action == 2 ? source_cursor : target_cursor;
        if (!move_cursor(cursor, m)) return 0;
        // Byte by byte: a target copy may read bytes it has just written.
        for (uint64_t i = 0; i < length; ++i) {
          if (action == 2) {
            if (cursor >= source_length) return 0;
            target[output + i] = source[cursor++];
          } else {
            if (cursor >= output + i) return 0;
            target[output + i] = target[cursor++];
          }
        }
        break;
      }
    }
    output += length;
  }
  if (pos != footer || launcher_crc32(target, target_size) != target_crc) return 0;
  result.length = target_size;
  result.hand_out(out, out_length);
  return 1;
}

int apply_patch(const uint8_t* source, uint64_t source_length, const uint8_t* patch, uint64_t patch_length,
                uint8_t** out, uint64_t* out_length) {
  if (patch && patch_length >= 5 &&
      (starts_with(patch, patch_length, "PATCH") || starts_with(patch, patch_length, "IPS32")))
    return apply_ips_patch(source, source_length, patch, patch_length, out, out_length);
  if (starts_with(patch, patch_length, "BPS1"))
    return apply_bps_patch(source, source_length, patch, patch_length, out, out_length);
  return apply_ips_patch(source, source_length, patch, patch_length, out, out_length);
}
