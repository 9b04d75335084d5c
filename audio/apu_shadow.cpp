// Hand-off between the hardware mix and the MP2K shadow mix, the tone
// low-pass used while the shadow is live, and the shadow's arming and toggle.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "audio/apu.h"
#include "audio/mp2k_shadow.h"
#include "platform/log.h"
#include "platform/switches.h"

namespace gba {
namespace {

constexpr uint32_t kClockHz = 16777216;

inline int16_t mono_of(int left, int right) { return static_cast<int16_t>((left + right) / 2); }

}  // namespace

void GbaApu::produce_shadow_slot(uint32_t k) {
  Mp2kShadowState& s = *shadow;
  float out_left = 0.0f, out_right = 0.0f;
  std::string error;
  mp2k_render_frame(s, s.views, fifo_a.samples[k & 15], fifo_b.samples[k & 15], &out_left, &out_right, error);
  if (!error.empty()) platform::audio_log.err("MP2K shadow DEGRADED: %s\n", error.c_str());
  ++s.slot_counter;
  ++s.total_slots;
  const bool live = s.configured && s.soundinfo_seen && s.verify.live;
  if (live) ++s.live_slots;

  int16_t rec[6] = {};
  const uint32_t hw = render_sample(k, !live, rec);
  const uint8_t tag = static_cast<uint8_t>((soundbias >> 14) + 1);
  if (!live) {
    lowpass[0].primed = lowpass[1].primed = 0;
    event_samples[k] = hw;
    event_tags[k] = tag;
    event_history[k] = {mono_of(static_cast<int16_t>(hw & 0xFFFF), static_cast<int16_t>(hw >> 16)),
                        {rec[0], rec[1], rec[2], rec[3]},
                        rec[4],
                        rec[5]};
    slot_position = k + 1;
    return;
  }
  const int fl = lowpass_step(static_cast<int16_t>(hw & 0xFFFF), lowpass[0]);
  const int fr = lowpass_step(static_cast<int16_t>(hw >> 16), lowpass[1]);
  // The driver puts its right buffer into FIFO A and its left into FIFO B.
  const float a = out_right * 512.0f * (fifo_a_full ? 4.0f : 2.0f);
  const float b = out_left * 512.0f * (fifo_b_full ? 4.0f : 2.0f);
  const float lsum = (fifo_a_left ? a : 0.0f) + (fifo_b_left ? b : 0.0f);
  const float rsum = (fifo_a_right ? a : 0.0f) + (fifo_b_right ? b : 0.0f);
  const int left = std::clamp(static_cast<int>(std::trunc(lsum * 48.0f)) + fl, -32767, 32767);
  const int right = std::clamp(static_cast<int>(std::trunc(rsum * 48.0f)) + fr, -32767, 32767);
  event_samples[k] = (static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16) | static_cast<uint16_t>(left);
  event_tags[k] = tag;
  event_history[k] = {mono_of(left, right), {rec[0], rec[1], rec[2], rec[3]}, 0, 0};
  slot_position = k + 1;
}

int16_t GbaApu::lowpass_step(int16_t value, LowPassBiquad& f) {
  const float x = static_cast<float>(value);
  const uint32_t rate = kClockHz / cycles_per_sample;
  if (rate != f.rate) {
    const float w = 50265.484f / static_cast<float>(rate);
    const float sn = std::sin(w), cs = std::cos(w);
    const float alpha = sn / 1.4142135f;
    const float a0 = 1.0f + alpha;
    f.b0 = 0.5f * (1.0f - cs) / a0;
    f.b1 = (1.0f - cs) / a0;
    f.b2 = f.b0;
    f.a1 = -2.0f * cs / a0;
    f.a2 = (1.0f - alpha) / a0;
    f.rate = rate;
    f.x1 = f.x2 = f.y1 = f.y2 = x;
    f.primed = 1;
  } else if (!f.primed) {
    f.x1 = f.x2 = f.y1 = f.y2 = x;
    f.primed = 1;
  }
  float y = f.b0 * x;
  y += f.b1 * f.x1;
  y += f.b2 * f.x2;
  y -= f.a1 * f.y1;
  y -= f.a2 * f.y2;
  f.x2 = f.x1;
  f.x1 = x;
  f.y2 = f.y1;
  f.y1 = y;
  return static_cast<int16_t>(std::lround(std::clamp(y, -32767.0f, 32767.0f)));
}

void GbaApu::arm_mp2k_shadow(const std::vector<Mp2kSignature>& detections, const uint8_t* rom, size_t rom_size,
                             const uint8_t* ewram, size_t ewram_size, const uint8_t* iwram, size_t iwram_size,
                             bool default_on) {
  // Events that wait are made by the mix they completed under.
  settle();
  Mp2kShadowState& s = *shadow;
  s.views = {{rom, rom_size}, {ewram, ewram_size}, {iwram, iwram_size}};
  s.detections = detections;
  mp2k_set_driver_entries(s);
  s.slot_counter = 0;
  if (const std::optional<bool>& wanted = platform::switches().audio_shadow) {
    s.enabled = (!*wanted || s.entry_count == 0) ? 0 : 1;
  } else {
    s.enabled = (default_on && s.entry_count > 0) ? 1 : 0;
  }
  if (s.enabled) {
    platform::audio_log.err(
        "MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix "
        "on divergence)\n");
  }
}

void GbaApu::set_mp2k_shadow_enabled(bool on) {
  settle();
  Mp2kShadowState& s = *shadow;
  if (s.entry_count == 0 || (s.enabled != 0) == on) return;
  if (!on) {
    s.enabled = 0;
    platform::audio_log.err("MP2K shadow mixer %s by the player\n", "off");
    return;
  }
  mp2k_shadow_reset(s);
  mp2k_set_driver_entries(s);
  s.slot_counter = 0;
  s.enabled = 1;
  platform::audio_log.err("MP2K shadow mixer %s by the player\n", "ARMED");
}

void GbaApu::report_mp2k_shadow(const char* label) const {
  const Mp2kShadowState& s = *shadow;
  if (s.entry_count == 0 || s.total_slots == 0) return;
  const double rate = cycles_per_sample > kClockHz ? 65536.0 : double(kClockHz / cycles_per_sample);
  platform::audio_log.err(
      "MP2K shadow (%s): live %.1f%% of %.1f s, driver ticks %llu (stale %llu), "
      "reverts %llu, unsupported waves %llu\n",
      label ? label : "", 100.0 * double(s.live_slots) / double(s.total_slots), double(s.total_slots) / rate,
      static_cast<unsigned long long>(s.driver_ticks), static_cast<unsigned long long>(s.stale_ticks),
      static_cast<unsigned long long>(s.verify.reverts), static_cast<unsigned long long>(s.unsupported_waves));
}

size_t GbaApu::mp2k_shadow_watch_addresses(uint32_t* out, size_t max) const {
  const Mp2kShadowState& s = *shadow;
  if (s.entry_count == 0 || max == 0 || !out) return 0;
  size_t n = 0;
  for (const Mp2kSignature& d : s.detections) {
    if (n >= max || n >= s.entry_count) break;
    out[n++] = static_cast<uint32_t>(d.ram_address) & ~1u;
  }
  return n;
}

void GbaApu::mp2k_shadow_driver_tick(uint32_t, bool) {
  if (!shadow_mixing()) return;
  mp2k_driver_tick(*shadow);
}

}  // namespace gba
