// Hands the mods view, PLAY's mod step and the commit job's frame work to
// the launcher's main window and frame loop.
#include "launcher/extras/mod_commit_job.h"
#include "launcher/extras/mod_pages.h"
#include "launcher/shell/imgui_compat.h"
#include "launcher/shell/model.h"
#include "launcher/shell/panels.h"

namespace {

void mods_view(LauncherModel* model, const LauncherTheme& theme, float) { draw_mods_view(model, theme); }

bool job_busy() { return mod_commit_owned_job().busy; }

void draw_job(LauncherModel*, const LauncherTheme& theme, bool) {
  draw_mod_commit_window(&mod_commit_owned_job(), theme);
}

void close_requested() { mod_commit_close_requested(&mod_commit_owned_job()); }

bool netplay_view(int view) {
  return view == kViewLobbies || view == kViewLobby || view == kViewNetplayMode || view == kViewSignIn;
}

// After each drawn frame: the preparation that runs ahead of PLAY while the
// window is idle, then an armed worker's start and a done worker's finish.
void after_frame(LauncherModel* model) {
  LauncherModCommitJob& job = mod_commit_owned_job();
  mod_commit_set_job(&job);
  const bool idle = model->game_selected && !model->job_busy && !netplay_view(model->view) &&
                    !ImGui::IsAnyItemActive() &&
                    !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  if (idle) mod_commit_auto_prepare(model, &job);
  mod_commit_start_pending(&job, false);
  mod_commit_finish(model, &job, false);
}

void finish(LauncherModel*) { mod_commit_shutdown(&mod_commit_owned_job()); }

}  // namespace

void register_mod_pages() {
  launcher_register_view(kViewMods, mods_view);
  launcher_register_play_steps(launcher_patch_step(), mod_commit_play_step);
  launcher_register_frame_hooks(LauncherFrameHooks{job_busy, draw_job, close_requested, after_frame, finish});
}
