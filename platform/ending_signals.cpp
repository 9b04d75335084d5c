#include "platform/ending_signals.h"

#include <unistd.h>
#include <csignal>
#include <cstring>

#include "platform/log.h"

namespace platform {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM, SIGPWR};

volatile sig_atomic_t g_ending = 0;
bool g_installed = false;

void on_ending_signal(int signal) {
  if (g_ending != 0) {
    // Asked twice: the run did not end in time. The default action now.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    raise(signal);
    return;
  }
  g_ending = signal;
  const char* name = ending_signal_name(signal);
  const char* parts[] = {program_log.tag(), name, ": ending the run; the battery save is written first\n"};
  for (const char* p : parts) (void)!::write(2, p, std::strlen(p));
}

}  // namespace

const char* ending_signal_name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGXCPU: return "SIGXCPU";
    case SIGALRM: return "SIGALRM";
    case SIGPWR: return "SIGPWR";
    default: return "a signal";
  }
}

void catch_ending_signals() {
  if (g_installed) return;
  g_installed = true;
  struct sigaction sa {};
  sa.sa_handler = on_ending_signal;
  sigemptyset(&sa.sa_mask);
  for (int s : kEndingSignals) sigaddset(&sa.sa_mask, s);
  // Interrupted waits go on; the loops look at the flag each frame.
  sa.sa_flags = SA_RESTART;
  for (int s : kEndingSignals) {
    struct sigaction old {};
    // A signal the parent set to be ignored (nohup) stays ignored.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &sa, nullptr);
  }
}

int ending_signal() { return g_ending; }

}  // namespace platform
