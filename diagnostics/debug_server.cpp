#include "diagnostics/debug_server.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "diagnostics/debug_protocol.h"

namespace {

constexpr size_t kChunk = 4096;
constexpr size_t kMaxPartialLine = 0x40000;

void take_and_close(TcpDebugServerControl& control, std::atomic<platform::SocketHandle>& slot) {
  std::lock_guard<std::mutex> lock(control.sockets);
  platform::socket_close(slot.exchange(platform::kInvalidSocket));
}

bool send_line(platform::SocketHandle socket, std::string& reply) {
  reply += '\n';
  return platform::socket_send_all(socket, reply.data(), reply.size());
}

enum class ClientEnd { Disconnected, Quit };

ClientEnd serve_client(TcpDebugServerControl& control, platform::SocketHandle socket,
                       const TcpDebugServerHooks& hooks) {
  std::string buffer;
  char chunk[kChunk];
  for (;;) {
    const long n = platform::socket_receive(socket, chunk, sizeof chunk);
    if (n <= 0 || control.stopping.load()) return ClientEnd::Disconnected;
    buffer.append(chunk, size_t(n));
    size_t begin = 0;
    for (size_t end; (end = buffer.find('\n', begin)) != std::string::npos; begin = end + 1) {
      size_t length = end - begin;
      if (length > 0 && buffer[begin + length - 1] == '\r') --length;
      const std::string line = buffer.substr(begin, length);
      std::string reply;
      if (debug_line_looks_like_http(line)) {
        debug_error_reply(reply, "HTTP is not served here");
        send_line(socket, reply);
        return ClientEnd::Disconnected;
      }
      const bool quit = debug_answer_line(hooks, line, reply);
      if (!send_line(socket, reply)) return ClientEnd::Disconnected;
      if (quit) return ClientEnd::Quit;
    }
    buffer.erase(0, begin);
    if (buffer.size() > kMaxPartialLine) {
      std::string reply = json_error_reply("line too long");
      send_line(socket, reply);
      return ClientEnd::Disconnected;
    }
  }
}

}  // namespace

void tcp_debug_server_control_init(TcpDebugServerControl& control) {
  control.stopping.store(false);
  control.listener.store(platform::kInvalidSocket);
  control.client.store(platform::kInvalidSocket);
  control.bound_port.store(0);
}

void tcp_debug_server_stop(TcpDebugServerControl& control) {
  std::lock_guard<std::mutex> lock(control.sockets);
  control.stopping.store(true);
  // Shutting down (not closing) wakes a blocked receive or accept; the
  // server closes each socket itself, exactly once.
  platform::socket_shutdown(control.client.load());
  platform::socket_shutdown(control.listener.load());
}

bool tcp_debug_server(TcpDebugServerControl& control, uint16_t port, const TcpDebugServerHooks& hooks) {
  std::string error;
  const platform::SocketHandle listener = platform::loopback_listen(port, 1, error);
  if (listener == platform::kInvalidSocket) {
    std::fprintf(stderr, "tcp_debug_server: listening on 127.0.0.1:%u failed: %s\n", unsigned(port),
                 error.c_str());
    return false;
  }
  const uint16_t bound = platform::socket_local_port(listener);
  control.bound_port.store(bound);
  std::printf("native: tcp_debug_server listening on 127.0.0.1:%u\n", unsigned(bound));
  std::fflush(stdout);
  {
    std::lock_guard<std::mutex> lock(control.sockets);
    control.listener.store(listener);
    if (control.stopping.load()) platform::socket_shutdown(listener);
  }
  while (!control.stopping.load()) {
    bool persistent = false;
    const platform::SocketHandle client = platform::socket_accept(listener, persistent, error);
    if (client == platform::kInvalidSocket) {
      // Out of descriptors repeats at once: wait instead of spinning.
      if (persistent) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(control.sockets);
      control.client.store(client);
      if (control.stopping.load()) platform::socket_shutdown(client);
    }
    const ClientEnd end = serve_client(control, client, hooks);
    take_and_close(control, control.client);
    if (end == ClientEnd::Quit) break;
  }
  take_and_close(control, control.listener);
  return true;
}
