// Cost of producing one second of the sound unit's output and of carrying one
// second of audio through the bridge to the host rate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/apu.h"
#include "audio/audio_bridge.h"
#include "audio/mp2k_shadow.h"

namespace {

constexpr uint32_t kCyclesPerSecond = 16777216;

// All four tone channels playing and FIFO A fed from a 16,384 Hz timer, as a
// game with music and sampled sound would program it.
void program_busy_unit(gba::GbaApu& apu, uint16_t soundbias) {
  apu.write_register_u8(0x84, 0x80);
  apu.write_register_u16(0x80, 0xFF77);
  apu.write_register_u16(0x82, 0x0B0E);
  apu.write_register_u16(0x88, soundbias);
  apu.write_register_u8(0x60, 0x27);
  apu.write_register_u16(0x62, 0xF780);
  apu.write_register_u16(0x64, 0x8000 | 1750);
  apu.write_register_u16(0x68, 0xA340);
  apu.write_register_u16(0x6C, 0x8000 | 1900);
  apu.write_register_u8(0x70, 0x40);
  for (int i = 0; i < 16; ++i) apu.write_register_u8(0x90 + i, uint8_t(i * 29));
  apu.write_register_u8(0x70, 0x80);
  apu.write_register_u16(0x72, 0x2000);
  apu.write_register_u16(0x74, 0x8000 | 1800);
  apu.write_register_u16(0x78, 0xF100);
  apu.write_register_u16(0x7C, 0x8000 | 0x31);
}

void BM_ApuOneSecond(benchmark::State& state) {
  const uint16_t bias = uint16_t(0x0200 | (state.range(0) << 14));
  gba::GbaApu apu;
  program_busy_unit(apu, bias);
  std::vector<uint32_t> pulled(2048);
  uint32_t rate = 0;
  uint32_t word = 0x12345678;
  for (auto _ : state) {
    // Timer 0 overflows every 1,024 cycles; the machine advances in event-
    // bounded steps and the audio pump drains once per frame.
    for (uint32_t t = 0; t < kCyclesPerSecond; t += 1024) {
      uint32_t left = 1024;
      while (left) {
        const uint32_t step = std::min(left, gba_apu_cycles_to_next_event(&apu));
        apu.advance(step);
        left -= step;
      }
      if (apu.fifo_wants_refill(0))
        for (int i = 0; i < 4; ++i) apu.write_register_u32(0xA0, word = word * 1664525u + 1013904223u);
      apu.on_timer_overflow(0);
      if ((t & 0x3FFFF) == 0)
        while (apu.pull_frames(pulled.data(), pulled.size(), &rate) != 0) {
        }
    }
    benchmark::DoNotOptimize(apu.samples_generated);
  }
  state.counters["samples_per_s_audio"] = double(16777216u / apu.cycles_per_sample);
}
BENCHMARK(BM_ApuOneSecond)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// One second of a small game's sound effects at 32,768 Hz: square 1 started
// every ten frames with a falling envelope, a sweep and a length, the other
// channels silent, the ring pulled once a frame; events made in the
// passes a machine step of up to 64 of them leaves waiting.
void BM_SoundEffectsOneSecond(benchmark::State& state) {
  gba::GbaApu apu;
  apu.write_register_u8(0x84, 0x80);
  apu.write_register_u16(0x80, 0x1177);
  apu.write_register_u16(0x82, 0x0002);
  std::vector<uint32_t> pulled(2048);
  uint32_t rate = 0;
  constexpr uint32_t kFrameCycles = 280896;
  for (auto _ : state) {
    for (uint32_t frame = 0; frame < 60; ++frame) {
      if (frame % 10 == 0) {
        apu.write_register_u8(0x60, uint8_t(frame % 20 ? 0x16 : 0x00));
        apu.write_register_u16(0x62, uint16_t(0xA300 | (frame % 3) << 6 | 0x20));
        apu.write_register_u16(0x64, uint16_t(0xC000 | (1600 + 20 * frame)));
      }
      for (uint32_t left = kFrameCycles; left != 0;) {
        const uint32_t step = std::min(left, 16u * 1024u);
        apu.advance(step);
        left -= step;
      }
      while (apu.pull_frames(pulled.data(), pulled.size(), &rate) != 0) {
      }
    }
    benchmark::DoNotOptimize(apu.samples_generated);
  }
}
BENCHMARK(BM_SoundEffectsOneSecond)->Unit(benchmark::kMillisecond);

// One second at 65,536 Hz with the shadow mixer rendering eight driver
// channels (half of them compressed) beside the hardware mix.
void BM_ShadowOneSecond(benchmark::State& state) {
  std::vector<uint8_t> rom(0x20000), ewram(0x40000), iwram(0x8000);
  auto w32 = [](std::vector<uint8_t>& m, uint32_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) m[off + i] = uint8_t(v >> (8 * i));
  };
  const uint32_t info = 0x1000;  // SoundInfo in internal work RAM
  w32(iwram, 0x7FF0, 0x03000000 + info);
  w32(iwram, info, 0x68736D54);
  iwram[info + 5] = 30;
  iwram[info + 6] = 8;
  iwram[info + 7] = 15;
  iwram[info + 0x0B] = 7;
  w32(iwram, info + 0x10, 224);
  w32(iwram, info + 0x14, 13379);
  for (uint32_t k = 0; k < 8; ++k) {
    const uint32_t wave = 0x100 + k * 0x2000;
    rom[wave + 3] = 0x40;  // looping
    w32(rom, wave + 12, 4000);
    for (uint32_t i = 0; i < 4000; ++i) rom[wave + 16 + i] = uint8_t(i * (k + 3));
    const uint32_t c = info + 0x50 + 64 * k;
    iwram[c] = 0x80;
    iwram[c + 1] = (k & 1) ? 0x20 : 0x00;
    iwram[c + 2] = iwram[c + 3] = 180;
    iwram[c + 4] = 255;
    w32(iwram, c + 32, 8000 + 3000 * k);
    w32(iwram, c + 36, 0x08000000 + wave);
  }
  gba::GbaApu apu;
  program_busy_unit(apu, 0x4200);
  apu.arm_mp2k_shadow({{0, 0x03000101}}, rom.data(), rom.size(), ewram.data(), ewram.size(), iwram.data(), iwram.size(),
                      true);
  std::vector<uint32_t> pulled(2048);
  uint32_t rate = 0;
  for (auto _ : state) {
    for (uint32_t t = 0; t < kCyclesPerSecond; t += 1024) {
      apu.advance(1024);
      if ((t & 0x3FFFF) == 0) {
        apu.mp2k_shadow_driver_tick(0x03000100, true);
        while (apu.pull_frames(pulled.data(), pulled.size(), &rate) != 0) {
        }
      }
    }
    benchmark::DoNotOptimize(apu.samples_generated);
  }
}
BENCHMARK(BM_ShadowOneSecond)->Unit(benchmark::kMillisecond);

// A bridge from `input_rate` to a 48,000 Hz device as the window makes it;
// false (the benchmark skipped) when it cannot be made.
bool make_bridge(AudioBridge& bridge, double input_rate, benchmark::State& state) {
  AudioBridgeConfig cfg;
  audio_bridge_default_config(&cfg);
  cfg.input_rate = input_rate;
  cfg.output_rate = 48000.0;
  cfg.target_ms = 60.0;
  cfg.start_ms = 250.0;
  bridge = AudioBridge{};
  if (audio_bridge_create(&bridge, &cfg) == 0) return true;
  state.SkipWithError("bridge");
  return false;
}

void BM_BridgeOneSecond(benchmark::State& state) {
  AudioBridge bridge;
  if (!make_bridge(bridge, 65536.0, state)) return;
  // One frame's worth of a stereo tone pushed 60 times, 48,000 frames pulled
  // in device callbacks of 480.
  std::vector<int16_t> in(2 * 1092);
  for (size_t i = 0; i < in.size() / 2; ++i) in[2 * i] = in[2 * i + 1] = int16_t(10000 * std::sin(double(i) * 0.042));
  std::vector<int16_t> out(2 * 480);
  audio_bridge_push(&bridge, in.data(), 1092);
  for (int i = 0; i < 16; ++i) audio_bridge_push(&bridge, in.data(), 1092);
  for (auto _ : state) {
    int pulled = 0;
    for (int frame = 0; frame < 60; ++frame) {
      audio_bridge_push(&bridge, in.data(), 1092);
      while (pulled < (frame + 1) * 800) {
        audio_bridge_pull(&bridge, out.data(), 480);
        pulled += 480;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["underruns"] = double(bridge.underruns);
  audio_bridge_free(&bridge);
}
BENCHMARK(BM_BridgeOneSecond)->Unit(benchmark::kMillisecond);

// One second of an unpaced run's pushes: a frame's worth of 32,768 Hz sound
// 60 times into a bridge whose device pulls 48,000 Hz at a tenth of real
// time, so the ring is full and each push drops the oldest frames.
void BM_BridgeFullPushes(benchmark::State& state) {
  AudioBridge bridge;
  if (!make_bridge(bridge, 32768.0, state)) return;
  std::vector<int16_t> in(2 * 546);
  for (size_t i = 0; i < in.size() / 2; ++i) in[2 * i] = in[2 * i + 1] = int16_t(i % 40 < 20 ? 6000 : -6000);
  std::vector<int16_t> out(2 * 80);
  for (int i = 0; i < 40; ++i) audio_bridge_push(&bridge, in.data(), 546);
  for (auto _ : state) {
    for (int frame = 0; frame < 60; ++frame) {
      audio_bridge_push(&bridge, in.data(), 546);
      audio_bridge_pull(&bridge, out.data(), 80);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["overflow_drops"] = double(bridge.overflow_drops);
  audio_bridge_free(&bridge);
}
BENCHMARK(BM_BridgeFullPushes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
