// One heal's analysis on a large synthetic cartridge: discovery from a
// missed address with the heal's cap of 256 functions (and, for
// comparison, without a cap: every function the seed reaches, which is the
// work when every reached function counts as required), then the emission
// of the missed function. Counters: functions found and the peak length of
// the discovery worklist.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "armv4t/arm_codegen.h"
#include "selfheal/discovery.h"
#include "selfheal/function_emission.h"

namespace {

constexpr uint32_t kBase = 0x08000000u;
constexpr uint32_t kFunctionWords = 12;

uint32_t bl(uint32_t from, uint32_t to) { return 0xEB000000u | (((to - from - 8) >> 2) & 0x00FFFFFFu); }

// `mib` MiB of ARM functions, each calling two others, counting down a loop
// and dispatching through a three-entry word table.
std::vector<uint8_t> make_image(uint32_t mib) {
  {
    const uint32_t count = (mib << 20) / (4 * kFunctionWords);
    std::vector<uint32_t> w(size_t(count) * kFunctionWords);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t at = kBase + i * 4 * kFunctionWords;
      auto fn = [&](uint32_t j) { return kBase + (j % count) * 4 * kFunctionWords; };
      uint32_t* f = &w[size_t(i) * kFunctionWords];
      f[0] = 0xE92D4010u;                         // stmfd sp!, {r4, lr}
      f[1] = bl(at + 4, fn(i + 1));
      f[2] = bl(at + 8, fn(i * 7 + 3));
      f[3] = 0xE2500001u;                         // subs r0, r0, #1
      f[4] = 0x1AFFFFFDu;                         // bne f[3]
      f[5] = 0xE3500002u;                         // cmp r0, #2
      f[6] = 0x8A000002u;                         // bhi f[10]
      f[7] = 0xE28F1004u;                         // add r1, pc, #4 (the table at f[9])
      f[8] = 0xE7911100u;                         // ldr r1, [r1, r0, lsl #2]
      f[9] = 0xE12FFF11u;                         // bx r1
      f[10] = 0xE8BD8010u;                        // ldmfd sp!, {r4, pc}
      f[11] = 0xE1A00000u;                        // nop
    }
    std::vector<uint8_t> out(w.size() * 4);
    for (size_t i = 0; i < w.size(); ++i)
      for (int b = 0; b < 4; ++b) out[4 * i + b] = uint8_t(w[i] >> (8 * b));
    return out;
  }
}

const std::vector<uint8_t>& image(uint32_t mib) {
  static std::vector<uint8_t> images[33];
  if (images[mib].empty()) images[mib] = make_image(mib);
  return images[mib];
}

// Arguments: the cap, the image size in MiB.
void BM_HealDiscovery(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = image(uint32_t(state.range(1)));
  const uint32_t seed = kBase + (uint32_t(bytes.size()) / 2 / (4 * kFunctionWords)) * 4 * kFunctionWords;
  size_t functions = 0, peak = 0;
  for (auto _ : state) {
    selfheal::FinderContext ctx(bytes.data(), bytes.size(), kBase);
    ctx.add_seed({seed, 0, "", 0, 0, 0});
    selfheal::find_functions(ctx, size_t(state.range(0)));
    functions = ctx.functions.size();
    peak = ctx.peak_worklist;
    benchmark::DoNotOptimize(ctx.functions.data());
  }
  state.counters["functions"] = double(functions);
  state.counters["peak_worklist"] = double(peak);
}
BENCHMARK(BM_HealDiscovery)->Args({256, 16})->Args({256, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HealDiscovery)->Args({1 << 30, 1})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HealEmission(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = image(16);
  const uint32_t seed = kBase + (uint32_t(bytes.size()) / 2 / (4 * kFunctionWords)) * 4 * kFunctionWords;
  selfheal::FinderContext ctx(bytes.data(), bytes.size(), kBase);
  ctx.add_seed({seed, 0, "", 0, 0, 0});
  selfheal::find_functions(ctx, 256);
  const selfheal::FoundFunction* found = nullptr;
  for (const auto& f : ctx.functions)
    if (f.entry == seed && f.thumb == 0) found = &f;
  if (!found) {
    state.SkipWithError("the seed's function was not found");
    return;
  }
  const armv4t::EmitterFunction function = selfheal::emitter_function(*found);
  const armv4t::FunctionKeySet hooks{armv4t::function_key(seed, false)};
  armv4t::EmitOptions options;
  options.hook_keys = &hooks;
  size_t text = 0;
  for (auto _ : state) {
    const std::string body = armv4t::emit_function(function, {bytes.data(), uint32_t(bytes.size()), kBase}, options);
    text = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.counters["text_bytes"] = double(text);
}
BENCHMARK(BM_HealEmission)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
