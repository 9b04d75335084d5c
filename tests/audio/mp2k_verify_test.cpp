// Shadow verification over scripted one-second streams.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/mp2k_verify.h"

constexpr double kPi = 3.14159265358979323846;

namespace {

constexpr int kWindow = 65536;

Mp2kVerifyState fresh() {
  Mp2kVerifyState v{};
  mp2k_verify_reset(v);
  return v;
}

// One second of a tone whose loudness swells and fades; the shadow is the
// same music at `ratio` times the level, or unrelated when `related` is off.
// Returns the last non-zero verdict of the window (0 when none).
int feed_second(Mp2kVerifyState& v, double ratio, bool related = true, double level = 0.2) {
  static uint64_t clock = 0;
  int verdict = 0;
  for (int i = 0; i < kWindow; ++i, ++clock) {
    const double n = double(clock);
    const double env = level * (0.55 + 0.45 * std::sin(n * 2 * kPi / 9000.0));
    const double canon = env * std::sin(n * 0.07);
    const double other_env = level * (0.55 + 0.45 * std::sin(n * 2 * kPi / 5100.0 + 1.3));
    const double shadow = related ? ratio * canon : ratio * other_env * std::sin(n * 0.05);
    const int r = mp2k_verify_step(v, float(canon), float(-canon), float(shadow), float(-shadow));
    if (r != 0) verdict = r;
  }
  return verdict;
}

}  // namespace

TEST(Mp2kVerify, SilenceGivesNoJudgement) {
  Mp2kVerifyState v = fresh();
  EXPECT_EQ(feed_second(v, 1.0, true, 0.0), 0);
  EXPECT_EQ(v.live, 0);
  EXPECT_EQ(v.good_windows, 0);
  EXPECT_EQ(v.calibration_count, 0);
  EXPECT_EQ(v.lists[0].size(), 0u);
}

TEST(Mp2kVerify, FirstGoodSecondGoesLive) {
  Mp2kVerifyState v = fresh();
  EXPECT_EQ(feed_second(v, 1.0), 1);
  EXPECT_EQ(v.live, 1);
  EXPECT_GT(v.last_correlation, 0.95f);
  EXPECT_NEAR(v.last_ratio, 1.0f, 0.01f);
}

TEST(Mp2kVerify, CalibrationFromThreeConsistentRatios) {
  Mp2kVerifyState v = fresh();
  for (double q : {2.0, 2.1, 1.9}) EXPECT_EQ(feed_second(v, q), 0) << q;
  EXPECT_EQ(v.calibrated, 1);
  EXPECT_NEAR(v.gain, 0.5f, 0.01f);
  EXPECT_EQ(v.live, 0);
  EXPECT_EQ(v.good_windows, 0);

  // 2.0, 3.0, 2.0 are not consistent; after six samples the plain rule
  // applies: good at 1.4, bad at 1.7.
  Mp2kVerifyState w = fresh();
  for (double q : {2.0, 3.0, 2.0, 3.0, 2.0, 3.0}) EXPECT_EQ(feed_second(w, q), 0) << q;
  EXPECT_EQ(w.calibrated, 0);
  EXPECT_EQ(w.calibration_count, 6);
  EXPECT_EQ(feed_second(w, 1.7), 2);
  EXPECT_EQ(w.live, 0);
  EXPECT_EQ(feed_second(w, 1.4), 1);
  EXPECT_EQ(w.live, 1);
}

TEST(Mp2kVerify, RevertsAfterThreeBadWindowsAndRecovers) {
  Mp2kVerifyState v = fresh();
  ASSERT_EQ(feed_second(v, 1.0), 1);
  ASSERT_EQ(v.live, 1);
  // bad, good, bad, bad: the count ends at 2 and nothing reverts.
  EXPECT_EQ(feed_second(v, 1.0, false), 2);
  EXPECT_EQ(feed_second(v, 1.0), 1);
  EXPECT_EQ(feed_second(v, 1.0, false), 2);
  EXPECT_EQ(feed_second(v, 1.0, false), 2);
  EXPECT_EQ(v.bad_windows, 2);
  EXPECT_EQ(v.live, 1);
  // A third bad one in a row reverts with the reason.
  EXPECT_EQ(feed_second(v, 1.0, false), 2);
  EXPECT_EQ(v.live, 0);
  EXPECT_EQ(v.reverts, 1u);
  EXPECT_EQ(v.required_good, 2);
  EXPECT_EQ(v.degrade_reason.rfind("shadow/canon correlation ", 0), 0u);
  EXPECT_NE(v.degrade_reason.find("(driver variant or unsupported feature)"), std::string::npos);
  // Going live again now takes two good seconds in a row.
  EXPECT_EQ(feed_second(v, 1.0), 1);
  EXPECT_EQ(v.live, 0);
  EXPECT_EQ(feed_second(v, 1.0), 1);
  EXPECT_EQ(v.live, 1);
}

TEST(Mp2kVerify, FlatCanonCorrelatesFully) {
  Mp2kVerifyState v = fresh();
  // A canon of constant loudness (a square wave) against an unrelated,
  // swelling shadow. The first second lets the level followers settle.
  for (int second = 0; second < 2; ++second) {
    for (int i = 0; i < kWindow; ++i) {
      const float canon = (i / 40) % 2 ? 0.2f : -0.2f;
      const float shadow = float(0.3 * std::sin(i * 2 * kPi / 7000.0) * std::sin(i * 0.05));
      mp2k_verify_step(v, canon, canon, shadow, shadow);
    }
  }
  EXPECT_FLOAT_EQ(v.last_correlation, 1.0f);
}
