// Run health (late frames, hitches, audio underruns and drops, always on)
// and the present-cadence recorder (a developer switch): how smoothly the
// game was shown.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "host/host_window_state.h"
#include "platform/log.h"

namespace velmorant {

namespace {

constexpr uint64_t kLateUs = 25000;
constexpr uint64_t kHitchUs = 100000;
constexpr uint64_t kLongestJudgedGapUs = 1999999;
constexpr int32_t kLoggedHitches = 20;

uint32_t clamp_u32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

void summarise_cadence(const HostCadence& c) {
  const uint64_t n = std::min<uint64_t>(c.count, 360);
  std::vector<uint32_t> blocks, gaps;
  uint64_t gap_sum = 0;
  int fullscreen = 0;
  for (uint64_t i = c.count - n; i < c.count; ++i) {
    const CadenceRecord& r = c.ring[i % kCadenceRing];
    blocks.push_back(r.block_us);
    if (r.gap_us) {
      gaps.push_back(r.gap_us);
      gap_sum += r.gap_us;
    }
    fullscreen += r.fullscreen;
  }
  // No compositor refresh counts here: every record counts as "na".
  const double fps = gap_sum ? double(gaps.size()) * 1e6 / double(gap_sum) : 0.0;
  const uint32_t block_max = blocks.empty() ? 0 : *std::max_element(blocks.begin(), blocks.end());
  platform::present_cadence_log.err(
      "n=%llu fps=%.2f block_us p50=%u p95=%u max=%u gap_us p50=%u "
      "rdel{0:%d 1:%d 2:%d 3:%d 4:%d 5+:%d na:%d} dwm_hz=%.2f fs=%d/%d\n",
      (unsigned long long)c.count, fps, host_cadence_percentile(blocks, 0.5), host_cadence_percentile(blocks, 0.95),
      block_max, host_cadence_percentile(gaps, 0.5), 0, 0, 0, 0, 0, 0, int(n), 0.0, fullscreen, int(n));
}

}  // namespace

uint32_t host_cadence_percentile(std::vector<uint32_t> values, double p) {
  if (values.empty()) return 0;
  const size_t rank = size_t(double(values.size() - 1) * p);
  std::nth_element(values.begin(), values.begin() + rank, values.end());
  return values[rank];
}

uint64_t host_health_frame(HostHealth& h, uint64_t now, uint64_t frequency) {
  frequency = std::max<uint64_t>(frequency, 1);
  if (h.pending_gap_us) {
    const uint64_t gap = h.pending_gap_us;
    h.pending_gap_us = 0;
    if (gap > kLateUs) ++h.late_frames;
    if (gap > kHitchUs) {
      ++h.hitches;
      if (h.hitch_lines < kLoggedHitches) {
        ++h.hitch_lines;
        platform::host_window_log.err("hitch %.1f ms at frame %llu, %.1f s into the session\n", double(gap) / 1000.0,
                                      (unsigned long long)h.pending_gap_frame,
                                      double(h.pending_gap_time - h.run_start) / double(frequency));
      }
    }
    h.max_gap_us = std::max(h.max_gap_us, gap);
  }
  uint64_t gap_now = std::numeric_limits<uint64_t>::max();
  if (h.last_frame_time) {
    gap_now = (now - h.last_frame_time) * 1000000ull / frequency;
    if (gap_now <= kLongestJudgedGapUs) {
      h.pending_gap_us = gap_now;
      h.pending_gap_frame = h.frames;
      h.pending_gap_time = now;
    }
  }
  if (!h.run_start) h.run_start = now;
  return gap_now;
}

void host_health_audio(HostHealth& h, uint64_t gap_us, uint64_t underruns, uint64_t overflows) {
  if (gap_us <= kHitchUs) {
    if (underruns >= h.last_underruns) h.dry_frames += underruns - h.last_underruns;
    if (overflows >= h.last_overflows) h.dropped_frames += overflows - h.last_overflows;
  }
  h.last_underruns = underruns;
  h.last_overflows = overflows;
}

void host_record_frame_timing(HostWindowState& s) {
  HostHealth& h = s.health;
  const uint64_t now = SDL_GetPerformanceCounter();
  const uint64_t gap = host_health_frame(h, now, SDL_GetPerformanceFrequency());
  if (s.bridge_ready && s.audio_mutex) {
    SDL_LockMutex(s.audio_mutex);
    const uint64_t underruns = s.bridge.underruns, overflows = s.bridge.overflow_drops;
    SDL_UnlockMutex(s.audio_mutex);
    host_health_audio(h, gap, underruns, overflows);
  }
  ++h.frames;
  h.last_frame_time = now;
}

void host_log_health(HostWindowState& s, const char* reason) {
  HostHealth& h = s.health;
  if (h.pending_gap_us > kHitchUs)
    platform::host_window_log.err("%.1f ms before the last frame (%s), not counted\n",
                                  double(h.pending_gap_us) / 1000.0, reason);
  h.pending_gap_us = 0;
  double dry_ms = 0, dropped_ms = 0;
  if (s.bridge_ready) {
    dry_ms = double(h.dry_frames) * 1000.0 / s.bridge.config.output_rate;
    dropped_ms = double(h.dropped_frames) * 1000.0 / s.bridge.config.input_rate;
  }
  platform::host_window_log.err(
      "session_health (%s) frames=%llu late_frames=%llu hitches=%llu max_gap_ms=%.1f "
      "audio_dry_ms=%.1f audio_dropped_ms=%.1f\n",
      reason, (unsigned long long)h.frames, (unsigned long long)h.late_frames, (unsigned long long)h.hitches,
      double(h.max_gap_us) / 1000.0, dry_ms, dropped_ms);
}

void host_log_audio_frames(HostWindowState& s) {
  if (!s.bridge_ready) return;
  // The frames the device pulled: it pulls in real time, however fast the
  // guest runs.
  if (s.audio_mutex) SDL_LockMutex(s.audio_mutex);
  const uint64_t pulled = s.bridge.frames_pulled;
  if (s.audio_mutex) SDL_UnlockMutex(s.audio_mutex);
  platform::host_window_log.err("audio_output_frames=%llu\n", (unsigned long long)pulled);
}

void host_present_with_cadence(HostWindowState& s) {
  HostCadence& c = s.cadence;
  if (!c.on) {
    SDL_RenderPresent(s.renderer);
    return;
  }
  const uint64_t t0 = SDL_GetPerformanceCounter();
  SDL_RenderPresent(s.renderer);
  const uint64_t t1 = SDL_GetPerformanceCounter();
  CadenceRecord r{};
  if (c.counter_frequency) {
    r.block_us = clamp_u32((t1 - t0) * 1000000ull / c.counter_frequency);
    r.gap_us = c.last_present_time ? clamp_u32((t0 - c.last_present_time) * 1000000ull / c.counter_frequency) : 0;
  }
  c.last_present_time = t0;
  r.present_time = t0;
  r.fullscreen = s.window_mode != 0;
  c.ring[c.count % kCadenceRing] = r;
  ++c.count;
  if (c.count % 360 == 0 && c.count > 1) summarise_cadence(c);
}

void host_write_cadence_dump(const HostWindowState& s) {
  const HostCadence& c = s.cadence;
  FILE* f = std::fopen(c.dump_path.c_str(), "w");
  if (!f) {
    platform::present_cadence_log.err("cannot write %s\n", c.dump_path.c_str());
    return;
  }
  std::fputs("idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen\n", f);
  const uint64_t n = std::min<uint64_t>(c.count, kCadenceRing);
  const uint64_t first = c.count - n;
  const uint64_t origin = c.ring[first % kCadenceRing].present_time;
  for (uint64_t i = first; i < c.count; ++i) {
    const CadenceRecord& r = c.ring[i % kCadenceRing];
    const double t_ms =
        c.counter_frequency ? double(r.present_time - origin) * 1000.0 / double(c.counter_frequency) : 0;
    std::fprintf(f, "%llu,%.3f,%u,%u,%llu,%lld,%u\n", (unsigned long long)i, t_ms, r.gap_us, r.block_us,
                 (unsigned long long)r.dwm_refresh, -1ll, unsigned(r.fullscreen));
  }
  std::fclose(f);
  platform::present_cadence_log.err("dumped %llu presents -> %s\n", (unsigned long long)n, c.dump_path.c_str());
}

}  // namespace velmorant
