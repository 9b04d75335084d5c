// Who the local player is to the pages: the name shown for them and the pad
// of the player whose controller page is open.
#pragma once

#include <cstdint>

#include "launcher/shell/gamepads.h"
#include "launcher/shell/model.h"

// The netplay provider's signed-in name when it gives one, else the
// settings' player name.
const char* lm_local_player_name(const LauncherModel* model);
// Pad id plus one of the configured player's pad among `pads`, or 0.
int32_t lm_config_player_pad_id(const LauncherModel* model, const GamepadInfo* pads, int count);
// The same against the running frame loop's gamepad list.
int32_t lm_config_player_pad_id(const LauncherModel* model);
