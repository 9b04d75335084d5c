#include "launcher/extras/netplay_moderation.h"

#include <cstring>

#include "launcher/extras/moderation_list.h"
#include "launcher/extras/netplay_state.h"

int netplay_moderation_kind(const char* account_id) { return moderation_kind(account_id); }
bool netplay_is_ignored(const char* account_id) { return moderation_is_ignored(account_id); }
bool netplay_is_blocked(const char* account_id) { return moderation_is_blocked(account_id); }
void netplay_moderation_set(const char* account_id, const char* label, int kind) {
  moderation_set(account_id, label, kind);
}
size_t netplay_blocked_list(char* buffer, size_t size) { return moderation_blocked_list(buffer, size); }

void netplay_sync_blocked_list(LauncherModel* model) {
  LauncherNetplayProvider* p = netplay_provider_of(model);
  if (!p || !p->set_blocked_accounts) return;
  NetplayPageState& s = netplay_pages();
  char text[sizeof s.blocked_list_text];
  moderation_blocked_list(text, sizeof text);
  if (p->is_connected && p->is_connected(p->context)) {
    if (s.blocked_list_sent && std::strcmp(s.blocked_list_text, text) == 0) return;
    copy_text(s.blocked_list_text, text);
    s.blocked_list_sent = true;
    p->set_blocked_accounts(p->context, text);
  } else {
    s.blocked_list_sent = false;
  }
}
