#include "launcher/extras/netplay_moderation.h"

#include <cstring>

#include "launcher/extras/moderation_list.h"
#include "launcher/extras/netplay_state.h"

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
