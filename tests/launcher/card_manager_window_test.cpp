// The memory-card manager's window as the frame loop hosts it: a launcher
// close held while a draft is unsaved, released by the manager, and the
// window's size rules.
#include <gtest/gtest.h>

#include <vector>

#include "launcher/shell/card_manager_window.h"

namespace {

struct FakeManager {
  static inline bool open = false, unsaved = false, close_flag = false;
  static inline std::vector<int> actions;
  static inline int dialogs_run = 0;
};

LauncherCardManager fake() {
  LauncherCardManager m{};
  m.is_open = [] { return FakeManager::open; };
  m.set_open = [](bool o) { FakeManager::open = o; };
  m.draft_unsaved = [](int card) { return card == 1 && FakeManager::unsaved; };
  m.queue_action = [](int kind) { FakeManager::actions.push_back(kind); };
  m.continue_pending = [] {};
  m.take_close_flag = [] {
    const bool f = FakeManager::close_flag;
    FakeManager::close_flag = false;
    return f;
  };
  m.run_queued_file_dialog = [] {
    ++FakeManager::dialogs_run;
    return true;
  };
  return m;
}

TEST(CardManagerWindow, UnsavedDraftHoldsTheClose) {
  launcher_register_card_manager(fake());
  bool close = true;
  card_manager_hold_close(&close);  // nothing unsaved: the close goes on
  EXPECT_TRUE(close);
  FakeManager::unsaved = true;
  card_manager_hold_close(&close);
  EXPECT_FALSE(close);
  EXPECT_TRUE(FakeManager::open);
  ASSERT_EQ(FakeManager::actions, std::vector<int>{4});
  card_manager_after_present(&close);  // the player has not answered yet
  EXPECT_FALSE(close);
  FakeManager::close_flag = true;  // the player let the close go on
  card_manager_after_present(&close);
  EXPECT_TRUE(close);
  EXPECT_EQ(FakeManager::dialogs_run, 2);
  launcher_register_card_manager(LauncherCardManager{});
  EXPECT_EQ(launcher_card_manager(), nullptr);
}

TEST(CardManagerWindow, SizesFollowTheFontAndTheDisplay) {
  float min_w, min_h, w, h, max_w, max_h;
  card_manager_window_sizes(1920, 1080, 16, &min_w, &min_h, &w, &h, &max_w, &max_h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 840);
  EXPECT_EQ(min_w, 620);
  card_manager_window_sizes(1024, 768, 24, &min_w, &min_h, &w, &h, &max_w, &max_h);
  EXPECT_EQ(w, 1000);  // 1920 capped by the display less 24
  EXPECT_EQ(h, 744);
  EXPECT_EQ(min_h, 495);
}

}  // namespace
