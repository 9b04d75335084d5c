#include "launcher/extras/netplay_moderation.h"

#include <cstring>
#include <string>
#include <vector>

#include "launcher/extras/netplay_state.h"

namespace {

// The moderation list proper (its file and its limits) is kept by the
// launcher's moderation unit; until that is linked in, the pages keep their
// entries for the run in this list.
struct Entry {
  std::string id, label;
  int kind;
};
std::vector<Entry>& entries() {
  static std::vector<Entry> list;
  return list;
}

Entry* find(const char* id) {
  if (!id || !id[0]) return nullptr;
  for (Entry& e : entries())
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace

int netplay_moderation_kind(const char* account_id) {
  const Entry* e = find(account_id);
  return e ? e->kind : 0;
}

bool netplay_is_ignored(const char* account_id) { return netplay_moderation_kind(account_id) != 0; }
bool netplay_is_blocked(const char* account_id) { return netplay_moderation_kind(account_id) == 2; }

void netplay_moderation_set(const char* account_id, const char* label, int kind) {
  if (!account_id || !account_id[0]) return;
  std::vector<Entry>& list = entries();
  Entry* e = find(account_id);
  if (e && kind) {
    e->kind = kind;
    if (label && label[0]) e->label = std::string(label).substr(0, 63);
  } else if (e) {
    *e = list.back();
    list.pop_back();
  } else if (kind && list.size() < 512) {
    list.push_back({std::string(account_id).substr(0, 39), label ? std::string(label).substr(0, 63) : "", kind});
  }
}

size_t netplay_blocked_list(char* buffer, size_t size) {
  size_t total = 0, written = 0;
  bool full = false;
  if (buffer && size) buffer[0] = '\0';
  for (const Entry& e : entries()) {
    if (e.kind != 2) continue;
    const size_t add = e.id.size() + (total ? 1 : 0);
    if (buffer && size && !full) {
      if (written + add + 1 <= size) {
        if (written) buffer[written++] = ';';
        std::memcpy(buffer + written, e.id.data(), e.id.size());
        written += e.id.size();
        buffer[written] = '\0';
      } else {
        full = true;
      }
    }
    total += add;
  }
  return total;
}

void netplay_sync_blocked_list(LauncherModel* model) {
  LauncherNetplayProvider* p = netplay_provider_of(model);
  if (!p || !p->set_blocked_accounts) return;
  NetplayPageState& s = netplay_pages();
  char text[sizeof s.blocked_list_text];
  netplay_blocked_list(text, sizeof text);
  if (p->is_connected && p->is_connected(p->context)) {
    if (s.blocked_list_sent && std::strcmp(s.blocked_list_text, text) == 0) return;
    copy_text(s.blocked_list_text, text);
    s.blocked_list_sent = true;
    p->set_blocked_accounts(p->context, text);
  } else {
    s.blocked_list_sent = false;
  }
}
