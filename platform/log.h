// The program's lines: every line the program prints for its user or its
// tests goes through here, to standard output or to the error stream, with
// the text exactly as given. Standard output keeps the C library's buffering
// (a pipe gets whole blocks) unless a line is printed "now"; the error
// stream's lines leave as they are printed. A subsystem's lines carry its
// tag through its category below; the run's quiet switch holds back the
// status lines and the notes. Not for signal handlers: they keep to write(2),
// with the tag of their category (tag() is a constant).
#pragma once

#include <cstdarg>
#include <string>

namespace platform {

// printf-style, to standard output / the error stream.
void out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void err(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vout(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void verr(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// A text as it is, no formatting, no line feed added.
void out_text(const char* text);
void err_text(const char* text);

// To standard output and out of the buffer at once: for the lines another
// process or a reader of a pipe waits on.
void out_now(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Everything printed so far leaves both streams: before the program ends,
// aborts or hands the terminal to another.
void flush();

// The run's quiet switch (--quiet and the modes that imply it), set by the
// run once its launch configuration is final; off until then.
void set_quiet(bool quiet);
bool quiet();

// A status line to standard output, held back while the run is quiet; the
// "now" form also sends it out of the buffer.
void status(const char* format, ...) __attribute__((format(printf, 1, 2)));
void status_now(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One subsystem's lines on the error stream, each begun with its tag; tag
// and text leave in a single write, so that threads do not split a line.
class LogCategory {
 public:
  constexpr explicit LogCategory(const char* tag) : tag_(tag) {}
  const char* tag() const { return tag_; }
  // Always printed.
  void err(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // Held back while the run is quiet.
  void note(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void verr(const char* format, va_list args) const __attribute__((format(printf, 2, 0)));

 private:
  const char* tag_;
};

inline constexpr LogCategory runtime_log{"[velmorant:runtime] "};
inline constexpr LogCategory diagnostics_log{"[velmorant:diagnostics] "};
inline constexpr LogCategory mods_log{"[velmorant:mods] "};
inline constexpr LogCategory save_log{"[velmorant:save] "};
inline constexpr LogCategory launcher_log{"[velmorant:launcher] "};
inline constexpr LogCategory launcher_profile_log{"[velmorant:launcher-profile] "};
inline constexpr LogCategory host_window_log{"host_window: "};
inline constexpr LogCategory hd_gpu_log{"hd_gpu: "};
inline constexpr LogCategory launcher_window_log{"[launcher] "};
inline constexpr LogCategory self_heal_log{"self_heal: "};
inline constexpr LogCategory runtime_arm_log{"runtime_arm: "};
inline constexpr LogCategory runtime_trace_log{"runtime_trace: "};
inline constexpr LogCategory x11_guard_log{"x11_guard: "};
// The execution core's own lines: fatal stops, host faults, host stack.
inline constexpr LogCategory runtime_core_log{"runtime: "};
// The program's line when a signal ends the run.
inline constexpr LogCategory program_log{"[velmorant] "};
inline constexpr LogCategory audio_log{"[audio] "};
inline constexpr LogCategory debug_script_log{"[dbg] "};
inline constexpr LogCategory debug_server_log{"tcp_debug_server: "};
inline constexpr LogCategory finder_log{"[finder] "};
inline constexpr LogCategory ws_probe_log{"[ws-probe] "};
inline constexpr LogCategory ws_sidecar_log{"[ws-sidecar] "};
inline constexpr LogCategory ws_draw_log{"[ws-dm] "};
// The execution core's diagnostics: jump tables, idle elision, render
// phase totals, interrupt nesting, the break ring and the cycle probe.
inline constexpr LogCategory jump_table_log{"[jt] "};
inline constexpr LogCategory idle_log{"[idle] "};
inline constexpr LogCategory phase_log{"[phase] "};
inline constexpr LogCategory runtime_irq_log{"runtime_irq: "};
inline constexpr LogCategory runtime_break_log{"runtime_break: "};
inline constexpr LogCategory cycle_probe_log{"[cycprobe] "};
// The machine's devices and bus.
inline constexpr LogCategory rtc_log{"rtc: "};
inline constexpr LogCategory gba_io_log{"[gba:io] "};
inline constexpr LogCategory gba_bus_log{"[gba:bus] "};
// The launcher's extras, its drawing and its start-up timing.
inline constexpr LogCategory netplay_log{"netplay: "};
inline constexpr LogCategory launcher_ui_log{"[zey] "};
inline constexpr LogCategory boot_timing_log{"[boot-timing] "};
// Key and pad bindings.
inline constexpr LogCategory pad_binds_log{"[pad_binds] "};
inline constexpr LogCategory keybinds_log{"[Keybinds] "};
// Exit dumps of the window and the run.
inline constexpr LogCategory present_cadence_log{"[present-cadence] "};
inline constexpr LogCategory mmio_dump_log{"[mmio-dump] "};
inline constexpr LogCategory frame_phase_log{"[frame-phase] "};

// While one lives, the last line printed to the error stream is kept: a run
// that ends before it plays can show the player why. One at a time.
class LastErrorLine {
 public:
  LastErrorLine();
  ~LastErrorLine();
  LastErrorLine(const LastErrorLine&) = delete;
  LastErrorLine& operator=(const LastErrorLine&) = delete;
  // The last non-empty line, without its line feed.
  std::string text() const;
};

}  // namespace platform
