#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/shell/jobs.h"
#include "launcher/shell/readiness.h"
#include "launcher_model_support.h"

namespace {

using launcher_test::make_model;

// A host whose job operations run on the worker thread and wait until the
// test releases them, so that the test sees the job while it runs.
struct FakeHost {
  std::mutex lock;
  std::condition_variable cv;
  int gate = 0;  // how many progress steps the host may pass
  std::vector<std::pair<float, std::string>> steps;
  std::thread::id worker;
  std::string result = "prepared.bin";
  std::string message;
  int answer = 1;
  int calls = 0;

  void reset() {
    std::lock_guard<std::mutex> g(lock);
    gate = 0;
    steps = {{0.5f, "Halfway"}};
    result = "prepared.bin";
    message.clear();
    answer = 1;
    calls = 0;
  }
  void release() { open_gate(1000); }
  void advance() { open_gate(1); }
  void open_gate(int n) {
    {
      std::lock_guard<std::mutex> g(lock);
      gate += n;
    }
    cv.notify_all();
  }
  int run(char* result_out, int result_capacity, char* message_out, int message_capacity, LauncherProgressFn progress,
          void* context) {
    std::unique_lock<std::mutex> g(lock);
    worker = std::this_thread::get_id();
    ++calls;
    const auto plan = steps;
    for (size_t i = 0; i < plan.size(); ++i) {
      g.unlock();
      if (progress) progress(context, plan[i].first, plan[i].second.c_str());
      g.lock();
      cv.wait(g, [this, i] { return gate > int(i); });
    }
    snprintf(result_out, size_t(result_capacity), "%s", result.c_str());
    snprintf(message_out, size_t(message_capacity), "%s", message.c_str());
    return answer;
  }
};

FakeHost g_host;

int fake_prepare(const char*, char* r, int rc, char* m, int mc, LauncherProgressFn p, void* c) {
  return g_host.run(r, rc, m, mc, p, c);
}
int fake_rebuild(const char*, char* r, int rc, char* m, int mc, LauncherProgressFn p, void* c) {
  std::string built;
  {
    std::lock_guard<std::mutex> g(g_host.lock);
    built = "game.exe";
  }
  snprintf(r, size_t(rc), "%s", built.c_str());
  if (p) p(c, 1.0f, "Linking");
  snprintf(m, size_t(mc), "%s", "");
  return 1;
}
int fake_bios_prepare(const char*, char* m, int mc, LauncherProgressFn p, void* c) {
  char result[8];
  return g_host.run(result, 8, m, mc, p, c);
}
int fake_toolchain(int, const char*, char* m, int mc, LauncherProgressFn p, void* c) {
  char result[8];
  return g_host.run(result, 8, m, mc, p, c);
}
int fake_import(void*, const char*, const char*, const char*, const char*, const char*, LauncherModImportProgressFn p,
                void* c, char* m, int mc) {
  char result[8];
  return g_host.run(result, 8, m, mc, p, c);
}

class JobsTest : public launcher_test::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    g_host.reset();
    d_ = LauncherHostDescriptor{};
    d_.platform_label = "PLAYSTATION";
    d_.has_disc_services = 1;
    d_.disc_prepare_progress_fn = fake_prepare;
  }
  void TearDown() override {
    g_host.release();
    launcher_jobs_wait(5000);
    ScratchFolderTest::TearDown();
  }
  // Polls once per "frame" until the job has been taken or the time is up.
  static bool poll_until_idle(LauncherModel* m) {
    for (int i = 0; i < 5000 && m->job_busy; ++i) {
      lm_poll_job(m);
      if (m->job_busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !m->job_busy;
  }
  static bool poll_until_status(LauncherModel* m, const char* status) {
    for (int i = 0; i < 5000; ++i) {
      lm_poll_job(m);
      if (strcmp(m->job_status, status) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  LauncherHostDescriptor d_{};
};

TEST_F(JobsTest, HostWithoutJobCallbacksStartsNothing) {
  LauncherHostDescriptor d = launcher_test::gba_descriptor();
  TovrekLauncherCModProvider mods{};
  d.mod_provider = &mods;
  const std::string game = write("game.gba", "rom");
  auto m = make_model(&d, nullptr, game.c_str());
  lm_start_disc_prepare_job(m.get(), game.c_str());
  lm_start_rebuild_job(m.get());
  lm_start_fmv_optimize_job(m.get());
  lm_start_fmv_timing_job(m.get());
  lm_start_bios_prepare_job(m.get());
  lm_start_resource_import(m.get(), "pkg", "feat", "res", "file.bin");
  lm_start_toolchain_job(m.get());
  EXPECT_FALSE(m->job_busy);
  EXPECT_STREQ(m->mod_message, "");
  EXPECT_STREQ(m->job_message, "");
  EXPECT_TRUE(m->toolchain_ready);
  EXPECT_TRUE(lm_toolchain_step_done(m.get()));
}

TEST_F(JobsTest, DiscPrepareRunsOnAWorkerAndReportsProgress) {
  const std::string disc = write("disc.cue", "FILE");
  auto m = make_model(&d_);
  lm_start_disc_prepare_job(m.get(), disc.c_str());
  ASSERT_TRUE(m->job_busy);
  EXPECT_STREQ(m->game_path, disc.c_str());  // the path became the content first
  EXPECT_STREQ(m->job_status, "Preparing disc image\xE2\x80\xA6");
  ASSERT_TRUE(poll_until_status(m.get(), "Halfway"));
  EXPECT_FLOAT_EQ(m->job_fraction, 0.5f);
  EXPECT_TRUE(m->job_busy);
  EXPECT_FALSE(lm_toolchain_step_done(m.get()) && m->offers_toolchain);
  lm_start_disc_prepare_job(m.get(), disc.c_str());  // refused while busy
  g_host.release();
  ASSERT_TRUE(poll_until_idle(m.get()));
  EXPECT_NE(g_host.worker, std::this_thread::get_id());
  EXPECT_EQ(g_host.calls, 1);
  EXPECT_STREQ(m->game_path, "prepared.bin");
  EXPECT_STREQ(m->job_status, "Disc ready.");
  EXPECT_TRUE(m->content_prepared);
  EXPECT_FLOAT_EQ(m->job_fraction, -1.0f);
}

TEST_F(JobsTest, EmptyResultIsAFailureAndRestoresTheBios) {
  g_host.result = "";
  auto m = make_model(&d_);
  strcpy(m->settings.bios_path, "new.bin");
  strcpy(m->bios_backup_path, "old.bin");
  m->bios_backup_valid = true;
  m->reopen_setup_after_job = true;
  g_host.release();
  lm_start_disc_prepare_job(m.get(), "disc.cue");
  ASSERT_TRUE(poll_until_idle(m.get()));
  EXPECT_STREQ(m->job_message, "Disc prepare failed.");
  EXPECT_STREQ(m->settings.bios_path, "old.bin");
  EXPECT_FALSE(m->bios_backup_valid);
  EXPECT_TRUE(m->setup_open);
  EXPECT_EQ(m->setup_step, 1);

  g_host.reset();
  g_host.answer = 0;
  g_host.message = std::string(300, 'e');
  g_host.release();
  lm_start_disc_prepare_job(m.get(), "disc2.cue");
  ASSERT_TRUE(poll_until_idle(m.get()));
  EXPECT_EQ(strlen(m->job_message), 255u);
}

TEST_F(JobsTest, PrepareChainsIntoARebuildAndRelaunch) {
  d_.rebuild_fn = fake_rebuild;
  d_.rebuild_after_disc_prepare = 1;
  d_.relaunch_after_build = 1;
  auto m = make_model(&d_);
  lm_start_disc_prepare_job(m.get(), "disc.cue");
  g_host.release();
  ASSERT_TRUE(poll_until_status(m.get(), "Building game\xE2\x80\xA6") || !m->job_busy);
  ASSERT_TRUE(poll_until_idle(m.get()));
  EXPECT_STREQ(m->built_binary_path, "game.exe");
  EXPECT_STREQ(m->job_status, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
  EXPECT_EQ(m->exit_action, kExitRelaunch);
  EXPECT_TRUE(m->content_prepared);
}

TEST_F(JobsTest, ProgressWithoutValuesChangesNothingAndLongTextIsCut) {
  g_host.steps = {{0.5f, "Halfway"}, {-1.0f, ""}, {0.7f, std::string(300, 'p')}};
  auto m = make_model(&d_);
  lm_start_disc_prepare_job(m.get(), "disc.cue");
  ASSERT_TRUE(poll_until_status(m.get(), "Halfway"));
  EXPECT_FLOAT_EQ(m->job_fraction, 0.5f);

  g_host.advance();  // the host reports a negative fraction and no text
  for (int i = 0; i < 5000 && !launcher_job_snapshot().progress_updated; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  lm_poll_job(m.get());
  EXPECT_FLOAT_EQ(m->job_fraction, 0.5f);
  EXPECT_STREQ(m->job_status, "Halfway");
  EXPECT_EQ(launcher_job_snapshot().progress_updated, 0);

  g_host.advance();
  ASSERT_TRUE(poll_until_status(m.get(), std::string(255, 'p').c_str()));
  EXPECT_FLOAT_EQ(m->job_fraction, 0.7f);
  job_progress(nullptr, 0.9f, "ignored");  // a null job is ignored
  g_host.release();
  ASSERT_TRUE(poll_until_idle(m.get()));
}

TEST_F(JobsTest, DeferredImportWaitsForItsStartAndReportsOnTheModPage) {
  TovrekLauncherCModProvider mods{};
  mods.import_resource_fn = fake_import;
  LauncherHostDescriptor d = launcher_test::gba_descriptor();
  d.mod_provider = &mods;
  auto m = make_model(&d);
  lm_start_resource_import(m.get(), "pkg", "feat", "res", "source.bin");
  EXPECT_STREQ(m->mod_message, "Select your game image before importing content.");
  EXPECT_FALSE(m->job_busy);

  strcpy(m->game_path, "game.gba");
  lm_start_resource_import(m.get(), "pkg", std::string(96, 'f').c_str(), "res", "source.bin");
  EXPECT_STREQ(m->mod_message, "The selected resource path is too long or invalid.");
  lm_start_resource_import(m.get(), "pkg", "feat", "res", "source.bin");
  ASSERT_TRUE(m->job_busy);
  EXPECT_STREQ(m->job_title, "Importing game content");
  for (int i = 0; i < 51; ++i) lm_poll_job(m.get());
  EXPECT_TRUE(m->job_busy);          // armed but never started
  EXPECT_LT(m->job_spinner, 0.05f);  // 51 steps of 0.02 wrapped past 1
  EXPECT_EQ(g_host.calls, 0);

  lm_start_deferred_job(m.get());
  g_host.release();
  ASSERT_TRUE(poll_until_idle(m.get()));
  EXPECT_EQ(g_host.calls, 1);
  EXPECT_STREQ(m->mod_message, "Content imported. Changes apply on PLAY.");
  EXPECT_STREQ(m->job_title, "");
}

TEST_F(JobsTest, BiosPrepareCommitsTheSwitchAndToolchainInstalls) {
  d_.bios_prepare_fn = fake_bios_prepare;
  d_.bios_ready_text = "Your BIOS is ready.";
  d_.offers_toolchain = 1;
  d_.toolchain_ensure_fn = fake_toolchain;
  auto m = make_model(&d_);
  strcpy(m->settings.bios_path, "retail.bin");
  strcpy(m->bios_backup_path, "old.bin");
  m->bios_backup_valid = true;
  g_host.release();
  lm_start_bios_prepare_job(m.get());
  EXPECT_STREQ(m->job_title, "Prepare this BIOS");
  ASSERT_TRUE(poll_until_idle(m.get()));
  EXPECT_STREQ(m->settings.bios_path, "retail.bin");
  EXPECT_FALSE(m->bios_backup_valid);
  EXPECT_STREQ(m->job_status, "Your BIOS is ready.");

  m->toolchain_auto_download = false;
  lm_start_toolchain_job(m.get());
  EXPECT_FALSE(m->job_busy);
  EXPECT_STRNE(m->job_message, "");  // asks for the tools pack or automatic download
  m->toolchain_auto_download = true;
  lm_start_toolchain_job(m.get());
  EXPECT_STREQ(m->job_title, "Installing build tools\xE2\x80\xA6");
  ASSERT_TRUE(poll_until_idle(m.get()));
  EXPECT_TRUE(m->toolchain_ready);
  EXPECT_EQ(m->setup_step, 1);
  EXPECT_STREQ(m->job_status, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
}

TEST_F(JobsTest, WindowCloseWaitsForTheWorker) {
  auto m = make_model(&d_);
  lm_start_disc_prepare_job(m.get(), "disc.cue");
  EXPECT_FALSE(launcher_jobs_wait(20));  // still inside the host operation
  g_host.release();
  EXPECT_TRUE(launcher_jobs_wait(5000));
  EXPECT_TRUE(poll_until_idle(m.get()));
  EXPECT_TRUE(launcher_jobs_wait(0));
}

// A host job that is still writing when the program ends must finish: the
// process waits for it at exit instead of cutting it off.
int slow_writer(const char*, char* r, int rc, char*, int, LauncherProgressFn, void*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::ofstream("written-by-job.txt") << "complete";
  snprintf(r, size_t(rc), "%s", "done");
  return 1;
}

TEST_F(JobsTest, ProcessExitWaitsForARunningJob) {
  d_.disc_prepare_progress_fn = slow_writer;
  EXPECT_EXIT(
      {
        auto m = make_model(&d_);
        lm_start_disc_prepare_job(m.get(), "disc.cue");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(read("written-by-job.txt"), "complete");
}

}  // namespace
