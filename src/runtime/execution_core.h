// The execution core's one owner: it binds a machine and its picture unit,
// and it is the one place that puts the core's records and hooks back. The
// records stay the globals the interpreter and the generated code read (the
// generated code names them); the program's run set-up, its run entry and
// the tests all reset them through here.
#pragma once

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

// Binds `bus` and `ppu` (null unbinds) and resets a run's records as a fresh
// process has them: execution context, frame stop, idle sites, interrupt
// nesting, time base, call stack, slices, trace ring and dispatch misses.
void runtime_core_bind(gba::GbaBus* bus, gba::GbaPpu* ppu);

// The hooks a run installs into the core: the force-interpreter predicate,
// the native-table override, the sound driver's dispatch watch and the
// game's RAM code probe.
void runtime_core_clear_run_hooks();

// Everything as a fresh process has it, unbound: a run's records and hooks
// and what a run installs before its bind (native tables, symbols, host
// hooks, the BIOS call hook, the break point), the guest CPU as the handheld
// leaves reset. The one reset: the product's machine set-up starts with it
// (so whatever it installs comes after), and so does each test's runtime.
void runtime_core_reset();
