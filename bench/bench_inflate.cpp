// Inflate throughput of the package reader's own decoder next to zlib on the
// same raw deflate streams: text-like data and incompressible bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "mods/inflate.h"
#include "tests/mods/deflate_oracle.h"

namespace {

constexpr size_t kSize = 8 << 20;

std::vector<uint8_t> make_data(bool compressible) {
  std::mt19937 rng(7);
  std::vector<uint8_t> v(kSize);
  static const char* words[] = {"sprite ", "tile ", "palette ", "frame ", "layer ", "bank ", "\n"};
  if (!compressible) {
    for (uint8_t& b : v) b = uint8_t(rng());
    return v;
  }
  size_t at = 0;
  while (at < kSize) {
    for (const char* w = words[rng() % 7]; *w && at < kSize; ++w) v[at++] = uint8_t(*w);
    if (at < kSize && rng() % 3 == 0) v[at++] = uint8_t('0' + rng() % 10);
  }
  return v;
}

struct Stream {
  std::vector<uint8_t> data, packed;
  explicit Stream(bool compressible) : data(make_data(compressible)), packed(modtest::zlib_deflate_raw(data)) {}
};

const Stream& stream(bool compressible) {
  static const Stream text(true), noise(false);
  return compressible ? text : noise;
}

void BM_InflateOwn(benchmark::State& s) {
  const Stream& st = stream(s.range(0) != 0);
  std::vector<uint8_t> out;
  for (auto _ : s) {
    if (!inflate_raw(st.packed.data(), st.packed.size(), st.data.size(), out)) s.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(st.data.size()));
}

void BM_InflateZlib(benchmark::State& s) {
  const Stream& st = stream(s.range(0) != 0);
  std::vector<uint8_t> out(st.data.size());
  for (auto _ : s) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(st.packed.data());
    z.avail_in = uInt(st.packed.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) s.SkipWithError("zlib failed");
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(st.data.size()));
}

// Argument: 1 text-like data, 0 incompressible bytes.
BENCHMARK(BM_InflateOwn)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
