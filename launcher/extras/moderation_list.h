// The players the local player ignores or blocks, keyed by the lobby
// server's opaque account id, kept in "moderation.ini" beside the program.
// The name beside an id is only a label and is never matched on.
#pragma once

#include <cstddef>

enum ModerationKind : int { kModerationNone = 0, kModerationIgnored = 1, kModerationBlocked = 2 };

struct ModerationEntry {
  char id[40];
  char label[64];
  int kind;
};

constexpr int kModerationMaxEntries = 512;

void moderation_load(const char* folder);
// 0, or -1 when no folder was loaded or the file cannot be written.
int moderation_save();
int moderation_kind(const char* id);
bool moderation_is_ignored(const char* id);
bool moderation_is_blocked(const char* id);
void moderation_set(const char* id, const char* label, int kind);
int moderation_count();
bool moderation_entry(int index, char* id, size_t id_size, char* label, size_t label_size, int* kind);
// The blocked ids joined by ";" (whole ids only); the length of the whole
// joined text.
size_t moderation_blocked_list(char* buffer, size_t size);
