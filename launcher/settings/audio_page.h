// The settings page's "AUDIO" section, its optional "LOCALIZATION" row and
// the audio-buffer rows a mod feature may supply.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void panel_audio(LauncherModel* model, const LauncherTheme& theme);
void draw_audio_controls(LauncherModel* model, const LauncherTheme& theme);
void draw_audio_buffer_settings(LauncherModel* model, const LauncherTheme& theme);
