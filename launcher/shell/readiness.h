// What the player may do while content, BIOS and background jobs are in
// flux, and what happens after a BIOS the build cannot use yet was chosen.
#pragma once

struct LauncherModel;

bool lm_can_play(const LauncherModel* model);
bool lm_play_needs_bios_prepare(const LauncherModel* model);
bool lm_can_netplay(const LauncherModel* model);
bool lm_content_ready(const LauncherModel* model);
bool lm_setup_ready(const LauncherModel* model);
bool lm_generate_available(const LauncherModel* model);
bool lm_bios_needs_prepare(const LauncherModel* model);
bool lm_has_bios_prepare(const LauncherModel* model);
bool lm_generate_ready(const LauncherModel* model);
bool lm_toolchain_step_done(const LauncherModel* model);
const char* lm_generate_block_reason(const LauncherModel* model);

const char* lm_bios_prepare_title(const LauncherModel* model);
const char* lm_bios_prepare_help(const LauncherModel* model);
const char* lm_bios_prepare_button(const LauncherModel* model);

void lm_open_bios_not_ready(LauncherModel* model);
void lm_close_bios_not_ready(LauncherModel* model);
void lm_bios_not_ready_use_openbios(LauncherModel* model);
void lm_request_fmv_optimize(LauncherModel* model);
void lm_cancel_fmv_optimize(LauncherModel* model);
void lm_request_fmv_timing(LauncherModel* model);
void lm_cancel_fmv_timing(LauncherModel* model);
void lm_finish_setup(LauncherModel* model);
void lm_skip_toolchain_update(LauncherModel* model);
void lm_confirm_bios_switch(LauncherModel* model);
void lm_start_prepare_or_rebuild(LauncherModel* model);
void lm_prepare_selected_bios(LauncherModel* model);

// Discs of the set that are located (a variant path that is set).
int lm_count_present_discs(const LauncherModel* model);
// The host declares digests that identify its content.
bool lm_host_declares_identity(const LauncherModel* model);
