// The launcher's debug script: KVX_SCRIPT holds commands separated by ';'
// that the frame loop runs one per frame after drawing and before
// presenting (switch views, click, type, press keys, wait, take PNG
// screenshots, quit). Tests drive the launcher window with it.
#pragma once

#include "launcher/shell/model.h"
#include "launcher/shell/platform.h"

void script_load();
bool script_active();
// True when the script has ended or said "quit"; the model's exit action
// becomes 2 then.
bool script_step_frame(LauncherPlatform* platform, LauncherModel* model);
// Without a model (a job runs): only window commands run.
bool script_step_window(LauncherPlatform* platform);
bool script_step(LauncherPlatform* platform, LauncherModel* model);
void script_push_key(LauncherPlatform* platform, int key_code);
// PNG of what the renderer drew this frame.
bool script_shot(LauncherPlatform* platform, const char* path, int width, int height);
