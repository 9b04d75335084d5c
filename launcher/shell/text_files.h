// Reading and writing the launcher's small text files (remembered paths,
// INI files): reads take regular files only, up to a bound; writes replace
// the file in one step.
#pragma once

#include <cstddef>
#include <string>

// Text files the launcher reads are small; anything larger is not ours.
constexpr size_t kLauncherTextFileLimit = size_t(1) << 20;

bool launcher_read_text_file(const char* path, std::string& out, size_t limit = kLauncherTextFileLimit);
bool launcher_write_text_file(const char* path, const std::string& text);
