// What the disc identification found for the chosen disc, as a checklist:
// the verdict line, the disc choice of a set of several, and the rows of
// serial, region, header, SBI file and (in netplay) tracks.
#pragma once

#include "launcher/shell/model.h"
#include "launcher/shell/theme.h"

void draw_disc_checklist(LauncherModel* model, const LauncherTheme& theme);
