// The plain widgets the option rows draw with: a label before a control, an
// integer field and a key-binding text.
#pragma once

#include "mods/mod_service_table.h"

void mod_draw_option_label(const char* label);
bool mod_draw_number_option(const TovrekLauncherCModOption& option, char (&buffer)[128], bool audio);
bool mod_draw_key_binding_option(const TovrekLauncherCModOption& option, char (&buffer)[128]);
