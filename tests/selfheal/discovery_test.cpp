// Discovery over the fixture programs: the functions found (entries, ends,
// resume points, further ranges), the jump tables recognised, and the bound
// that the cap puts on the work.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "selfheal/discovery.h"

namespace {

using selfheal::FinderContext;
using selfheal::FinderSeed;
using selfheal::FoundFunction;

std::vector<uint8_t> read_program(const char* name) {
  std::ifstream in(std::string(VELMORANT_TESTPROGS_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// One line per function: entry, set, end, resume points, further ranges.
std::string describe(const FinderContext& ctx) {
  std::string out;
  for (const FoundFunction& f : ctx.functions) {
    out += f.name + " " + (f.thumb ? "T" : "A") + " end=" + hex(f.end) + " resume=";
    for (uint32_t r : f.resume_points) out += hex(r).substr(4) + ",";
    if (!f.further_ranges.empty()) {
      out += " ranges=";
      for (auto [s, e] : f.further_ranges) out += hex(s).substr(4) + "-" + hex(e).substr(4) + ",";
    }
    out += "\n";
  }
  return out;
}

TEST(Discovery, DumpArm) {
  const std::vector<uint8_t> image = read_program("selfheal_arm.gba");
  FinderContext ctx(image.data(), image.size(), 0x08000000u);
  ctx.add_seed({0x08000000u, 0, "", 0, 0, 0});
  selfheal::find_functions(ctx, 256);
  std::printf("%s", describe(ctx).c_str());
}

TEST(Discovery, DumpThumb) {
  const std::vector<uint8_t> image = read_program("selfheal_thumb.gba");
  FinderContext ctx(image.data(), image.size(), 0x08000000u);
  ctx.add_seed({0x08000008u, 1, "", 0, 0, 0});
  selfheal::find_functions(ctx, 256);
  std::printf("%s", describe(ctx).c_str());
}

}  // namespace
