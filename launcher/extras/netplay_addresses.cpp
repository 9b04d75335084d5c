#include "launcher/extras/netplay_addresses.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/extras/netplay_state.h"
#include "launcher/shell/model.h"
#include "platform/files.h"

namespace {

constexpr const char* kSettingsFolder = "saves/netplay";
constexpr const char* kSettingsPath = "saves/netplay/network settings";
constexpr size_t kSettingsReadLimit = 64 * 1024;

}  // namespace

bool netplay_udp_port_free(int port) {
  if (port < 1 || port > 65535) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

int netplay_find_free_udp_port(int base, int window) {
  if (base < 1 || base > 65535) base = kNetplayDefaultPort;
  if (window <= 0) window = kNetplayPortWindow;
  for (int i = 0; i < window && base + i <= 65535; ++i)
    if (netplay_udp_port_free(base + i)) return base + i;
  return -1;
}

int netplay_pick_lan_address(char* buffer, size_t size) {
  const int port = netplay_find_free_udp_port(kNetplayLanGuestFirstPort, kNetplayPortWindow);
  if (port < 0 || !buffer || size < 16) return -1;
  const int n = std::snprintf(buffer, size, "0.0.0.0:%d", port);
  return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

int netplay_address_port(const char* text) {
  if (!text || !text[0]) return kNetplayDefaultPort;
  const char* colon = std::strrchr(text, ':');
  if (!colon || !colon[1]) return kNetplayDefaultPort;
  const long value = std::strtol(colon + 1, nullptr, 10);
  return value >= 1 && value <= 65535 ? static_cast<int>(value) : kNetplayDefaultPort;
}

int netplay_format_address(char* buffer, size_t size, int port) {
  if (!buffer || size < 4 || port < 1 || port > 65535) return -1;
  const char* colon = std::strrchr(buffer, ':');
  std::string host = colon ? std::string(static_cast<const char*>(buffer), colon) : std::string(buffer);
  if (host.size() > 63) host.resize(63);
  if (host.empty()) host = "0.0.0.0";
  const int n = std::snprintf(buffer, size, "%s:%d", host.c_str(), port);
  return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

void netplay_refresh_host_addresses(LauncherModel* model) {
  LauncherNetplayProvider* p = netplay_provider_of(model);
  if (!p) return;
  NetplayPageState& s = netplay_pages();
  s.host_address_count = 0;
  if (p->list_host_address) {
    for (int i = 0; i < 8; ++i) {
      NetplayHostAddress record{};
      if (!p->list_host_address(p->context, i, &record)) break;
      record.address[sizeof record.address - 1] = '\0';
      record.label[sizeof record.label - 1] = '\0';
      if (!record.address[0]) continue;
      bool listed = false;
      for (int k = 0; k < s.host_address_count; ++k)
        listed = listed || std::strcmp(s.host_addresses[k].address, record.address) == 0;
      if (!listed) s.host_addresses[s.host_address_count++] = record;
    }
  }
  if (s.host_address_count == 0) {
    if (!p->local_address) {
      copy_text(s.host_address, "Unavailable");
      return;
    }
    char local[64] = {};
    if (p->local_address(p->context, local, sizeof local) && local[0]) {
      NetplayHostAddress& only = s.host_addresses[0];
      only = {};
      copy_text(only.address, local);
      copy_text(only.label, "Local network");
      s.host_address_count = 1;
    }
  }
  if (s.host_address_count == 0) {
    copy_text(s.host_address, "Unavailable");
    return;
  }
  const char* key = s.preferred_address[0] ? s.preferred_address : s.host_address;
  int chosen = 0;
  for (int k = 0; k < s.host_address_count; ++k)
    if (std::strcmp(s.host_addresses[k].address, key) == 0) {
      chosen = k;
      break;
    }
  copy_text(s.host_address, s.host_addresses[chosen].address);
  copy_text(s.preferred_address, s.host_addresses[chosen].address);
}

const char* netplay_network_settings_path() { return kSettingsPath; }

void save_netplay_network_settings(const LauncherModel*) {
  const NetplayPageState& s = netplay_pages();
  // Two real folders, not one folder with a separator in its name.
  ::mkdir("saves", 0777);
  ::mkdir(kSettingsFolder, 0777);
  std::string text = "lobby_url=" + std::string(s.lobby_server_url) + "\n";
  text += "preferred_ip=" + std::string(s.preferred_address[0] ? s.preferred_address : s.host_address) + "\n";
  text += "preferred_port=" + std::string(s.host_port) + "\n";
  std::string error;
  // A settings file that cannot be written is skipped; the choices stay in
  // memory for this run.
  platform::write_file_atomic(kSettingsPath, text.data(), text.size(), error);
}

bool load_netplay_network_settings() {
  std::string text, error;
  if (!platform::read_file(kSettingsPath, text, error, kSettingsReadLimit)) return false;
  NetplayPageState& s = netplay_pages();
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() > 319) line.resize(319);
    const size_t cr = line.find('\r');
    if (cr != std::string::npos) line.resize(cr);
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (value.empty()) continue;
    if (key == "lobby_url") {
      copy_text(s.lobby_server_url, value.c_str());
    } else if (key == "preferred_ip") {
      copy_text(s.host_address, value.c_str());
      copy_text(s.preferred_address, value.c_str());
    } else if (key == "preferred_port") {
      copy_text(s.host_port, value.c_str());
    }
  }
  return true;
}
