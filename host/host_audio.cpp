// Sound submission to the host device: into the resampling bridge that
// SDL's audio thread drains (callback mode), or converted to the device rate
// and queued (direct mode), with the player's volume and the probe lines.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/host_window.h"
#include "host/host_window_state.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "selfheal/toolchain.h"

namespace velmorant {

namespace {

bool probe_on() { return platform::switches().audio_probe; }

bool accepted_rate(int32_t rate) { return rate == 32768 || rate == 65536 || rate == 131072 || rate == 262144; }

struct CallbackProbe {
  uint64_t pushes = 0, frames = 0;
  double seconds = 0;
  double compile_ms_reported = 0;  // the compile time the last line gave
};
CallbackProbe g_callback_probe;

void submit_callback(HostWindowState& s, const int16_t* frames, uint64_t count, int32_t rate) {
  if (int32_t(s.bridge.config.input_rate) != rate) {
    SDL_LockMutex(s.audio_mutex);
    const double output = s.bridge.config.output_rate;
    if (s.bridge.config.input_rate > output || double(rate) > output) {
      AudioBridgeConfig config = s.bridge.config;
      config.input_rate = rate;
      audio_bridge_free(&s.bridge);
      if (audio_bridge_create(&s.bridge, &config) != 0) {
        s.bridge_ready = false;
        SDL_UnlockMutex(s.audio_mutex);
        return;
      }
    } else {
      // Both at or below the device rate: the next pull takes its step from
      // the new rate.
      s.bridge.config.input_rate = rate;
    }
    SDL_UnlockMutex(s.audio_mutex);
  }
  SDL_LockMutex(s.audio_mutex);
  audio_bridge_push(&s.bridge, frames, int32_t(count));
  SDL_UnlockMutex(s.audio_mutex);
  if (!probe_on()) return;
  CallbackProbe& p = g_callback_probe;
  ++p.pushes;
  p.frames += count;
  p.seconds += double(count) / rate;
  if (p.pushes % 120 != 0) return;
  const AudioBridge& b = s.bridge;
  const double compile_ms = double(selfheal::compiler_time_total_ns()) / 1e6;
  const double fill = 1000.0 * std::max(0.0, double(b.write_pos) - b.read_pos) / b.config.input_rate;
  platform::err(
      "[gba-audio-probe] pushes=%llu audio=%.1fs bridge_underrun=%llu(%.2f/s) stretch=%.0fms(ev=%llu) "
      "overflow_drops=%llu fill_ms=%.1f corr=%+.3f%% gt_compile=%.1fms(+%.1fms)\n",
      (unsigned long long)p.pushes, p.seconds, (unsigned long long)b.underruns,
      p.seconds > 0 ? double(b.underruns) / p.seconds : 0.0, double(b.stretch_frames) * 1000.0 / b.config.output_rate,
      (unsigned long long)b.stretch_events, (unsigned long long)b.overflow_drops, fill, 100.0 * b.last_correction,
      compile_ms, compile_ms - p.compile_ms_reported);
  p.compile_ms_reported = compile_ms;
}

// Takes what the stream has converted; false on a malformed answer.
bool drain_stream(HostDirectAudio& d) {
  const int available = SDL_AudioStreamAvailable(d.stream);
  if (available < 0 || available % 4 != 0) return false;
  if (available == 0) return true;
  const size_t at = d.converted.size();
  d.converted.resize(at + size_t(available) / 2);
  if (SDL_AudioStreamGet(d.stream, d.converted.data() + at, available) != available) {
    d.converted.resize(at);
    return false;
  }
  d.frames_out += uint64_t(available) / 4;
  return true;
}

void submit_direct(HostWindowState& s, const int16_t* frames, uint64_t count, int32_t rate) {
  HostDirectAudio& d = s.direct;
  uint32_t queued = SDL_GetQueuedAudioSize(s.audio_device);
  if (d.running && queued == 0) {
    ++d.underruns;
    d.running = false;
    SDL_PauseAudioDevice(s.audio_device, 1);
  }
  d.probe_min_queue = std::min(d.probe_min_queue, queued);
  d.converted.clear();
  if (s.audio_output_rate <= 0) return;
  if (d.stream && (d.stream_in_rate != rate || d.stream_out_rate != s.audio_output_rate)) {
    // The old ratio's tail goes out first, cut to what that ratio owes.
    const uint64_t out_before = d.frames_out;
    const int16_t silence[2] = {0, 0};
    SDL_AudioStreamPut(d.stream, silence, sizeof silence);
    SDL_AudioStreamFlush(d.stream);
    if (!drain_stream(d)) return;
    const uint64_t taken = d.frames_out - out_before;
    const uint64_t expected =
        (d.frames_in * uint64_t(d.stream_out_rate) + uint64_t(d.stream_in_rate) - 1) / uint64_t(d.stream_in_rate);
    const uint64_t due = expected > out_before ? expected - out_before : 0;
    if (due < taken) d.converted.resize(size_t(due) * 2);
    host_free_direct_stream(s);
  }
  if (!d.stream) {
    d.stream = SDL_NewAudioStream(AUDIO_S16LSB, 2, rate, AUDIO_S16LSB, 2, s.audio_output_rate);
    if (!d.stream) return;
    d.stream_in_rate = rate;
    d.stream_out_rate = s.audio_output_rate;
    d.frames_in = d.frames_out = 0;
  }
  d.frames_in += count;
  if (SDL_AudioStreamPut(d.stream, frames, int(count * 4)) != 0) return;
  if (!drain_stream(d)) return;
  if (!d.converted.empty() &&
      SDL_QueueAudio(s.audio_device, d.converted.data(), Uint32(d.converted.size() * sizeof(int16_t))) != 0) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) platform::host_window_log.err("SDL_QueueAudio failed: %s\n", SDL_GetError());
    return;
  }
  queued = SDL_GetQueuedAudioSize(s.audio_device);
  d.probe_max_queue = std::max(d.probe_max_queue, queued);
  ++d.probe_pushes;
  d.probe_frames += count;
  d.probe_seconds += double(count) / rate;
  if (queued >= uint32_t(s.audio_output_rate / 2) && !d.running) {
    d.running = true;
    SDL_PauseAudioDevice(s.audio_device, 0);
  }
  if (!probe_on()) return;
  for (uint64_t i = 0; i < count * 2; ++i) {
    const int32_t v = frames[i];
    ++d.probe_samples;
    if (v != 0) {
      ++d.probe_nonzero;
      d.probe_sum_squares += (long double)v * v;
      d.probe_peak = std::max(d.probe_peak, std::abs(v));
    }
  }
  if (d.probe_pushes % 120 != 0) return;
  const double b = double(s.audio_output_rate) * 4.0 / 1000.0;
  platform::err(
      "[gba-audio-probe] direct pushes=%llu audio=%.1fs queue=%.1fms min=%.1fms max=%.1fms underrun=%llu "
      "block_nonzero=%zu/%zu rms=%.1f peak=%d\n",
      (unsigned long long)d.probe_pushes, d.probe_seconds, queued / b, d.probe_min_queue / b, d.probe_max_queue / b,
      (unsigned long long)d.underruns, size_t(d.probe_nonzero), size_t(d.probe_samples),
      d.probe_samples ? double(std::sqrt(d.probe_sum_squares / d.probe_samples)) : 0.0, d.probe_peak);
  d.probe_sum_squares = 0;
  d.probe_peak = 0;
  d.probe_samples = d.probe_nonzero = 0;
  d.probe_min_queue = d.probe_max_queue = queued;
}

}  // namespace

void host_free_direct_stream(HostWindowState& s) {
  if (s.direct.stream) SDL_FreeAudioStream(s.direct.stream);
  s.direct.stream = nullptr;
  s.direct.stream_in_rate = s.direct.stream_out_rate = 0;
  s.direct.frames_in = s.direct.frames_out = 0;
}

void host_reset_audio(HostWindowState& s) {
  if (s.audio_direct) {
    if (s.audio_device) {
      SDL_PauseAudioDevice(s.audio_device, 1);
      SDL_ClearQueuedAudio(s.audio_device);
    }
    host_free_direct_stream(s);
    s.direct.running = false;
    return;
  }
  if (!s.bridge_ready || !s.audio_mutex) return;
  SDL_LockMutex(s.audio_mutex);
  s.bridge_ready = audio_bridge_reset(&s.bridge) == 0;
  SDL_UnlockMutex(s.audio_mutex);
}

void HostWindow::submit_audio(const int16_t* frames, uint64_t count, uint32_t rate) {
  if (!initialised_ || !frames || count < 1 || count > 0x1FFFFFFF || !accepted_rate(int32_t(rate))) return;
  HostWindowState& s = *state_;
  if (s.audio_device == 0) return;
  if (s.volume_percent != 100) {
    s.volume_scratch.resize(size_t(count) * 2);
    for (size_t i = 0; i < size_t(count) * 2; ++i)
      s.volume_scratch[i] = int16_t(s.volume_percent * int32_t(frames[i]) / 100);
    frames = s.volume_scratch.data();
  }
  if (s.audio_direct)
    submit_direct(s, frames, count, int32_t(rate));
  else if (s.bridge_ready)
    submit_callback(s, frames, count, int32_t(rate));
}

void HostWindow::submit_audio_mono(const int16_t* samples, uint64_t count, int32_t rate) {
  if (!initialised_ || !samples || count == 0 || count > 0x1FFFFFFF) return;
  std::vector<int16_t>& stereo = state_->mono_scratch;
  stereo.resize(size_t(count) * 2);
  for (size_t i = 0; i < count; ++i) stereo[2 * i] = stereo[2 * i + 1] = samples[i];
  submit_audio(stereo.data(), count, uint32_t(rate));
}

}  // namespace velmorant
