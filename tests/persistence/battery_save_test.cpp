// The battery save writer and its cadence: when a file is written, the
// backup before a shrinking write, and the 60-frame / 600-frame schedule.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

#include "machine/bus.h"
#include "persistence/battery_save.h"
#include "persistence/save_scheduler.h"
#include "tests/support/picture.h"

namespace {

namespace fs = std::filesystem;

class BatterySave : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(testsupport::test_output_dir()) / "battery" /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    testsupport::remove_tree(dir);
    fs::create_directories(dir);
    config.save_path = (dir / "saves" / "game.sav").string();
    config.quiet = true;
    config.machine = bus.get();
    bus->save.configure_sram(32768);
  }
  void guest_write(uint32_t offset, uint8_t value) { bus->save.sram_write(offset, value); }

  fs::path dir;
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  BatterySaveContext config;
  std::string error;
};

TEST_F(BatterySave, WritesOnlyWhatChanged) {
  EXPECT_EQ(write_battery_save(*bus, config.save_path, config.quiet, error), BatterySaveResult::Idle);
  EXPECT_FALSE(fs::exists(config.save_path));

  guest_write(5, 0x42);
  ASSERT_TRUE(bus->save.dirty);
  ASSERT_EQ(write_battery_save(*bus, config.save_path, config.quiet, error), BatterySaveResult::Flushed) << error;
  EXPECT_FALSE(bus->save.dirty);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(read_whole_file(config.save_path, bytes, error));
  ASSERT_EQ(bytes.size(), 32768u);
  EXPECT_EQ(bytes[5], 0x42);
  EXPECT_FALSE(fs::exists(config.save_path + ".tmp"));
  EXPECT_EQ(write_battery_save(*bus, config.save_path, config.quiet, error), BatterySaveResult::Idle);

  config.save_path.clear();
  guest_write(6, 1);
  EXPECT_EQ(write_battery_save(*bus, config.save_path, config.quiet, error), BatterySaveResult::Idle);
}

TEST_F(BatterySave, ShrinkingWriteKeepsOneBackupOfTheLongerFile) {
  fs::create_directories(fs::path(config.save_path).parent_path());
  std::ofstream(config.save_path, std::ios::binary) << std::string(65536, 'a');
  guest_write(0, 1);
  ASSERT_EQ(write_battery_save(*bus, config.save_path, config.quiet, error), BatterySaveResult::Flushed);
  const std::string backup = config.save_path + ".prev-size.bak";
  ASSERT_TRUE(fs::exists(backup));
  EXPECT_EQ(fs::file_size(backup), 65536u);
  EXPECT_EQ(fs::file_size(config.save_path), 32768u);

  // A later shrinking write leaves the first backup alone.
  std::ofstream(config.save_path, std::ios::binary) << std::string(40000, 'b');
  guest_write(0, 2);
  ASSERT_EQ(write_battery_save(*bus, config.save_path, config.quiet, error), BatterySaveResult::Flushed);
  EXPECT_EQ(fs::file_size(backup), 65536u);
}

TEST_F(BatterySave, FailuresKeepTheDirtyFlag) {
  std::ofstream(dir / "file") << "x";
  config.save_path = (dir / "file" / "game.sav").string();
  guest_write(0, 1);
  EXPECT_EQ(write_battery_save(*bus, config.save_path, config.quiet, error), BatterySaveResult::Failed);
  EXPECT_NE(error.find("could not create save directory"), std::string::npos) << error;
  EXPECT_TRUE(bus->save.dirty);
}

TEST_F(BatterySave, ReadWholeFile) {
  std::vector<uint8_t> bytes{1, 2, 3};
  EXPECT_FALSE(read_whole_file((dir / "missing").string(), bytes, error));
  EXPECT_EQ(error, "could not open " + (dir / "missing").string() + ": No such file or directory");
  std::ofstream(dir / "empty");
  ASSERT_TRUE(read_whole_file((dir / "empty").string(), bytes, error));
  EXPECT_TRUE(bytes.empty());
}

TEST_F(BatterySave, TargetsThatAreNoPlainWritableFileAreRefused) {
  fs::create_directories(config.save_path);  // the save path is a folder
  guest_write(0, 1);
  EXPECT_EQ(write_battery_save(*bus, config.save_path, config.quiet, error), BatterySaveResult::Failed);
  EXPECT_NE(error.find(config.save_path + ": it is a folder, not a regular file"), std::string::npos) << error;
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(read_whole_file(config.save_path, bytes, error));
  EXPECT_EQ(error, "could not read " + config.save_path + ": it is a folder, not a regular file");

  fs::remove(config.save_path);
  std::ofstream(config.save_path, std::ios::binary) << std::string(32768, 'r');
  fs::permissions(config.save_path, fs::perms(0444));
  EXPECT_EQ(write_battery_save(*bus, config.save_path, config.quiet, error), BatterySaveResult::Failed);
  EXPECT_NE(error.find(config.save_path + ": the file is read-only"), std::string::npos) << error;
  EXPECT_EQ(fs::status(config.save_path).permissions(), fs::perms(0444));
  EXPECT_TRUE(bus->save.dirty);

  // Writable again: the next flush goes through and keeps the owner's mode.
  fs::permissions(config.save_path, fs::perms(0600));
  EXPECT_EQ(write_battery_save(*bus, config.save_path, config.quiet, error), BatterySaveResult::Flushed) << error;
  EXPECT_EQ(fs::status(config.save_path).permissions(), fs::perms(0600));
}

TEST_F(BatterySave, AFullDiskKeepsTheOldSaveAndNamesTheReason) {
  fs::create_directories(fs::path(config.save_path).parent_path());
  std::ofstream(config.save_path, std::ios::binary) << std::string(32768, 'o');
  guest_write(0, 1);
  // A file size cap stands in for a full disk: writes past it fail (EFBIG).
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_signal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit capped = saved;
  capped.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
  const BatterySaveResult result = write_battery_save(*bus, config.save_path, config.quiet, error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_signal);

  EXPECT_EQ(result, BatterySaveResult::Failed);
  EXPECT_NE(error.find("cannot write " + config.save_path + ": "), std::string::npos) << error;
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  EXPECT_TRUE(bus->save.dirty);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(read_whole_file(config.save_path, bytes, error));
  EXPECT_EQ(bytes, std::vector<uint8_t>(32768, 'o'));
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(config.save_path).parent_path()), fs::directory_iterator{}),
            1);  // no temporary left behind
}

TEST_F(BatterySave, LinkedSaveStaysLinkedAndLeftoverTemporaryIsNotFollowed) {
  const fs::path real = dir / "cloud" / "game.sav";
  fs::create_directories(real.parent_path());
  fs::create_directories(fs::path(config.save_path).parent_path());
  std::ofstream(real, std::ios::binary) << std::string(32768, 'o');
  fs::create_symlink(real, config.save_path);
  std::ofstream(dir / "victim") << "keep";
  fs::create_symlink(dir / "victim", config.save_path + ".tmp");
  guest_write(3, 0x33);
  ASSERT_EQ(write_battery_save(*bus, config.save_path, config.quiet, error), BatterySaveResult::Flushed) << error;
  EXPECT_TRUE(fs::is_symlink(config.save_path));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(read_whole_file(real.string(), bytes, error));
  EXPECT_EQ(bytes[3], 0x33);
  std::ifstream victim(dir / "victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");
}

TEST_F(BatterySave, SchedulerFlushesAfterQuietFramesOrEveryTenSecondsOfWrites) {
  BatterySaveContext& context = config;
  SaveScheduler scheduler;
  scheduler.battery = &context;
  std::vector<uint64_t> flushes;
  auto frame = [&](uint64_t f) {
    if (save_scheduler_frame(scheduler, f) == BatterySaveResult::Flushed) flushes.push_back(f);
  };
  // The game writes every frame from frame 1 to 1300, then stops.
  for (uint64_t f = 1; f <= 1300; ++f) {
    guest_write(uint32_t(f % 100), uint8_t(f));
    frame(f);
  }
  for (uint64_t f = 1301; f <= 1500; ++f) frame(f);
  EXPECT_EQ(flushes, (std::vector<uint64_t>{601, 1201, 1360}));
  EXPECT_FALSE(bus->save.dirty);
}

}  // namespace
