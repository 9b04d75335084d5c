#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files.h"

namespace {

struct FlagCase {
  const char* value;  // nullptr: unset
  bool on;
};

TEST(EnvSwitch, OnWhenSetNonEmptyAndNotStartingWithZero) {
  const FlagCase cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"0x1", false},
                            {"1", true},      {"yes", true}, {"true", true}, {" 0", true}};
  for (const auto& c : cases) {
    if (c.value) setenv("VELMORANT_TEST_FLAG", c.value, 1); else unsetenv("VELMORANT_TEST_FLAG");
    EXPECT_EQ(platform::env_flag("VELMORANT_TEST_FLAG"), c.on) << (c.value ? c.value : "(unset)");
  }
  unsetenv("VELMORANT_TEST_FLAG");
}

struct NumberCase {
  const char* value;
  int64_t expected;
};

TEST(EnvSwitch, NumbersFallBackWhenOutOfRangeOrMalformed) {
  const NumberCase cases[] = {{nullptr, 7}, {"12", 12}, {"0x10", 16}, {"-3", -3}, {"101", 7},
                              {"-11", 7},   {"abc", 7}, {"5x", 7},    {"", 7},    {" 9 ", 9}};
  for (const auto& c : cases) {
    if (c.value) setenv("VELMORANT_TEST_NUM", c.value, 1); else unsetenv("VELMORANT_TEST_NUM");
    EXPECT_EQ(platform::env_int("VELMORANT_TEST_NUM", 7, -10, 100), c.expected)
        << (c.value ? c.value : "(unset)");
  }
  setenv("VELMORANT_TEST_NUM", "-1", 1);
  EXPECT_EQ(platform::env_u64("VELMORANT_TEST_NUM", 4, 0, 10), 4u);
  unsetenv("VELMORANT_TEST_NUM");
}

TEST(Files, AtomicWriteReplacesTargetAndLeavesNoTemporary) {
  std::string dir = testing::TempDir();
  std::string target = dir + "/atomic_target.bin";
  std::string error;
  ASSERT_TRUE(platform::write_file_atomic(target, "old", 3, error)) << error;
  ASSERT_TRUE(platform::write_file_atomic(target, "newer", 5, error)) << error;
  std::vector<uint8_t> back;
  ASSERT_TRUE(platform::read_file(target, back, error)) << error;
  EXPECT_EQ(std::string(back.begin(), back.end()), "newer");
  EXPECT_FALSE(platform::file_exists(target + ".tmp"));
  EXPECT_FALSE(platform::write_file_atomic(dir + "/no/such/folder/x", "a", 1, error));
  EXPECT_FALSE(error.empty());
}

TEST(Files, ExecutableDirIsAbsolute) {
  std::string dir = platform::executable_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir[0], '/');
}

TEST(Clock, MonotonicNeverGoesBackAndLocalTimeIsSane) {
  uint64_t a = platform::monotonic_ns();
  platform::sleep_ns(1000000);
  uint64_t b = platform::monotonic_ns();
  EXPECT_GE(b - a, 1000000u);
  platform::LocalTime t = platform::local_time_of(0);
  EXPECT_GE(t.year, 1969);
  EXPECT_LE(t.year, 1970);
}

}  // namespace
