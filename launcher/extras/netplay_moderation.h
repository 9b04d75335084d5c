// Hands the blocked ids of the moderation list (moderation_list.h) over to
// the netplay provider.
#pragma once

struct LauncherModel;

// Sends the blocked ids to the provider once per connection and whenever
// they change.
void netplay_sync_blocked_list(LauncherModel* model);
