// What the netplay pages ask of the moderation list (ignored and blocked
// players, keyed by account id, kept by moderation_list), and the hand-over
// of the blocked ids to the provider.
#pragma once

#include <cstddef>

struct LauncherModel;

// 0 unlisted, 1 ignored, 2 blocked.
int netplay_moderation_kind(const char* account_id);
// True for ignored and for blocked accounts.
bool netplay_is_ignored(const char* account_id);
bool netplay_is_blocked(const char* account_id);
// Adds (kind 1 or 2), changes or removes (kind 0) an entry.
void netplay_moderation_set(const char* account_id, const char* label, int kind);
// The blocked ids joined by ';' (whole ids only); the full length.
size_t netplay_blocked_list(char* buffer, size_t size);

// Sends the blocked ids to the provider once per connection and whenever
// they change.
void netplay_sync_blocked_list(LauncherModel* model);
