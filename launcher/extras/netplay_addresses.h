// The netplay pages' own address services: UDP bind probes for free ports,
// the port inside "host:port" texts, the list of addresses this machine can
// host on, and the remembered network choices in
// "saves/netplay/network settings". All real traffic belongs to the provider.
#pragma once

#include <cstddef>

struct LauncherModel;

constexpr int kNetplayDefaultPort = 7777;
constexpr int kNetplayLanGuestFirstPort = 7778;
constexpr int kNetplayPortWindow = 32;

// True when a UDP socket can be bound to the port on all IPv4 interfaces (the
// socket is closed at once). Ports outside 1..65535 are never free.
bool netplay_udp_port_free(int port);
// First free port of base .. base + window - 1 (never beyond 65535), or -1.
// A base outside 1..65535 becomes 7777; a window of 0 or less becomes 32.
int netplay_find_free_udp_port(int base, int window);
// "0.0.0.0:%d" with the first free port of 7778..7809: 0, or -1 when no port
// is free, the buffer is null or under 16 bytes, or the text does not fit.
int netplay_pick_lan_address(char* buffer, size_t size);
// The port after the last ':' (7777 when missing or outside 1..65535).
int netplay_address_port(const char* text);
// Rewrites "host:port" in place with the port; 0 when the whole text fitted.
int netplay_format_address(char* buffer, size_t size, int port);

// Rebuilds the host address list from the provider and chooses the address
// to advertise.
void netplay_refresh_host_addresses(LauncherModel* model);

// The settings file, relative to the working folder.
const char* netplay_network_settings_path();
void save_netplay_network_settings(const LauncherModel* model);
// Reads the file into the page state; false when it does not open.
bool load_netplay_network_settings();
