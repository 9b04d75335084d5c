#include "run/run_game.h"

#include <cstdio>

#include "machine/bus.h"
#include "platform/log.h"
#include "run/exit_report.h"
#include "run/machine_setup.h"
#include "run/run_loop.h"
#include "run/run_options.h"
#include "run/run_session.h"
#include "run/startup.h"
#include "runtime/dispatch.h"
#include "runtime/exceptions.h"
#include "runtime/execution_core.h"
#include "runtime/memory_interface.h"
#include "selfheal/heal_manager.h"
#include "video/ppu.h"

namespace velmorant {

RunSession::RunSession(const RunOptions& descriptor) : options(descriptor) {}

RunSession::~RunSession() {
  // The machine must not stay bound to the execution core once it is gone.
  if (bus && runtime_current_bus() == bus.get()) runtime_attach_bus(nullptr);
  if (ppu && runtime_current_ppu() == ppu.get()) runtime_set_current_ppu(nullptr);
}

uint32_t RunSession::view_width() const { return ppu ? ppu->frame_width() : 240; }
uint32_t RunSession::view_height() const { return ppu ? ppu->frame_height() : 160; }

namespace {

int run(RunSession& s) {
  if (int code = run_startup(s); code >= 0) return code;
  if (int code = build_and_bind_machine(s); code >= 0) {
    if (s.core_bound) runtime_clear_execution_context();
    return code;
  }
  int code = run_selected_mode(s);
  if (code < 0) code = finish_run(s);
  // The worker reads the cartridge image: it stops before the machine goes.
  selfheal::self_heal_shutdown();
  return code;
}

}  // namespace

int run_game(int argc, const char* const* argv, const RunOptions& options, RunEnd& end) {
  // Nothing of a run may outlive it in the execution core: the machine's
  // set-up starts from the core's full reset, and the end takes the run's
  // hooks away.
  // The run sets its own once its launch configuration is final.
  platform::set_quiet(false);
  int code = 1;
  {
    const platform::LastErrorLine last_line;
    RunSession session(options);
    session.argc = argc;
    session.argv = argv;
    code = run(session);
    end.played = session.ppu && session.ppu->frame_counter > 0;
    end.refusal = last_line.text();
    platform::flush();
  }
  runtime_core_clear_run_hooks();
  return code;
}

int run_game(int argc, const char* const* argv, const RunOptions& options) {
  RunEnd end;
  return run_game(argc, argv, options, end);
}

}  // namespace velmorant
