#include "launcher/extras/netplay_state.h"

#include <cstring>

#include "launcher/shell/model.h"

namespace {
NetplayPageState g_pages;
// The pages start in the reset state (rollback on), also before any reset call.
const bool g_pages_ready = [] {
  netplay_pages_reset();
  return true;
}();
}  // namespace

NetplayPageState& netplay_pages() { return g_pages; }

void netplay_pages_reset() {
  std::memset(&g_pages, 0, sizeof g_pages);
  g_pages.rollback = true;
  g_pages.input_delay = 4;
  g_pages.rollback_window = 8;
  g_pages.host_max_players = 2;
  g_pages.netplay_mode = kNetplayModeLan;
}

LauncherNetplayProvider* netplay_provider_of(const LauncherModel* model) {
  if (!model || !model->netplay_enabled) return nullptr;
  return model->netplay_provider;
}

const char* netplay_local_player_name(const LauncherModel* model) {
  const LauncherNetplayProvider* p = netplay_provider_of(model);
  if (p && p->sign_in_state && p->signed_in_name && p->sign_in_state(p->context) == 2) {
    const char* name = p->signed_in_name(p->context);
    if (name && name[0]) return name;
  }
  return g_pages.player_name;
}

const char* netplay_media_noun(const LauncherModel* model) {
  return model && model->media_noun && model->media_noun[0] ? model->media_noun : "ROM";
}

void copy_text(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  const size_t length = text ? std::strlen(text) : 0;
  const size_t n = length < size - 1 ? length : size - 1;
  if (n) std::memmove(out, text, n);
  out[n] = '\0';
}

bool text_begins(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}
