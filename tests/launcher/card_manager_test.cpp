// The memory-card manager's state machine over the fake card service: opening,
// edits that change drafts only, confirmations that refuse stale drafts, and
// the unsaved-changes question before a draft is replaced or closed.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "card_fake_service.h"
#include "launcher/content/file_pickers.h"
#include "launcher/extras/card_file_dialog.h"
#include "launcher/extras/card_manager.h"
#include "launcher/shell/model.h"

namespace launcher_test {
namespace {

namespace ui = card_manager_ui;

// The paths the stand-in dialog "chooses", in order; an empty one cancels.
std::deque<std::string> g_choices;
std::vector<CardDialogRecord> g_records;
int g_dialog_error = 0;
int scripted_dialog(const CardDialogRecord& record, std::string& chosen) {
  g_records.push_back(record);
  chosen = g_choices.empty() ? "" : g_choices.front();
  if (!g_choices.empty()) g_choices.pop_front();
  return chosen.empty() ? 0 : 1;
}
int scripted_error() { return g_dialog_error; }
void answer() { ui::answer_file_selection(scripted_dialog, scripted_error); }

class CardManager : public testing::Test {
 protected:
  void SetUp() override {
    reset_card_manager();
    g_choices.clear();
    g_records.clear();
    g_dialog_error = 0;
    fake.files["/cards/one.mcd"] = {"Alpha", "Beta"};
    fake.files["/cards/two.mcd"] = {"Gamma"};
    fake.files["/cards/other.mcd"] = {};
    table = fake.table();
    model.card_service = &table;
    std::snprintf(model.settings.memcard_path[0], sizeof model.settings.memcard_path[0], "%s", "/cards/one.mcd");
    std::snprintf(model.settings.memcard_path[1], sizeof model.settings.memcard_path[1], "%s", "/cards/two.mcd");
  }
  void TearDown() override { reset_card_manager(); }
  CardDraft& draft(int slot) { return card_manager().drafts[slot]; }

  FakeCardService fake;
  LauncherCardService table{};
  LauncherModel model{};
};

TEST_F(CardManager, OpensBothSlotsAndExplainsAMissingCard) {
  std::snprintf(model.settings.memcard_path[1], sizeof model.settings.memcard_path[1], "%s", "/cards/gone.mcd");
  ui::open(&model);
  EXPECT_TRUE(card_manager().open);
  EXPECT_EQ(draft(0).saves.size(), 2u);
  EXPECT_EQ(draft(0).saves[0].title, "Alpha");
  EXPECT_EQ(draft(0).free_blocks, 13);
  EXPECT_TRUE(draft(0).used[0] && draft(0).used[1] && !draft(0).used[2]);
  EXPECT_EQ(draft(1).unavailable, "Cannot open card /cards/gone.mcd");
  EXPECT_EQ(draft(1).path, "/cards/gone.mcd");
  EXPECT_EQ(card_manager().status, "Cannot open card /cards/gone.mcd");

  fake.create_fails = true;
  ui::open(&model);
  EXPECT_FALSE(card_manager().open);
  EXPECT_EQ(card_manager().status, "Cannot create card service");
  EXPECT_GE(fake.destroyed, 1);
  EXPECT_THROW(ui::run_card_command(card_cmd_save, 0), std::runtime_error);
}

TEST_F(CardManager, CopyDeleteAndSaveChangeDraftsBehindConfirmations) {
  ui::open(&model);
  draft(0).selected = 1;
  ui::copy_selected(&model, 0);
  EXPECT_EQ(card_manager().status, "Save copied to the other card draft. Use Save Card to write it.");
  ASSERT_EQ(draft(1).saves.size(), 2u);
  EXPECT_EQ(draft(1).saves[1].title, "Beta");
  EXPECT_TRUE(draft(1).dirty);
  EXPECT_EQ(fake.files["/cards/two.mcd"].size(), 1u);  // the file is untouched

  ui::request_save(1, false);
  ASSERT_TRUE(card_manager().save_confirm.requested);
  draft(0).selected = 0;
  ui::copy_selected(&model, 0);  // the draft changes while the question is up
  ui::confirm_save();
  EXPECT_EQ(card_manager().status, "Draft changed after confirmation was opened; review and save again.");
  EXPECT_EQ(fake.files["/cards/two.mcd"].size(), 1u);
  ui::request_save(1, false);
  ui::confirm_save();
  EXPECT_EQ(card_manager().status, "Memory Card 2 saved. Backups verified.");
  EXPECT_EQ(fake.files["/cards/two.mcd"].size(), 3u);

  draft(0).selected = 0;
  ui::request_delete(0);
  ASSERT_TRUE(card_manager().delete_confirm.requested);
  EXPECT_EQ(card_manager().delete_confirm.title, "Alpha");
  ui::run_card_command(card_cmd_import, 0, 0, 0, "/x.mcs");  // a change in between
  ui::confirm_delete();
  EXPECT_EQ(card_manager().status, "Save selection changed; select it again");
  EXPECT_EQ(draft(0).saves.size(), 3u);
  draft(0).selected = 0;
  ui::request_delete(0);
  ui::confirm_delete();
  EXPECT_EQ(card_manager().status, "Save removed from the draft. Use Save Card to write changes.");
  EXPECT_EQ(draft(0).saves.size(), 2u);
  EXPECT_EQ(draft(0).selected, 0);
  draft(0).selected = 1;
  ui::run_card_command(card_cmd_delete, 0, 1, 0, {}, true);
  EXPECT_EQ(draft(0).selected, -1);  // beyond the end of the list
}

TEST_F(CardManager, OpeningOverADirtyDraftAsksFirst) {
  ui::open(&model);
  ui::run_card_command(card_cmd_import, 0, 0, 0, "/x.mcs");
  ASSERT_TRUE(draft(0).dirty);
  g_choices = {"/cards/other.mcd"};
  ui::request_open(0, nullptr);
  answer();
  EXPECT_EQ(card_manager().pending.kind, pending_open_card);
  EXPECT_EQ(draft(0).path, "/cards/one.mcd");
  EXPECT_EQ(g_records.back().title, "Open Card");
  ui::keep_editing();
  EXPECT_EQ(card_manager().pending.kind, pending_none);
  EXPECT_EQ(draft(0).saves.size(), 3u);

  g_choices = {"/cards/other.mcd"};
  ui::request_open(0, nullptr);
  answer();
  ui::discard_and_continue();
  EXPECT_EQ(draft(0).path, "/cards/other.mcd");
  EXPECT_TRUE(draft(0).saves.empty());
  EXPECT_EQ(card_manager().pending.kind, pending_none);

  // A clean slot re-reads at once; a failed open runs no follow-up.
  ui::request_reread(1);
  EXPECT_EQ(card_manager().pending.kind, pending_none);
  fake.files.erase("/cards/two.mcd");
  ui::request_reread(1);
  EXPECT_EQ(card_manager().status, "Cannot open card /cards/two.mcd");
  EXPECT_EQ(card_manager().pending.kind, pending_none);
}

TEST_F(CardManager, CopyIntoAnEmptySlotOpensACardFirst) {
  std::snprintf(model.settings.memcard_path[1], sizeof model.settings.memcard_path[1], "%s", "");
  ui::open(&model);
  ASSERT_FALSE(draft(1).loaded);
  draft(0).selected = 0;
  g_choices = {""};  // cancelled: nothing is copied
  ui::copy_selected(&model, 0);
  answer();
  EXPECT_FALSE(draft(1).loaded);
  g_choices = {"/cards/other.mcd"};
  ui::copy_selected(&model, 0);
  answer();
  ASSERT_TRUE(draft(1).loaded);
  ASSERT_EQ(draft(1).saves.size(), 1u);
  EXPECT_EQ(draft(1).saves[0].title, "Alpha");
}

TEST_F(CardManager, ClosingWithTwoDirtyCardsAsksAboutEachThenCloses) {
  ui::open(&model);
  ui::run_card_command(card_cmd_import, 0, 0, 0, "/x.mcs");
  ui::run_card_command(card_cmd_import, 1, 0, 0, "/y.mcs");
  ui::request_close_manager();
  EXPECT_TRUE(card_manager().open);
  EXPECT_EQ(card_manager().pending.slot, 0);
  ui::discard_and_continue();
  EXPECT_EQ(card_manager().pending.slot, 1);
  ui::save_and_continue();
  EXPECT_FALSE(card_manager().open);
  EXPECT_FALSE(card_manager().close_launcher);
  EXPECT_EQ(fake.files["/cards/two.mcd"].size(), 2u);

  ui::open(&model);
  EXPECT_FALSE(ui::hold_launcher_close());  // clean drafts: the launcher may close
  ui::run_card_command(card_cmd_import, 0, 0, 0, "/x.mcs");
  card_manager().open = false;
  EXPECT_TRUE(ui::hold_launcher_close());
  EXPECT_TRUE(card_manager().open);
  ui::discard_and_continue();
  EXPECT_TRUE(card_manager().close_launcher);
}

TEST_F(CardManager, SaveAsExportImportAndDialogFailures) {
  ui::open(&model);
  g_choices = {"/cards/copy"};
  ui::request_save(0, true);
  answer();
  ASSERT_TRUE(card_manager().save_confirm.requested);
  EXPECT_EQ(card_manager().save_confirm.target, "/cards/copy.mcd");  // default extension
  ui::confirm_save();
  EXPECT_EQ(fake.files["/cards/copy.mcd"].size(), 2u);

  draft(0).selected = 1;
  g_choices = {"/saves/beta.mcs"};
  ui::request_export(0);
  answer();
  EXPECT_EQ(g_records.back().proposed_name, "BASLUS-00000.mcs");
  EXPECT_EQ(g_records.back().initial_folder, "/cards");
  EXPECT_EQ(card_manager().status, "MCS exported. No card changed and no backup created.");
  EXPECT_EQ(fake.files["/saves/beta.mcs"], std::vector<std::string>{"Beta"});

  fake.fail_next = "Not a single-save file";
  g_choices = {"/saves/bad.mcs"};
  ui::request_import(0);
  answer();
  EXPECT_EQ(card_manager().status, "Not a single-save file");

  g_dialog_error = 12;
  ui::request_import(0);
  answer();
  EXPECT_EQ(card_manager().status, "The file dialog failed (code 12). No card was changed.");

  ui::request_import(0);
  ui::request_import(1);  // one selection at a time
  EXPECT_EQ(card_manager().status, "A file selection is already pending");
}

TEST(CardFileDialog, KindsTitlesFiltersAndStartPaths) {
  const CardDialogRecord open = card_dialog_record({card_dialog_open, "/tmp/cards/a.mcd"});
  EXPECT_EQ(open.title, "Open Card");
  EXPECT_FALSE(open.save);
  EXPECT_TRUE(open.must_exist);
  EXPECT_EQ(open.filters[0].name, "PS1 memory cards");
  EXPECT_EQ(open.filters[0].patterns, (std::vector<std::string>{"*.mcd", "*.mcr", "*.mc", "*.srm"}));
  EXPECT_EQ(open.proposed_name, "a.mcd");
  EXPECT_EQ(open.initial_folder, "/tmp/cards");
  const CardDialogRecord save = card_dialog_record({card_dialog_save_as, ""});
  EXPECT_TRUE(save.save && save.overwrite_prompt);
  EXPECT_EQ(save.initial_folder, "");
  EXPECT_EQ(card_dialog_record({card_dialog_export, ""}).title, "Export PS1 save");
  EXPECT_EQ(card_dialog_record({card_dialog_import, ""}).filters[0].patterns, std::vector<std::string>{"*.mcs"});
  EXPECT_EQ(card_dialog_record({42, ""}).title, "Open Card");
  const std::string folder = std::filesystem::temp_directory_path().string();
  const CardDialogRecord in_folder = card_dialog_record({card_dialog_open, folder});
  EXPECT_EQ(in_folder.initial_folder, folder);
  EXPECT_EQ(in_folder.proposed_name, "");
  EXPECT_EQ(card_dialog_record({card_dialog_open, std::string(40000, 'a')}).proposed_name, "");

  g_choices.clear();
  g_dialog_error = 0;
  const CardFileDialogResult cancelled = run_card_file_dialog({card_dialog_open, ""}, scripted_dialog, scripted_error);
  EXPECT_TRUE(cancelled.path.empty() && cancelled.error.empty());
}

}  // namespace
}  // namespace launcher_test

#include "imgui_frames.h"
#include "launcher/shell/card_manager_window.h"

namespace launcher_test {
namespace {

TEST_F(CardManager, WindowShowsTheQuestionAndTheDetails) {
  ui::open(&model);
  ui::run_card_command(card_cmd_import, 0, 0, 0, "/x.mcs");
  register_card_manager_pages();
  ImGuiFrames frames;
  frames.frames(2, [&] { draw_card_manager_window(&model, frames.theme); });
  EXPECT_TRUE(frames.balanced);
  EXPECT_TRUE(ImGuiFrames::showing("Memory Card Manager"));
  ui::request_close_manager();  // the close button with a dirty draft
  card_manager().drafts[0].selected = 0;
  card_manager().details_open = true;
  frames.frames(3, [&] { draw_card_manager_window(&model, frames.theme); });
  EXPECT_TRUE(ImGuiFrames::showing("Unsaved card changes"));
  EXPECT_TRUE(card_manager().open);
  ui::discard_and_continue();
  frames.frames(2, [&] { draw_card_manager_window(&model, frames.theme); });
  EXPECT_FALSE(card_manager().open);
  EXPECT_FALSE(ImGuiFrames::showing("Memory Card Manager"));
}

}  // namespace
}  // namespace launcher_test
