// The mod commit job without a window: arming, the worker's outcome texts,
// progress and cancel, the preparation request, and what PLAY, the
// automatic preparation and closing do with it. Runs under ThreadSanitizer.
#include "launcher/extras/mod_commit_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "mod_page_fixture.h"

namespace {

using namespace std::chrono_literals;

// What the job functions below do, set per test.
std::atomic<int> g_result{1};
std::atomic<int> g_throw{0};  // 1 a standard exception, 2 anything else
std::atomic<bool> g_keep_going{false};
std::atomic<int> g_prepare{0};
std::atomic<int> g_context_calls{0};
std::atomic<bool> g_context_throws{false};
std::string g_error;

int run(void*, const char*) {
  if (g_throw == 1) throw std::runtime_error("disk full");
  if (g_throw == 2) throw 42;
  return g_result;
}
const char* last_error(void*) { return g_error.c_str(); }
int run_with_progress(void*, const char*, ModProgressFn progress, void* job) {
  progress(job, 1.5f, "checking");
  while (g_keep_going) {
    if (!progress(job, 0.5f, "halfway")) return 0;
    std::this_thread::sleep_for(1ms);
  }
  return g_result;
}
int prepare(void*, const char*) {
  if (g_prepare == 9) throw std::runtime_error("");
  return g_prepare;
}
void* prepare_context(void*) {
  ++g_context_calls;
  if (g_context_throws) throw std::logic_error("no context");
  return reinterpret_cast<void*>(7);
}

void wait_done(LauncherModCommitJob& job) {
  for (int i = 0; i < 5000 && !job.done.load(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(job.done.load());
}

TEST(ModCommitJob, WorkerOutcomes) {
  struct Case {
    int result, throws;
    const char* error;
    bool success;
    const char* want;
  } cases[] = {
      {1, 0, "", true, ""},
      {0, 0, "", false, "The mod operation failed."},
      {0, 0, "Missing asset.", false, "Missing asset."},
      {1, 1, "", false, "disk full"},
      {1, 2, "", false, "The mod operation raised an exception."},
  };
  for (const Case& c : cases) {
    LauncherModCommitJob job;
    g_result = c.result;
    g_throw = c.throws;
    g_error = c.error;
    ASSERT_TRUE(job.begin(run, last_error, nullptr, nullptr, nullptr));
    EXPECT_TRUE(job.busy && job.start_pending);
    EXPECT_FALSE(job.begin(run, last_error, nullptr, "b.gba", nullptr));  // one at a time
    job.start();
    wait_done(job);
    job.thread.join();
    EXPECT_EQ(job.success.load(), c.success);
    EXPECT_STREQ(job.error, c.want);
  }
  g_throw = 0;
  LauncherModCommitJob job;
  EXPECT_FALSE(job.begin(nullptr, last_error, nullptr, "a.gba", nullptr));
}

TEST(ModCommitJob, ProgressAndCancel) {
  LauncherModCommitJob job;
  float fraction = 0;
  std::string text;
  EXPECT_TRUE(LauncherModCommitJob::report_progress(&job, -0.2f, nullptr));
  job.progress_snapshot(&fraction, &text);
  EXPECT_EQ(fraction, -1.0f);
  EXPECT_EQ(text, "");

  g_keep_going = true;
  g_result = 1;
  ASSERT_TRUE(job.begin(run, last_error, nullptr, "a.gba", run_with_progress));
  job.start();
  for (int i = 0; i < 5000; ++i) {
    job.progress_snapshot(&fraction, &text);
    if (text == "halfway") break;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(fraction, 0.5f);
  job.cancel.store(true);
  EXPECT_FALSE(LauncherModCommitJob::report_progress(&job, 0.7f, "more"));
  wait_done(job);
  g_keep_going = false;

  // The frame loop finishes it: cancelled reads as a failure in the mods view.
  LauncherModel model{};
  model.view = kViewDashboard;
  EXPECT_FALSE(mod_commit_finish(&model, &job, false));
  EXPECT_FALSE(job.busy);
  EXPECT_STREQ(model.mod_message, "Preparation canceled.");
  EXPECT_EQ(model.view, kViewMods);
}

class ModCommitShell : public modfake::ModServiceTest {
 protected:
  void SetUp() override {
    ModServiceTest::SetUp();
    model_->game_selected = true;
    std::snprintf(model_->game_path, sizeof model_->game_path, "%s", "/games/a.gba");
    g_result = 1;
    g_throw = 0;
    g_prepare = 0;
    g_context_calls = 0;
    g_context_throws = false;
    g_error.clear();
  }
  void as_job(bool with_prepare) {
    mod_set_optional_word(&table_, kModApplyAsJob, reinterpret_cast<void*>(1));
    table_.apply = run;
    table_.last_error = last_error;
    if (with_prepare) {
      mod_set_optional_entry(&table_, kModPrepare, prepare);
      mod_set_optional_entry(&table_, kModPrepareContext, prepare_context);
    }
  }
  LauncherModCommitJob job_;
};

TEST_F(ModCommitShell, PlayAppliesOnTheUiThreadForThisGame) {
  mod_commit_play(model_.get(), &job_);
  EXPECT_EQ(modfake::state().calls.back(), "apply /games/a.gba");
  EXPECT_EQ(model_->exit_action, kExitPlay);
  EXPECT_FALSE(job_.busy);

  model_->exit_action = kExitNone;
  modfake::state().refuse = "apply /games/a.gba";
  mod_commit_play(model_.get(), &job_);
  EXPECT_EQ(model_->exit_action, kExitNone);
  EXPECT_STREQ(model_->mod_message, "refused: apply /games/a.gba");

  // A running game (RESUME) applies at once even for a job service.
  as_job(true);
  model_->from_game = true;
  mod_commit_play(model_.get(), &job_);
  EXPECT_EQ(model_->exit_action, kExitPlay);
  EXPECT_FALSE(job_.busy);
  EXPECT_EQ(g_context_calls, 0);

  table_.apply = nullptr;
  model_->from_game = false;
  model_->exit_action = kExitNone;
  mod_commit_play(model_.get(), &job_);
  EXPECT_EQ(model_->exit_action, kExitPlay);
}

TEST_F(ModCommitShell, PlayWithAJobService) {
  as_job(true);
  g_prepare = 1;  // nothing to do: the game starts without the window
  mod_commit_play(model_.get(), &job_);
  EXPECT_EQ(model_->exit_action, kExitPlay);
  EXPECT_FALSE(job_.busy);

  model_->exit_action = kExitNone;
  g_prepare = 0;
  mod_commit_play(model_.get(), &job_);
  ASSERT_TRUE(job_.busy);
  EXPECT_TRUE(job_.play_when_ready);
  mod_commit_play(model_.get(), &job_);  // nothing while busy
  mod_commit_start_pending(&job_, false);
  wait_done(job_);
  EXPECT_FALSE(mod_commit_finish(model_.get(), &job_, false));
  EXPECT_EQ(model_->exit_action, kExitPlay);

  g_prepare = 5;
  g_error = "Catalog broken.";
  model_->exit_action = kExitNone;
  mod_commit_play(model_.get(), &job_);
  EXPECT_STREQ(model_->mod_message, "Catalog broken.");
  g_prepare = 9;  // a throw with an empty text
  mod_commit_play(model_.get(), &job_);
  EXPECT_STREQ(model_->mod_message, "The mod operation failed.");
  EXPECT_TRUE(job_.request_failed);
  EXPECT_EQ(model_->exit_action, kExitNone);
}

TEST_F(ModCommitShell, PlayStepForTheFooter) {
  EXPECT_EQ(mod_commit_play_step(model_.get()), 1);
  EXPECT_EQ(model_->exit_action, kExitNone);  // the footer starts the game itself
  EXPECT_EQ(modfake::state().calls.back(), "apply /games/a.gba");
  modfake::state().refuse = "apply /games/a.gba";
  EXPECT_EQ(mod_commit_play_step(model_.get()), 0);
  EXPECT_STREQ(model_->mod_message, "refused: apply /games/a.gba");
  as_job(true);
  g_prepare = 0;
  EXPECT_EQ(mod_commit_play_step(model_.get()), 2);
  LauncherModCommitJob& job = mod_commit_owned_job();
  EXPECT_EQ(mod_commit_job(), &job);
  mod_commit_start_pending(&job, false);
  wait_done(job);
  EXPECT_FALSE(mod_commit_finish(model_.get(), &job, false));
  EXPECT_EQ(model_->exit_action, kExitPlay);
  mod_commit_shutdown(&job);
  EXPECT_EQ(mod_commit_job(), nullptr);
}

TEST_F(ModCommitShell, AutomaticPreparationAndClosing) {
  as_job(true);
  g_context_throws = true;
  mod_commit_auto_prepare(model_.get(), &job_);
  EXPECT_STREQ(model_->mod_message, "no context");
  EXPECT_EQ(model_->view, kViewMods);
  mod_commit_auto_prepare(model_.get(), &job_);  // not retried for the same game
  EXPECT_EQ(g_context_calls, 1);

  g_context_throws = false;
  std::snprintf(model_->game_path, sizeof model_->game_path, "%s", "/games/b.gba");
  g_prepare = 0;
  mod_commit_auto_prepare(model_.get(), &job_);
  ASSERT_TRUE(job_.busy);
  EXPECT_FALSE(job_.play_when_ready);
  // Closing while it runs keeps the window until the job ends.
  EXPECT_FALSE(mod_commit_close_requested(&job_));
  EXPECT_TRUE(job_.close_when_done);
  mod_commit_start_pending(&job_, true);
  wait_done(job_);
  EXPECT_TRUE(mod_commit_finish(model_.get(), &job_, false));
  EXPECT_EQ(model_->exit_action, kExitNone);

  // Same request again: nothing more to do while it is pending.
  job_.close_when_done = false;
  const int calls = g_context_calls;
  mod_commit_auto_prepare(model_.get(), &job_);
  EXPECT_EQ(g_context_calls, calls + 1);
  EXPECT_FALSE(job_.busy);
  mod_commit_shutdown(&job_);
}

}  // namespace
