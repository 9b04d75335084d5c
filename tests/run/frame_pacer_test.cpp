#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "run/frame_pacer.h"
#include "tests/support/picture.h"

namespace velmorant {
namespace {

// A clock that moves only when the pacer sleeps or yields.
struct FakeClock {
  int64_t now = 1000000000;
  int64_t oversleep = 0;  // how late each sleep wakes
  int sleeps = 0;

  PacerClock clock() {
    return PacerClock{
        [](void* c) { return static_cast<FakeClock*>(c)->now; },
        [](void* c, int64_t deadline) {
          auto* self = static_cast<FakeClock*>(c);
          ++self->sleeps;
          if (deadline > self->now) self->now = deadline + self->oversleep;
        },
        [](void* c) { static_cast<FakeClock*>(c)->now += 1000; },
        this,
    };
  }
};

constexpr int64_t kPeriod = 16742706;

TEST(FramePacer, PeriodFollowsTheRate) {
  FakeClock fake;
  EXPECT_EQ(FramePacer(kHandheldFrameRate, fake.clock()).period_ns, kPeriod);
  EXPECT_EQ(FramePacer(0, fake.clock()).period_ns, kPeriod);
  EXPECT_EQ(FramePacer(-1, fake.clock()).period_ns, kPeriod);
  EXPECT_EQ(FramePacer(50, fake.clock()).period_ns, 20000000);
}

TEST(FramePacer, SteadyWaitSleepsToTheDeadlineAndAdvancesOnePeriod) {
  FakeClock fake;
  FramePacer pacer(kHandheldFrameRate, fake.clock());
  int64_t deadline = pacer.next_deadline_ns;
  pacer.wait(1);
  EXPECT_EQ(fake.now, deadline);
  EXPECT_EQ(pacer.next_deadline_ns, deadline + kPeriod);
  EXPECT_EQ(fake.sleeps, 1);
}

TEST(FramePacer, CatchUpIsBoundedToFifteenPeriods) {
  FakeClock fake;
  FramePacer pacer(kHandheldFrameRate, fake.clock());
  int64_t start = pacer.next_deadline_ns;
  fake.now = start + 15 * kPeriod;  // behind, but within what catch-up covers
  pacer.wait(20);
  EXPECT_EQ(pacer.next_deadline_ns, start + 16 * kPeriod);
}

TEST(FramePacer, FarBehindResynchronisesWithoutWaiting) {
  FakeClock fake;
  FramePacer pacer(kHandheldFrameRate, fake.clock());
  fake.now = pacer.next_deadline_ns + 2 * kPeriod;
  pacer.wait(1);
  EXPECT_EQ(fake.sleeps, 0);
  EXPECT_EQ(pacer.next_deadline_ns, fake.now + kPeriod);
}

TEST(FramePacer, LateWakeUpKeepsTheDeadlinesUnlessAPeriodLate) {
  struct Case {
    int64_t late;
    bool restarts;
  } cases[] = {{2000000, false}, {kPeriod / 2, false}, {kPeriod + 1000000, true}};
  for (const auto& c : cases) {
    FakeClock fake;
    fake.oversleep = c.late;
    FramePacer pacer(kHandheldFrameRate, fake.clock());
    int64_t deadline = pacer.next_deadline_ns;
    pacer.wait(1);
    EXPECT_EQ(pacer.next_deadline_ns, c.restarts ? fake.now + kPeriod : deadline + kPeriod) << c.late;
  }
}

// A loaded machine wakes the pacer late now and then: the frames after a
// late one are shorter, and a minute of frames takes a minute.
TEST(FramePacer, LateWakeUpsAreCaughtUpOverTheLongRun) {
  FakeClock fake;
  FramePacer pacer(kHandheldFrameRate, fake.clock());
  const int64_t start = fake.now;
  constexpr int kFrames = 3600;
  for (int i = 0; i < kFrames; ++i) {
    fake.oversleep = (i % 3 == 0) ? 2500000 : (i % 7 == 0) ? 6000000 : 0;
    pacer.wait(1);
  }
  const int64_t elapsed = fake.now - start;
  EXPECT_LT(std::llabs(elapsed - int64_t(kFrames) * kPeriod), kPeriod) << elapsed;
}

TEST(FramePacer, UnpacedNeverSleepsAndTracksTheClock) {
  FakeClock fake;
  FramePacer pacer(kHandheldFrameRate, fake.clock());
  pacer.unpaced = true;
  pacer.wait(1);
  EXPECT_EQ(fake.sleeps, 0);
  EXPECT_EQ(pacer.next_deadline_ns, fake.now);
  fake.now += 5;
  pacer.reset();
  EXPECT_EQ(pacer.next_deadline_ns, fake.now + kPeriod);
}

TEST(FileUtilities, ReadFileBytesAndSuspendMarker) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(testing::TempDir()) / "pacer_files";
  testsupport::remove_tree(dir);
  fs::create_directories(dir);
  std::string error;
  std::ofstream(dir / "empty.bin").close();
  EXPECT_TRUE(read_file_bytes((dir / "empty.bin").string(), &error).empty());
  EXPECT_EQ(error, "");
  std::ofstream(dir / "three.bin", std::ios::binary) << "abc";
  EXPECT_EQ(read_file_bytes((dir / "three.bin").string(), &error).size(), 3u);
  EXPECT_TRUE(read_file_bytes((dir / "none.bin").string(), &error).empty());
  EXPECT_EQ(error, "open failed: " + (dir / "none.bin").string());
  EXPECT_EQ(concat_message("a: ", "b"), "a: b");

  std::string marker = (dir / "suspend.pending").string();
  std::string save = (dir / "game.sav").string();
  std::ofstream(marker) << "123\nmissing\n";
  EXPECT_TRUE(suspend_marker_matches(marker, save));
  std::ofstream(save, std::ios::binary) << "abc";
  EXPECT_FALSE(suspend_marker_matches(marker, save));
  std::ofstream(marker) << "123\na9993e364706816aba3e25717850c26c9cd0d89d\n";  // SHA-1 of "abc"
  EXPECT_TRUE(suspend_marker_matches(marker, save));
  std::ofstream(marker) << "x\nmissing\n";
  EXPECT_FALSE(suspend_marker_matches(marker, save));
  EXPECT_FALSE(suspend_marker_matches((dir / "absent").string(), save));
  testsupport::remove_tree(dir);
}

}  // namespace
}  // namespace velmorant
