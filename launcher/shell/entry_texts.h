// Texts the launcher keeps between its entry and its pages: the version the
// host names and the note a relaunching session leaves.
#pragma once

#include <cstddef>

// At most 127 characters; null or empty clears it.
void launcher_set_version_text(const char* text);
const char* launcher_version_text();

void launcher_set_relaunch_note(const char* text);
// Copies the note (cut to capacity - 1); 0 without writing when there is none.
int launcher_relaunch_note(char* buffer, size_t capacity);
