// Bounded mutation run of the package ZIP reader and the inflate decoder.
// Seeds are real deflate streams and ZIP archives; each mutant goes through
// the central directory reader, every entry's extraction and a raw inflate
// with a guessed size. Built with the address and undefined-behaviour
// sanitizers by tools/fuzz-mod-archives; any report aborts the run.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "machine/hash.h"
#include "mods/inflate.h"
#include "mods/zip_reader.h"

namespace {

std::vector<uint8_t> deflate_raw(const std::vector<uint8_t>& in, int level, int strategy) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy);
  std::vector<uint8_t> out(deflateBound(&z, uLong(in.size())) + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void put16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& o, uint32_t v) {
  put16(o, v & 0xFFFF);
  put16(o, v >> 16);
}

struct Member {
  std::string name;
  std::vector<uint8_t> plain;
  bool deflated;
};

std::vector<uint8_t> zip_of(const std::vector<Member>& members) {
  std::vector<uint8_t> out, dir;
  for (const Member& m : members) {
    const std::vector<uint8_t> data = m.deflated ? deflate_raw(m.plain, 9, Z_DEFAULT_STRATEGY) : m.plain;
    const uint32_t crc = crc32_buffer(m.plain.data(), m.plain.size());
    const uint32_t offset = uint32_t(out.size());
    for (std::vector<uint8_t>* o : {&out, &dir}) {
      const bool central = o == &dir;
      put32(*o, central ? 0x02014b50 : 0x04034b50);
      if (central) put16(*o, 20);
      put16(*o, 20);
      put16(*o, 0);
      put16(*o, m.deflated ? 8 : 0);
      put32(*o, 0);
      put32(*o, crc);
      put32(*o, uint32_t(data.size()));
      put32(*o, uint32_t(m.plain.size()));
      put16(*o, uint32_t(m.name.size()));
      put16(*o, 0);
      if (central) {
        put16(*o, 0);
        put16(*o, 0);
        put16(*o, 0);
        put32(*o, 0);
        put32(*o, offset);
      }
      o->insert(o->end(), m.name.begin(), m.name.end());
      if (!central) o->insert(o->end(), data.begin(), data.end());
    }
  }
  const uint32_t dir_offset = uint32_t(out.size());
  out.insert(out.end(), dir.begin(), dir.end());
  put32(out, 0x06054b50);
  put32(out, 0);
  put16(out, uint32_t(members.size()));
  put16(out, uint32_t(members.size()));
  put32(out, uint32_t(dir.size()));
  put32(out, dir_offset);
  put16(out, 0);
  return out;
}

std::vector<uint8_t> text(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = i > 8 && rng() % 3 == 0 ? v[i - 1 - rng() % 8] : uint8_t('a' + rng() % 6);
  return v;
}

void mutate(std::mt19937& rng, std::vector<uint8_t>& v) {
  const int edits = 1 + int(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    switch (rng() % 5) {
      case 0:
      case 1:
        if (!v.empty()) v[rng() % v.size()] ^= uint8_t(1u << (rng() % 8));
        break;
      case 2:
        if (!v.empty()) v[rng() % v.size()] = uint8_t(rng());
        break;
      case 3:
        if (!v.empty()) v.resize(rng() % v.size());
        break;
      default:
        v.insert(v.begin() + std::ptrdiff_t(v.empty() ? 0 : rng() % v.size()), uint8_t(rng()));
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::atol(argv[1]) : 200000;
  std::mt19937 rng(argc > 2 ? unsigned(std::atol(argv[2])) : 1u);
  std::vector<std::vector<uint8_t>> streams, archives;
  std::vector<size_t> plain_sizes;
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
  for (int i = 0; i < 16; ++i) {
    const std::vector<uint8_t> plain = text(rng, 64 + rng() % 4000);
    streams.push_back(deflate_raw(plain, int(rng() % 10), strategies[i % 4]));
    plain_sizes.push_back(plain.size());
  }
  for (int i = 0; i < 8; ++i)
    archives.push_back(zip_of({{"manifest.toml", text(rng, 200), i % 2 == 0},
                               {"assets/", {}, false},
                               {"assets/a.bin", text(rng, 3000), true},
                               {"b.txt", text(rng, 50), false}}));
  long entries_ok = 0, inflate_ok = 0;
  std::vector<uint8_t> out;
  for (long n = 0; n < iterations; ++n) {
    std::vector<uint8_t> archive = archives[rng() % archives.size()];
    mutate(rng, archive);
    std::vector<ZipEntry> entries;
    std::string error;
    if (zip_read_central_directory(archive, entries, error))
      for (const ZipEntry& e : entries)
        if (!e.is_directory && e.uncompressed_size <= (1u << 20)) entries_ok += zip_extract_entry(archive, e, out, error);
    // Mostly the true size, so mutants get deep into their blocks.
    const size_t pick = rng() % streams.size();
    std::vector<uint8_t> stream = streams[pick];
    mutate(rng, stream);
    const size_t size = rng() % 4 ? plain_sizes[pick] : rng() % 8192;
    inflate_ok += inflate_raw(stream.data(), stream.size(), size, out);
  }
  std::printf("mutants=%ld entries_extracted=%ld streams_inflated=%ld: no sanitizer report\n", iterations, entries_ok,
              inflate_ok);
  return 0;
}
