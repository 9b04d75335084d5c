#include "diagnostics/debug_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "diagnostics/debug_protocol.h"
#include "platform/log.h"

namespace {

constexpr size_t kChunk = 4096;
constexpr size_t kMaxPartialLine = 0x40000;
// One client is served at a time. One that sends nothing while another
// waits, that drips a request out over many seconds, that reads no replies
// or that keeps asking while another waits for its turn would hold every
// other client off: each has its limit.
constexpr int kIdleWhileOthersWaitMs = 5000;
constexpr int kIdleMs = 120000;
constexpr int kPartialLineMs = 10000;
constexpr int kSendTimeoutMs = 10000;
// The time a client is served in all while another has asked to be.
constexpr int kTurnWhileOthersWaitMs = 10000;
constexpr int kPollMs = 100;
// A burst of connections waits in the system's queue, not refused.
constexpr int kBacklog = 1024;
// Connections accepted but not yet served. Past this, the oldest that has
// asked nothing makes room: idle connections cannot fill the server.
constexpr size_t kMaxWaiting = 512;
constexpr size_t kAcceptsPerPass = 64;
// A shed connection that reads nothing is not waited on.
constexpr int kShedSendMs = 50;
// The last reply to a client that is dropped waits no longer than this.
constexpr int kLastWordMs = 1000;

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

void take_and_close(TcpDebugServerControl& control, std::atomic<platform::SocketHandle>& slot) {
  std::lock_guard<std::mutex> lock(control.sockets);
  platform::socket_close(slot.exchange(platform::kInvalidSocket));
}

bool send_line(platform::SocketHandle socket, std::string& reply, int timeout_ms = kSendTimeoutMs) {
  reply += '\n';
  return platform::socket_send_all_within(socket, reply.data(), reply.size(), timeout_ms);
}

void time_out(platform::SocketHandle socket, const char* why, int send_ms = kLastWordMs) {
  platform::debug_server_log.err("client dropped: %s\n", why);
  std::string reply = json_error_reply(std::string("timed out: ") + why);
  send_line(socket, reply, send_ms);
}

// A connection accepted and waiting for its turn.
struct Waiting {
  platform::SocketHandle socket = platform::kInvalidSocket;
  Clock::time_point since;
  bool asked = false;  // it sent something (or closed): served in its turn
};

// The client being served.
struct Served {
  platform::SocketHandle socket = platform::kInvalidSocket;
  std::string buffer;
  Clock::time_point started, last_request, line_started;
  // What is left of the time its replies may wait for it to read them: a
  // client that reads nothing for 10 s in all is dropped, however the
  // system frees room in its buffers now and then.
  long long send_ms_left = kSendTimeoutMs;
};

// Sends a reply to the served client within what is left of its send time.
bool send_to(Served& c, std::string& reply) {
  const Clock::time_point start = Clock::now();
  const bool sent = c.send_ms_left > 0 && send_line(c.socket, reply, int(c.send_ms_left));
  c.send_ms_left -= ms_since(start);
  return sent;
}

enum class Turn { Goes, Ends, Quit };

// Takes what the served client sent and answers its finished lines.
Turn serve_input(Served& c, const TcpDebugServerHooks& hooks, TcpDebugServerControl& control) {
  char chunk[kChunk];
  if (c.buffer.empty()) c.line_started = Clock::now();
  const long n = platform::socket_receive(c.socket, chunk, sizeof chunk);
  if (n <= 0 || control.stopping.load()) return Turn::Ends;
  c.buffer.append(chunk, size_t(n));
  size_t begin = 0;
  for (size_t end; (end = c.buffer.find('\n', begin)) != std::string::npos; begin = end + 1) {
    size_t length = end - begin;
    if (length > 0 && c.buffer[begin + length - 1] == '\r') --length;
    const std::string line = c.buffer.substr(begin, length);
    std::string reply;
    if (debug_line_looks_like_http(line)) {
      debug_error_reply(reply, "HTTP is not served here");
      send_line(c.socket, reply, kLastWordMs);
      return Turn::Ends;
    }
    const bool quit = debug_answer_line(hooks, line, reply);
    if (!send_to(c, reply)) {
      platform::debug_server_log.err("client dropped: it reads no replies\n");
      return Turn::Ends;
    }
    if (quit) return Turn::Quit;
  }
  if (begin > 0) c.last_request = c.line_started = Clock::now();
  c.buffer.erase(0, begin);
  if (c.buffer.size() > kMaxPartialLine) {
    std::string reply = json_error_reply("line too long");
    send_line(c.socket, reply, kLastWordMs);
    return Turn::Ends;
  }
  return Turn::Goes;
}

// The served client's time limits; Ends when one has run out.
Turn check_served(const Served& c, bool others_asked) {
  const long long idle_ms = ms_since(c.last_request);
  if (!c.buffer.empty() && ms_since(c.line_started) >= kPartialLineMs) {
    time_out(c.socket, "a request line left unfinished for 10 s");
    return Turn::Ends;
  }
  if (others_asked && idle_ms >= kIdleWhileOthersWaitMs) {
    time_out(c.socket, "no request for 5 s while another client waits");
    return Turn::Ends;
  }
  if (idle_ms >= kIdleMs) {
    time_out(c.socket, "no request for 120 s");
    return Turn::Ends;
  }
  if (others_asked && ms_since(c.started) >= kTurnWhileOthersWaitMs) {
    time_out(c.socket, "served for 10 s while another client waits");
    return Turn::Ends;
  }
  return Turn::Goes;
}

}  // namespace

void tcp_debug_server_control_init(TcpDebugServerControl& control) {
  control.stopping.store(false);
  control.listener.store(platform::kInvalidSocket);
  control.client.store(platform::kInvalidSocket);
  control.bound_port.store(0);
  control.listen_failed.store(false);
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
  const platform::SocketHandle listener = platform::loopback_listen(port, kBacklog, error);
  if (listener == platform::kInvalidSocket) {
    platform::debug_server_log.err("listening on 127.0.0.1:%u failed: %s\n", unsigned(port), error.c_str());
    control.listen_failed.store(true);
    return false;
  }
  platform::socket_set_nonblocking(listener);
  const uint16_t bound = platform::socket_local_port(listener);
  control.bound_port.store(bound);
  platform::out_now("native: tcp_debug_server listening on 127.0.0.1:%u\n", unsigned(bound));
  {
    std::lock_guard<std::mutex> lock(control.sockets);
    control.listener.store(listener);
    if (control.stopping.load()) platform::socket_shutdown(listener);
  }
  std::deque<Waiting> waiting;
  Served served;
  std::vector<platform::SocketHandle> sockets;
  std::unique_ptr<bool[]> ready;
  size_t ready_capacity = 0;
  auto end_turn = [&] {
    take_and_close(control, control.client);
    served = Served{};
  };
  bool quit = false;
  while (!control.stopping.load() && !quit) {
    // The next turn goes to the connection that asked first.
    if (served.socket == platform::kInvalidSocket) {
      for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (!it->asked) continue;
        served.socket = it->socket;
        served.started = served.last_request = served.line_started = Clock::now();
        waiting.erase(it);
        std::lock_guard<std::mutex> lock(control.sockets);
        control.client.store(served.socket);
        if (control.stopping.load()) platform::socket_shutdown(served.socket);
        break;
      }
    }
    bool room = waiting.size() < kMaxWaiting;
    for (const Waiting& w : waiting) room = room || !w.asked;
    // [0] the served client, [1] the listener (when a connection has room),
    // then the waiting ones.
    sockets.assign({served.socket, room ? listener : platform::kInvalidSocket});
    for (const Waiting& w : waiting) sockets.push_back(w.asked ? platform::kInvalidSocket : w.socket);
    if (ready_capacity < sockets.size()) {
      ready_capacity = sockets.size() * 2;
      ready.reset(new bool[ready_capacity]);
    }
    platform::socket_wait_any(sockets.data(), ready.get(), sockets.size(), kPollMs);
    if (control.stopping.load()) break;
    for (size_t i = 0; i < waiting.size(); ++i)
      if (ready[i + 2]) waiting[i].asked = true;

    if (ready[1]) {
      for (size_t k = 0; k < kAcceptsPerPass; ++k) {
        bool persistent = false;
        const platform::SocketHandle client = platform::socket_accept(listener, persistent, error);
        // Out of descriptors, or too many waiting: the oldest connection
        // that asked nothing makes room.
        const bool full = client != platform::kInvalidSocket && waiting.size() >= kMaxWaiting;
        if (full || (client == platform::kInvalidSocket && persistent)) {
          auto idle = std::find_if(waiting.begin(), waiting.end(), [](const Waiting& w) { return !w.asked; });
          if (idle == waiting.end()) {
            platform::socket_close(client);
            // Out of descriptors repeats at once: wait instead of spinning.
            if (!full) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            break;
          }
          time_out(idle->socket, "too many connections wait, and this one asked nothing", kShedSendMs);
          platform::socket_close(idle->socket);
          waiting.erase(idle);
        }
        if (client == platform::kInvalidSocket) {
          if (!persistent) break;
          continue;
        }
        waiting.push_back({client, Clock::now(), false});
      }
    }

    // Connections that ask nothing are shed.
    bool others_asked = false;
    for (auto it = waiting.begin(); it != waiting.end();) {
      others_asked = others_asked || it->asked;
      const bool someone_else = served.socket != platform::kInvalidSocket || waiting.size() > 1;
      const long long idle_ms = ms_since(it->since);
      const char* why = it->asked ? nullptr
                        : someone_else && idle_ms >= kIdleWhileOthersWaitMs
                            ? "no request for 5 s while another client waits"
                        : idle_ms >= kIdleMs ? "no request for 120 s"
                                             : nullptr;
      if (!why) {
        ++it;
        continue;
      }
      time_out(it->socket, why, kShedSendMs);
      platform::socket_close(it->socket);
      it = waiting.erase(it);
    }

    if (served.socket == platform::kInvalidSocket) continue;
    Turn turn = ready[0] ? serve_input(served, hooks, control) : Turn::Goes;
    if (turn == Turn::Goes) turn = check_served(served, others_asked);
    if (turn == Turn::Quit) quit = true;
    if (turn != Turn::Goes) end_turn();
  }
  end_turn();
  for (const Waiting& w : waiting) platform::socket_close(w.socket);
  take_and_close(control, control.listener);
  return true;
}
