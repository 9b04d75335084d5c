// Paths and digests of the files that sit beside a run's battery save.
#pragma once

#include <string>

// Digest text of the battery save: "disabled" for an empty path, "missing"
// when nothing is there, empty when it cannot be read (or is over 16 MiB),
// otherwise the file's SHA-1 in lower-case hexadecimal.
std::string file_sha1_or_missing(const std::string& path);
