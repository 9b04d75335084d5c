// The observe server of windowed play: the loopback debug server on its own
// thread, reading the running game, pausing and resuming it through the
// observe pause flags, and handing the commands that change the machine to
// the main thread, which runs them between frames.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "diagnostics/debug_server.h"
#include "persistence/action_pump.h"
#include "run/debug_callbacks.h"

namespace velmorant {

struct RunSession;

struct ObserveServer {
  TcpDebugServerControl control;
  ExtensionContext extension;
  TcpDebugServerHooks hooks;
  std::thread thread;
  // One piece of work at a time from the server thread, run by the main
  // thread between frames.
  std::mutex mutex;
  std::condition_variable changed;
  const std::function<void()>* work = nullptr;
  bool work_done = false;
  bool shutting_down = false;
};

// Starts the server on `port` (127.0.0.1) and says so on standard error.
void start_observe_server(ObserveServer& server, RunSession& session, uint16_t port);
// The main thread's side, once per frame and per paused pass.
void serve_observe_work(ObserveServer& server);
// Wakes the waiting requests (the action pump's savestate slot too), stops
// the server and joins its thread.
void stop_observe_server(ObserveServer& server, ObserverRequestSlot& savestates);

}  // namespace velmorant
