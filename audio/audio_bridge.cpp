#include "audio/audio_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

inline double move_toward(double value, double target, double delta) {
  if (value < target) return std::min(target, value + delta);
  if (value > target) return std::max(target, value - delta);
  return value;
}

inline const float* kernel_row(const AudioBridge* b, double pos, int64_t i) {
  int64_t phase = static_cast<int64_t>((pos - double(i)) * b->config.phases);
  phase = std::clamp<int64_t>(phase, 0, b->config.phases - 1);
  return b->kernel + phase * b->config.taps;
}

#if defined(__SSE2__)
// `count` stereo frames as floats at `to`, four at a time: the same floats as
// one at a time (an exact conversion, then a power of two). The last frame
// with sound, or -1.
int64_t push_stereo(float* to, const int16_t* frames, int32_t count) {
  const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
  const __m128i zero = _mm_setzero_si128();
  int64_t last = -1;
  int32_t n = 0;
  for (; n + 4 <= count; n += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * n));
    const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    _mm_storeu_ps(to + 2 * n, _mm_mul_ps(_mm_cvtepi32_ps(low), scale));
    _mm_storeu_ps(to + 2 * n + 4, _mm_mul_ps(_mm_cvtepi32_ps(high), scale));
    // One 32-bit lane a frame: its left and right samples.
    const int silent = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, zero)));
    if (silent != 15) last = n + 31 - __builtin_clz(unsigned(~silent & 15));
  }
  for (; n < count; ++n) {
    to[2 * n] = float(frames[2 * n]) * (1.0f / 32768.0f);
    to[2 * n + 1] = float(frames[2 * n + 1]) * (1.0f / 32768.0f);
    if ((frames[2 * n] | frames[2 * n + 1]) != 0) last = n;
  }
  return last;
}
#endif

// Finds a period of the newest signal to loop while the producer is late.
void begin_stretch(AudioBridge* b, int64_t w) {
  const AudioBridgeConfig& c = b->config;
  const int64_t h = b->half_taps;
  const int64_t s = std::max<int64_t>(h + 2, w - h - 1);
  const int64_t lmin = std::max<int64_t>(1, static_cast<int64_t>(c.search_min_ms * c.input_rate / 1000.0));
  const int64_t lmax = static_cast<int64_t>(c.search_max_ms * c.input_rate / 1000.0);
  int64_t l = std::max(lmin, lmax);
  const int64_t oldest = std::max<int64_t>(h, w - b->ring_frames + h + 2);
  while (l > lmin && s - lmin - l < oldest) --l;
  int64_t lag = lmin;
  // Where the newest lmin frames were pushed silent, every candidate's
  // score is 0 (its products and the window's energy all are) and the
  // first, lmin, is the one the search keeps: no search is needed.
  const int64_t window = s - lmin + 1;
  if (s - lmin - l >= oldest && uint64_t(window) < b->silent_from) {
    // The window's energy is the same sum for every candidate; the ring's
    // slots are stepped with its wrap, not found by a division per frame.
    const int64_t frames = b->ring_frames, ch = b->config.channels;
    const float* const ring = b->ring;
    double saa = 0.0;
    for (int64_t j = window, at = window % frames; j <= s; ++j) {
      const double x = ring[at * ch];
      saa += x * x;
      if (++at == frames) at = 0;
    }
    double best = -1e30;
    for (int64_t cand = lmin; cand <= l; ++cand) {
      double sab = 0.0, sbb = 0.0;
      int64_t at = window % frames, back = (window - cand) % frames;
      for (int64_t j = window; j <= s; ++j) {
        const double x = ring[at * ch];
        const double y = ring[back * ch];
        sab += x * y;
        sbb += y * y;
        if (++at == frames) at = 0;
        if (++back == frames) back = 0;
      }
      const double score = sab / (std::sqrt(saa * sbb) + 1e-9);
      if (score > best) {
        best = score;
        lag = cand;
      }
    }
  }
  b->stretch_origin = double(std::max<int64_t>(h, s - lag));
  b->stretch_length = double(lag);
  b->stretch_pos = b->stretch_origin;
  b->stretch_active = 1;
  ++b->stretch_events;
}

void stretch_frame(AudioBridge* b, int64_t w, double crossfade, float out[2]) {
  if (!b->stretch_active) begin_stretch(b, w);
  const int64_t h = b->half_taps;
  const double pos = b->stretch_pos;
  int64_t i = static_cast<int64_t>(std::floor(pos));
  audio_bridge_resample_frame(b, i - h + 1, kernel_row(b, pos, i), out);
  const double seam = b->stretch_origin + b->stretch_length - crossfade;
  if (b->stretch_length > crossfade && pos > seam) {
    const double back = pos - b->stretch_length;
    const int64_t i2 = static_cast<int64_t>(std::floor(back));
    float second[2];
    audio_bridge_resample_frame(b, i2 - h + 1, kernel_row(b, back, i2), second);
    const double x = std::min(1.0, (pos - seam) / crossfade);
    for (int c = 0; c < 2; ++c) out[c] = float(out[c] * (1.0 - x) + second[c] * x);
  }
  b->stretch_pos += b->step;
  if (b->stretch_pos >= b->stretch_origin + b->stretch_length) b->stretch_pos -= b->stretch_length;
  ++b->stretch_frames;
  ++b->stretch_run;
}

// Output frames from `out` on whose taps all lie in pushed silence, while
// they stay inside what was pushed (the first one must): each is 0, since
// each product is a zero and their sum from +0 is +0, and moves the read
// position and the fade on as a summed frame does. The frames written.
int32_t silent_run(AudioBridge* b, int16_t* out, int32_t left, int64_t w, double fade_step) {
  const int ch = b->config.channels;
  const int64_t h = b->half_taps;
  int32_t n = 0;
  do {
    b->read_pos += b->step;
    b->fade = move_toward(b->fade, 1.0, fade_step);
    out[n * ch] = 0;
    if (ch == 2) out[n * ch + 1] = 0;
    ++n;
  } while (n < left && static_cast<int64_t>(b->read_pos) + h < w);
  b->stretch_active = 0;
  b->stretch_run = 0;
  b->last_frame[0] = b->last_frame[1] = 0.0f;
  return n;
}

inline int16_t to_pcm(float sample, double fade) {
  double v = double(sample) * fade * 32768.0;
  if (v > 32767.0) v = 32767.0;
  if (v < -32768.0) v = -32768.0;
    // Rounds in the current mode as nearbyint does, without a library call
    // per sample.
#if defined(__SSE2__)
  return static_cast<int16_t>(_mm_cvtsd_si32(_mm_set_sd(v)));
#else
  return static_cast<int16_t>(std::nearbyint(v));
#endif
}

// The kernel's cutoff and the ring's length a config asks for.
double kernel_cutoff_of(const AudioBridgeConfig& c) {
  return c.input_rate > c.output_rate ? 0.92 * c.output_rate / c.input_rate : 0.92;
}
int64_t ring_frames_of(const AudioBridgeConfig& c) {
  // Past the start fill, room for an output device that begins pulling late
  // (a slow start): the producer goes on meanwhile, and a full ring drops the
  // oldest frames, the opening sound's beginning.
  const double span_ms = std::max({c.target_ms + 40.0, c.high_ms, c.start_ms + 160.0});
  return static_cast<int64_t>(span_ms * c.input_rate / 1000.0) + c.taps + 2;
}

// Where a new bridge starts reading, its step and its start level.
void start_state(AudioBridge* b) {
  const AudioBridgeConfig& c = b->config;
  b->read_pos = double(b->half_taps - 1);
  b->step = c.input_rate / c.output_rate;
  b->start_fill_ms = std::max(c.start_ms, c.target_ms);
}

}  // namespace

void audio_bridge_default_config(AudioBridgeConfig* c) {
  if (!c) return;
  *c = AudioBridgeConfig{2,    48000.0, 48000.0, 32,    512, 50.0, 150.0, 0.02, 0.005, 75.0,
                         0.75, 1.0,     12.0,    105.0, 0.0, 1,    5.0,   25.0, 4.0,   80.0};
}

int32_t audio_bridge_create(AudioBridge* b, const AudioBridgeConfig* cfg) {
  if (!b || !cfg) return 1;
  if (cfg->channels != 1 && cfg->channels != 2) return 2;
  if (cfg->taps < 4 || (cfg->taps & 1)) return 3;
  if (cfg->phases < 16) return 4;
  if (!(cfg->input_rate > 0.0) || !(cfg->output_rate > 0.0)) return 5;
  const AudioBridgeConfig c = *cfg;
  std::memset(b, 0, sizeof *b);
  b->config = c;
  b->half_taps = c.taps / 2;

  const size_t kernel_size = size_t(c.phases) * size_t(c.taps);
  b->kernel = new (std::nothrow) float[kernel_size * 3];
  if (!b->kernel) return 6;
  b->kernel_pairs = b->kernel + kernel_size;
  const double cutoff = kernel_cutoff_of(c);
  b->kernel_cutoff = cutoff;
  for (int32_t p = 0; p < c.phases; ++p) {
    float* row = b->kernel + size_t(p) * c.taps;
    double sum = 0.0;
    for (int32_t k = 0; k < c.taps; ++k) {
      const double x = double(k + 1 - b->half_taps) - double(p) / c.phases;
      const double u = x / b->half_taps;
      const double w =
          (u > -1.0 && u < 1.0) ? 0.42 - 0.5 * std::cos(kPi * (u + 1.0)) + 0.08 * std::cos(2.0 * kPi * (u + 1.0)) : 0.0;
      const double xc = x * cutoff;
      const double s = (xc > -1e-9 && xc < 1e-9) ? cutoff : std::sin(kPi * xc) / (kPi * xc) * cutoff;
      row[k] = float(w * s);
      sum += double(row[k]);
    }
    if (sum > 1e-12) {
      const float inv = float(1.0 / sum);
      for (int32_t k = 0; k < c.taps; ++k) row[k] *= inv;
    }
  }
  for (size_t k = 0; k < kernel_size; ++k) b->kernel_pairs[2 * k] = b->kernel_pairs[2 * k + 1] = b->kernel[k];

  b->ring_frames = ring_frames_of(c);
  b->ring = new (std::nothrow) float[size_t(b->ring_frames) * c.channels]();
  if (!b->ring) {
    delete[] b->kernel;
    b->kernel = b->kernel_pairs = nullptr;
    b->ring_frames = 0;
    return 7;
  }
  start_state(b);
  return 0;
}

int32_t audio_bridge_reset(AudioBridge* b) {
  if (!b) return 1;
  const AudioBridgeConfig c = b->config;
  // A config changed in place since (the host moves the input rate) may
  // want another kernel or ring: then the bridge is made anew.
  if (!b->ring || !b->kernel || b->kernel_cutoff != kernel_cutoff_of(c) || b->ring_frames != ring_frames_of(c)) {
    audio_bridge_free(b);
    return audio_bridge_create(b, &c);
  }
  const double cutoff = b->kernel_cutoff;
  float* const kernel = b->kernel;
  float* const pairs = b->kernel_pairs;
  float* const ring = b->ring;
  const int64_t ring_frames = b->ring_frames;
  std::memset(b, 0, sizeof *b);
  b->config = c;
  b->half_taps = c.taps / 2;
  b->kernel = kernel;
  b->kernel_pairs = pairs;
  b->ring = ring;
  b->ring_frames = ring_frames;
  b->kernel_cutoff = cutoff;
  std::memset(ring, 0, sizeof(float) * size_t(ring_frames) * c.channels);
  start_state(b);
  return 0;
}

void audio_bridge_free(AudioBridge* b) {
  if (!b) return;
  delete[] b->kernel;
  delete[] b->ring;
  b->kernel = b->kernel_pairs = nullptr;
  b->ring = nullptr;
}

double audio_bridge_fill_ms(const AudioBridge* b) {
  if (!b || !(b->config.input_rate > 0.0)) return 0.0;
  return 1000.0 * std::max(0.0, double(b->write_pos) - b->read_pos) / b->config.input_rate;
}

namespace {

// `count` frames (at most the ring's length) into the slots from the one of
// stream position `at` on, in order, found without a division each. The
// last frame with sound, or -1.
int64_t store_frames(AudioBridge* b, uint64_t at, const int16_t* frames, int32_t count) {
  const int ch = b->config.channels;
  uint64_t slot = at % uint64_t(b->ring_frames);
#if defined(__SSE2__)
  if (ch == 2) {
    // Up to the ring's end, then from its start.
    const uint64_t room = uint64_t(b->ring_frames) - slot;
    const int32_t head = int32_t(std::min<uint64_t>(room, uint64_t(count)));
    int64_t last = push_stereo(b->ring + slot * 2, frames, head);
    if (head < count) {
      const int64_t tail = push_stereo(b->ring, frames + 2 * size_t(head), count - head);
      if (tail >= 0) last = head + tail;
    }
    return last;
  }
#endif
  int64_t last = -1;
  for (int32_t n = 0; n < count; ++n, frames += ch) {
    float* to = b->ring + slot * ch;
    int32_t sound = 0;
    for (int c = 0; c < ch; ++c) {
      to[c] = float(frames[c]) * (1.0f / 32768.0f);
      sound |= frames[c];
    }
    if (sound != 0) last = n;
    if (++slot == uint64_t(b->ring_frames)) slot = 0;
  }
  return last;
}

// The push a frame at a time: each frame that finds the ring full drops
// the oldest first.
void push_dropping_each(AudioBridge* b, const int16_t* frames, int32_t count) {
  const int ch = b->config.channels;
  for (int32_t n = 0; n < count; ++n) {
    if (double(b->write_pos) - b->read_pos >= double(b->ring_frames - 1)) {
      b->read_pos += 1.0;
      ++b->overflow_drops;
    }
    float* slot = b->ring + (b->write_pos % uint64_t(b->ring_frames)) * ch;
    bool sound = false;
    for (int c = 0; c < ch; ++c) {
      slot[c] = float(frames[n * ch + c]) * (1.0f / 32768.0f);
      sound |= frames[n * ch + c] != 0;
    }
    ++b->write_pos;
    if (sound) b->silent_from = b->write_pos;
  }
}

// A push that fills the ring: the frames from the first that finds it full
// each drop the oldest. Until that frame the read position holds and the
// fill grows by one a frame; from it on, each frame moves both positions by
// one, so the fill (and its test) stays as it was while each add of 1.0 to
// the read position is exact. When the one add of all the drops is exact,
// each of those adds was (every partial sum fits the bits the whole does):
// then the frames are stored in a block (only the ring's length of the
// newest survive), with the positions, counters and slots of
// push_dropping_each. Else (the read position crosses a power of two with a
// bit to round away) the push goes frame by frame.
void push_overflowing(AudioBridge* b, const int16_t* frames, int32_t count) {
  const double limit = double(b->ring_frames - 1);
  const uint64_t w = b->write_pos;
  const double r = b->read_pos;
  const auto full_at = [&](int32_t n) { return double(w + uint64_t(n)) - r >= limit; };
  // The caller found the last frame to drop one; the first near its guess.
  const double guess = std::ceil(limit - (double(w) - r));
  int32_t first = guess <= 0.0 ? 0 : guess >= double(count - 1) ? count - 1 : int32_t(guess);
  while (first > 0 && full_at(first - 1)) --first;
  while (!full_at(first)) ++first;
  const double drops = double(count - first);
  const double moved = r + drops;
  // The add's rounding error (two-sum): 0 when it is exact, and then every
  // add of 1.0 before it was too.
  const double taken = moved - r;
  if ((r - (moved - taken)) + (drops - taken) != 0.0) {
    push_dropping_each(b, frames, count);
    return;
  }
  const int ch = b->config.channels;
  const int32_t kept = int32_t(std::min<int64_t>(count, b->ring_frames));
  const int32_t skipped = count - kept;
  int64_t last = store_frames(b, w + uint64_t(skipped), frames + size_t(skipped) * ch, kept);
  if (last >= 0) {
    last += skipped;
  } else {
    // Frames overwritten within the push still count for the silence mark.
    for (int32_t n = skipped - 1; n >= 0 && last < 0; --n)
      for (int c = 0; c < ch; ++c)
        if (frames[size_t(n) * ch + c] != 0) last = n;
  }
  if (last >= 0) b->silent_from = w + uint64_t(last) + 1;
  b->read_pos = moved;
  b->overflow_drops += uint64_t(count - first);
  b->write_pos = w + uint64_t(count);
}

}  // namespace

void audio_bridge_push(AudioBridge* b, const int16_t* frames, int32_t count) {
  if (!b || !b->ring || !frames || count <= 0) return;
  // The fill grows by one a frame, so when the block's last frame finds
  // room none of its frames drops one.
  if (double(b->write_pos + uint64_t(count) - 1) - b->read_pos < double(b->ring_frames - 1)) {
    const int64_t last = store_frames(b, b->write_pos, frames, count);
    if (last >= 0) b->silent_from = b->write_pos + uint64_t(last) + 1;
    b->write_pos += uint64_t(count);
  } else {
    push_overflowing(b, frames, count);
  }
  b->frames_pushed += uint64_t(count);
}

void audio_bridge_resample_frame(const AudioBridge* b, int64_t first, const float* row, float out[2]) {
  const int ch = b->config.channels;
  const int32_t taps = b->config.taps;
#if defined(__SSE2__)
  // Where the row lies in the kernel, if it is one of the kernel's.
  const uintptr_t offset = reinterpret_cast<uintptr_t>(row) - reinterpret_cast<uintptr_t>(b->kernel);
  const size_t row_at = offset / sizeof(float);
  if (ch == 2 && b->kernel_pairs && offset % sizeof(float) == 0 &&
      row_at + taps <= size_t(b->config.phases) * size_t(taps) && first >= 0 &&
      first % b->ring_frames + taps <= b->ring_frames) {
    // The taps lie in one run of the ring: two stereo frames a step, times
    // their coefficients each twice over. The low lanes take the first
    // frame's products, then the second's, so each channel is summed in tap
    // order, the same floats as the general loop below; the high lanes are
    // scratch.
    const float* frame = b->ring + (first % b->ring_frames) * 2;
    const float* pairs = b->kernel_pairs + 2 * row_at;
    __m128 acc = _mm_setzero_ps();
    for (int32_t k = 0; k < taps; k += 2) {
      const __m128 products = _mm_mul_ps(_mm_loadu_ps(frame + 2 * k), _mm_loadu_ps(pairs + 2 * k));
      acc = _mm_add_ps(acc, products);
      acc = _mm_add_ps(acc, _mm_movehl_ps(products, products));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, acc);
    out[0] = lanes[0];
    out[1] = lanes[1];
    return;
  }
#endif
  out[0] = out[1] = 0.0f;
  // Slot of each tap, found once per frame rather than by a division per tap.
  int64_t slot = first < 0 ? 0 : first % b->ring_frames;
  float acc[2] = {0.0f, 0.0f};
  for (int32_t k = 0; k < taps; ++k) {
    const int64_t pos = first + k;
    const float* frame = b->ring + (pos < 0 ? 0 : slot) * ch;
    for (int c = 0; c < ch; ++c) acc[c] += row[k] * frame[c];
    if (pos >= 0 && ++slot == b->ring_frames) slot = 0;
  }
  out[0] = acc[0];
  if (ch == 2) out[1] = acc[1];
}

void audio_bridge_resample_four(const AudioBridge* b, const int64_t first[4], const float* const rows[4],
                                float out[4][2]) {
#if defined(__SSE2__)
  if (b->config.channels == 2 && b->kernel_pairs) {
    const int32_t taps = b->config.taps;
    const float* frame[4];
    const float* pairs[4];
    __m128 acc[4];
    for (int n = 0; n < 4; ++n) {
      frame[n] = b->ring + (first[n] % b->ring_frames) * 2;
      pairs[n] = b->kernel_pairs + 2 * size_t(rows[n] - b->kernel);
      acc[n] = _mm_setzero_ps();
    }
    // Each frame's steps are audio_bridge_resample_frame's, in its order.
    for (int32_t k = 0; k < taps; k += 2) {
#pragma GCC unroll 4
      for (int n = 0; n < 4; ++n) {
        const __m128 products = _mm_mul_ps(_mm_loadu_ps(frame[n] + 2 * k), _mm_loadu_ps(pairs[n] + 2 * k));
        acc[n] = _mm_add_ps(acc[n], products);
        acc[n] = _mm_add_ps(acc[n], _mm_movehl_ps(products, products));
      }
    }
    for (int n = 0; n < 4; ++n) {
      alignas(16) float lanes[4];
      _mm_store_ps(lanes, acc[n]);
      out[n][0] = lanes[0];
      out[n][1] = lanes[1];
    }
    return;
  }
#endif
  for (int n = 0; n < 4; ++n) audio_bridge_resample_frame(b, first[n], rows[n], out[n]);
}

void audio_bridge_pull(AudioBridge* b, int16_t* out, int32_t count) {
  if (!b || !out || count <= 0) return;
  const int ch = b->config.channels;
  if (!b->kernel || !b->ring) {
    std::memset(out, 0, sizeof(int16_t) * size_t(count) * ch);
    return;
  }
  const AudioBridgeConfig& c = b->config;
  const int64_t w = static_cast<int64_t>(b->write_pos);

  // Controller: steer the fill level to the target through the read step.
  const double fill = 1000.0 * std::max(0.0, double(w) - b->read_pos) / c.input_rate;
  // The start waits for a cushion against a bursty producer and then plays
  // it from its beginning: skipping to the target fill would drop the
  // first sound the game made. The controller works the extra lag off.
  if (!b->started && fill >= b->start_fill_ms) b->started = 1;
  b->fill_ms = fill;
  const double err = (fill > c.target_ms - c.deadband_ms && fill < c.target_ms + c.deadband_ms)
                         ? 0.0
                         : (fill - c.target_ms) / c.target_ms;
  b->smoothed_error += 12.0 / (c.smoothing_ms + 12.0) * (err - b->smoothed_error);
  const double desired = std::clamp(c.gain * b->smoothed_error, -c.max_correction, c.max_correction);
  b->correction = move_toward(b->correction, desired, c.slew / 100.0 * 0.012);
  b->last_correction = b->correction;
  b->step = c.input_rate / c.output_rate * (1.0 + b->correction);

  const double fade_step = 1.0 / (0.003 * c.output_rate);
  const double crossfade = std::max(1.0, c.crossfade_ms * c.input_rate / 1000.0);
  const int64_t h = b->half_taps;
  const uint64_t max_run = static_cast<uint64_t>(std::max(0.0, c.max_stretch_ms * c.output_rate / 1000.0));

  for (int32_t n = 0; n < count; ++n) {
    if (ch == 2 && b->started && n + 4 <= count && b->read_pos >= double(h - 1)) {
      // Four frames at once where each is an ordinary summed one (the
      // branch below): their taps in pushed sound, in one run of the ring.
      int64_t first[4];
      const float* rows[4];
      double pos = b->read_pos;
      bool ordinary = true;
      for (int m = 0; m < 4 && ordinary; ++m, pos += b->step) {
        const int64_t i = static_cast<int64_t>(pos);
        first[m] = i - h + 1;
        ordinary = i + h < w && first[m] >= 0 && uint64_t(first[m]) < b->silent_from &&
                   first[m] % b->ring_frames + c.taps <= b->ring_frames;
        rows[m] = kernel_row(b, pos, i);
      }
      if (ordinary) {
        float frames[4][2];
        audio_bridge_resample_four(b, first, rows, frames);
        b->stretch_active = 0;
        b->stretch_run = 0;
        for (int m = 0; m < 4; ++m, ++n) {
          b->read_pos += b->step;
          b->fade = move_toward(b->fade, 1.0, fade_step);
          out[n * 2] = to_pcm(frames[m][0], b->fade);
          out[n * 2 + 1] = to_pcm(frames[m][1], b->fade);
        }
        b->last_frame[0] = frames[3][0];
        b->last_frame[1] = frames[3][1];
        --n;
        continue;
      }
    }
    // The read position never goes below half_taps - 1, so truncation is
    // its floor.
    const int64_t i =
        b->read_pos >= 0.0 ? static_cast<int64_t>(b->read_pos) : static_cast<int64_t>(std::floor(b->read_pos));
    float frame[2] = {b->last_frame[0], ch == 2 ? b->last_frame[1] : 0.0f};
    if (!b->started) {
      b->fade = move_toward(b->fade, 0.0, fade_step);
      // Before the start nothing has played: the held frame is silence.
      if (frame[0] == 0.0f && frame[1] == 0.0f) {
        for (int k = 0; k < ch; ++k) out[n * ch + k] = 0;
        continue;
      }
    } else if (i + h < w && i >= h - 1) {
      b->stretch_active = 0;
      b->stretch_run = 0;
      const int64_t first = i - h + 1;
      if (first >= 0 && uint64_t(first) >= b->silent_from) {
        n += silent_run(b, out + size_t(n) * ch, count - n, w, fade_step) - 1;
        continue;
      }
      audio_bridge_resample_frame(b, first, kernel_row(b, b->read_pos, i), frame);
      b->read_pos += b->step;
      b->fade = move_toward(b->fade, 1.0, fade_step);
      b->last_frame[0] = frame[0];
      b->last_frame[1] = frame[1];
    } else {
      const bool hold = !c.stretch_enabled || (c.max_stretch_ms > 0.0 && b->stretch_run >= max_run) || w <= 2 * h + 4;
      if (hold) {
        if (i + h >= w) ++b->underruns;
        b->fade = move_toward(b->fade, 0.0, fade_step);
      } else {
        stretch_frame(b, w, crossfade, frame);
        b->fade = move_toward(b->fade, 1.0, fade_step);
        b->last_frame[0] = frame[0];
        b->last_frame[1] = frame[1];
      }
    }
    for (int k = 0; k < ch; ++k) out[n * ch + k] = to_pcm(frame[k], b->fade);
  }
  b->frames_pulled += uint64_t(count);
}

void audio_bridge_stats(const AudioBridge* b, AudioBridgeStats* out) {
  if (!b || !out) return;
  *out = {b->frames_pushed,  b->frames_pulled,  b->underruns, b->overflow_drops,
          b->stretch_frames, b->stretch_events, b->fill_ms,   b->last_correction};
}
