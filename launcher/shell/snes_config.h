// Import and export of a sibling SNES runtime's own "config.ini": read into
// the launch settings before the model is built, changed values written back
// when the launcher closes. Nothing happens for any other host.
#pragma once

struct LauncherHostDescriptor;
struct LauncherLaunchSettings;

void snes_config_import(LauncherLaunchSettings* settings, const LauncherHostDescriptor* descriptor);
void snes_config_export(const LauncherLaunchSettings* current, const LauncherLaunchSettings* at_start,
                        const LauncherHostDescriptor* descriptor);
int is_snes_label(const LauncherHostDescriptor* descriptor);
bool str_equal_nocase(const char* a, const char* b);
