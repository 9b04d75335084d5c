// The current view, the confirmation dialogs, and every display, video and
// audio setting: read, name, toggle, cycle or store with a clamp. Texts an
// accessor formats live in a buffer of that accessor until its next call.
#pragma once

#include <cstdint>

struct LauncherModel;

void lm_set_view(LauncherModel* model, int view);
void lm_open_controller_config(LauncherModel* model, int player);
int lm_has_default_settings(const LauncherModel* model);
void lm_request_restore_defaults(LauncherModel* model);
void lm_restore_defaults(LauncherModel* model);
void lm_cancel_restore_defaults(LauncherModel* model);
void lm_toggle_skip_launcher(LauncherModel* model);
void lm_confirm_skip_launcher(LauncherModel* model);
void lm_cancel_skip_launcher(LauncherModel* model);
const char* view_name(int index);

void lm_cycle_window_scale(LauncherModel* model);
void lm_set_window_scale(LauncherModel* model, int scale);
const char* lm_window_scale_text(const LauncherModel* model);
void lm_cycle_window_size(LauncherModel* model);
const char* lm_window_size_text(const LauncherModel* model);
void lm_set_fullscreen_mode(LauncherModel* model, int mode);
void lm_cycle_fullscreen_mode(LauncherModel* model);
int lm_toggle_fullscreen(LauncherModel* model);
const char* lm_fullscreen_mode_name(const LauncherModel* model);
void lm_toggle_linear_filter(LauncherModel* model);
void lm_cycle_scaling_filter(LauncherModel* model);
const char* lm_scaling_filter_name(const LauncherModel* model);
void lm_toggle_integer_scale(LauncherModel* model);
void lm_toggle_hd_textures(LauncherModel* model);
void lm_set_hd_texture_dir(LauncherModel* model, const char* path);
void lm_toggle_affine_filter(LauncherModel* model);
void lm_toggle_frame_blend(LauncherModel* model);
void lm_set_run_ahead(LauncherModel* model, int frames);
void lm_toggle_scanlines(LauncherModel* model);
void lm_set_scanline_strength(LauncherModel* model, int strength);
int lm_scanline_strength(const LauncherModel* model);
void lm_cycle_screen_model(LauncherModel* model);
int lm_screen_model_count(const LauncherModel* model);
const char* lm_screen_model_name_at(const LauncherModel* model, int index);
void lm_set_screen_model(LauncherModel* model, int index);
const char* lm_screen_model_name(const LauncherModel* model);
void lm_toggle_frame_interpolation(LauncherModel* model);
void lm_cycle_presentation_target(LauncherModel* model);
const char* lm_presentation_target_text(const LauncherModel* model);
void lm_toggle_skip_fmv(LauncherModel* model);
int lm_toggle_reserved_option(LauncherModel* model);
void lm_cycle_fmv_filter(LauncherModel* model);
const char* lm_fmv_filter_name(const LauncherModel* model);
int lm_cycle_cells(LauncherModel* model, int step);
const char* lm_cells_text(const LauncherModel* model);
void lm_set_shader_preset(LauncherModel* model, const char* path);
void lm_clear_shader_preset(LauncherModel* model);

void lm_cycle_aspect_ratio(LauncherModel* model);
const char* lm_aspect_ratio_name(const LauncherModel* model);
void lm_cycle_aspect_full(LauncherModel* model);
const char* lm_aspect_full_name(const LauncherModel* model);
int lm_aspect_choice_offered(const LauncherModel* model, int index);
void lm_toggle_fixed_widescreen(LauncherModel* model);
void lm_toggle_adaptive_view(LauncherModel* model);
void lm_cycle_screen_layout(LauncherModel* model);
const char* lm_screen_layout_name(const LauncherModel* model);
void lm_cycle_language(LauncherModel* model);
const char* lm_language_name(const LauncherModel* model);

void lm_set_vsync_mode(LauncherModel* model, int mode);
void lm_cycle_vsync(LauncherModel* model);
void lm_toggle_vsync(LauncherModel* model);
const char* lm_vsync_mode_name(const LauncherModel* model);
const char* lm_vsync_locking_mod(const LauncherModel* model);
void lm_toggle_rewind(LauncherModel* model);
void lm_cycle_rewind_depth(LauncherModel* model);
const char* lm_rewind_depth_text(const LauncherModel* model);
void lm_cycle_rewind_interval(LauncherModel* model);
const char* lm_rewind_interval_text(const LauncherModel* model);

int lm_renderer_count(const LauncherModel* model);
bool lm_has_renderer_choice(const LauncherModel* model);
const char* lm_renderer_name_at(const LauncherModel* model, int index);
const char* lm_renderer_name(const LauncherModel* model);
const char* lm_renderer_name_text(const LauncherModel* model);
const char* lm_renderer_help(const LauncherModel* model);
void lm_select_renderer(LauncherModel* model, int index);
void lm_select_renderer_by_id(LauncherModel* model, const char* id);
void lm_cycle_renderer(LauncherModel* model);
void lm_check_renderer(LauncherModel* model);
bool lm_threading_rows_shown(const LauncherModel* model);
bool lm_render_thread_on(const LauncherModel* model);
void lm_cycle_supersampling(LauncherModel* model);
const char* lm_supersampling_name(const LauncherModel* model);
void lm_cycle_antialiasing(LauncherModel* model);
const char* lm_antialiasing_name(const LauncherModel* model);
bool lm_has_internal_resolutions(const LauncherModel* model);
int lm_internal_resolution_count(const LauncherModel* model);
const char* lm_internal_resolution_name_at(const LauncherModel* model, int index);
int lm_internal_resolution_index(const LauncherModel* model);
const char* lm_internal_resolution_name(const LauncherModel* model);
void lm_set_internal_resolution(LauncherModel* model, int index);
const char* lm_internal_resolution_help(const LauncherModel* model);
void lm_check_internal_resolution(LauncherModel* model);
void lm_cycle_texture_filter(LauncherModel* model);
const char* lm_texture_filter_name(const LauncherModel* model);
int lm_texture_filter_value_ok(const LauncherModel* model, int value);

void lm_cycle_sample_rate(LauncherModel* model);
const char* lm_sample_rate_text(const LauncherModel* model);
void lm_adjust_volume(LauncherModel* model, int step);
void lm_set_audio_device(LauncherModel* model, const char* name);
const char* lm_audio_device_name(const LauncherModel* model);
void lm_toggle_hq_spu(LauncherModel* model);

// Sizes a combo box for a setting that has no list: walks `cycle` on a
// scratch copy of the model, hands each distinct name to `measure`, and
// returns how many there were. The real model is never changed.
int measure_cycle_labels(const LauncherModel* model, void (*cycle)(LauncherModel*),
                         const char* (*name)(const LauncherModel*), void (*measure)(const char* label, void* out),
                         void* out);
