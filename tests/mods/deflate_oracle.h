// zlib as the reference compressor of the inflate tests, benchmark and
// mutation run: raw deflate streams (no zlib header) at a level and strategy.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace modtest {

inline std::vector<uint8_t> zlib_deflate_raw(const std::vector<uint8_t>& in, int level = 9,
                                             int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) return {};
  std::vector<uint8_t> out(deflateBound(&z, uLong(in.size())) + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(status == Z_STREAM_END ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

}  // namespace modtest
