// The few rules every accessor applies to the values it stores: clamps,
// membership of a fixed list, and the step to the next entry of a cycle.
#pragma once

namespace launcher_values {

inline int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A value that is not a number is taken as the lower bound.
inline float clamp(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

template <int N>
bool is_in(const int (&list)[N], int value) {
  for (int v : list)
    if (v == value) return true;
  return false;
}

// The value after `value` in a fixed cycle; a value outside it gives `other`.
template <int N>
int next_in(const int (&cycle)[N], int value, int other) {
  for (int i = 0; i < N; ++i)
    if (cycle[i] == value) return cycle[(i + 1) % N];
  return other;
}

}  // namespace launcher_values
