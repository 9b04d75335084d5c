#include "run/exit_report.h"

#include <algorithm>
#include <cstdio>

#include "audio/apu.h"
#include "diagnostics/widescreen_probes.h"
#include "machine/bus.h"
#include "machine/io_diagnostics.h"
#include "persistence/frame_image_files.h"
#include "persistence/session_diagnostics.h"
#include "persistence/suspend_files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "run/action_wiring.h"
#include "run/replay_road.h"
#include "run/run_session.h"
#include "run/state_roads.h"
#include "run/windowed_play.h"
#include "runtime/break_poll.h"
#include "runtime/cpu_state.h"
#include "runtime/exceptions.h"
#include "runtime/time_base.h"
#include "video/ppu.h"

namespace velmorant {

namespace {

void write_mmio_dump() {
  const auto& path = platform::switches().mmio_dump;
  if (!path || path->empty()) return;
  std::string text = "idx,cycle,pc,addr,value,size\n";
  const uint64_t oldest = gba_mmio_capture_oldest();
  const uint64_t total = gba_mmio_capture_total();
  gba::MmioCaptureRecord records[1024];
  char line[128];
  for (uint64_t next = oldest; next < total;) {
    uint64_t first = next;
    const uint64_t got = gba_mmio_capture_copy(next, 1024, records, &first);
    if (got == 0) break;
    for (uint64_t i = 0; i < got; ++i) {
      const gba::MmioCaptureRecord& r = records[i];
      const int n =
          std::snprintf(line, sizeof line, "%llu,%llu,0x%08x,0x%08x,0x%x,%u\n", (unsigned long long)(first + i),
                        (unsigned long long)r.clock, r.pc, r.address, r.value, r.size);
      text.append(line, size_t(n));
    }
    next = first + got;
  }
  std::string error;
  if (!platform::write_file_atomic(*path, text.data(), text.size(), error)) {
    platform::mmio_dump_log.err("%s\n", error.c_str());
    return;
  }
  platform::mmio_dump_log.err("wrote %llu..%llu -> %s\n", (unsigned long long)oldest, (unsigned long long)total,
                              path->c_str());
}

size_t count_nonzero(const uint8_t* bytes, size_t size) {
  size_t n = 0;
  for (size_t i = 0; i < size; ++i) n += bytes[i] != 0;
  return n;
}

// A dump that cannot be written is a failed end of the run.
bool write_picture_dumps(const RunSession& s) {
  const LaunchConfig& c = s.config;
  if (c.dump_bmp.empty() && c.dump_png.empty()) return true;
  const std::vector<uint8_t> picture = compose_dump_picture(s);
  bool ok = true;
  if (!c.dump_bmp.empty() && !write_bmp_rgb24(c.dump_bmp, picture.data(), s.view_width(), s.view_height())) {
    platform::runtime_log.err("failed to write %s\n", c.dump_bmp.c_str());
    ok = false;
  }
  if (!c.dump_png.empty() && !write_png_rgb24(c.dump_png, picture.data(), s.view_width(), s.view_height())) {
    platform::runtime_log.err("failed to write %s\n", c.dump_png.c_str());
    ok = false;
  }
  return ok;
}

void print_statistics(const RunSession& s) {
  const gba::GbaBus& bus = *s.bus;
  const gba::GbaPpu& ppu = *s.ppu;
  platform::out(
      "\nfinal_pc=0x%08x unmapped=%zu io_unhandled=%zu steps=%llu cycles=%llu ppu_vcount=%u "
      "ppu_frames=%llu frames_presented=%d\n",
      g_cpu.R[15], size_t(bus.unmapped_count), size_t(bus.io.io_unhandled), (unsigned long long)s.step.steps,
      (unsigned long long)g_runtime_cycles, unsigned(ppu.vcount), (unsigned long long)ppu.frame_counter,
      int(s.presented));
  platform::out("pal_nonzero=%zu/1024 vram_nonzero=%zu/98304 oam_nonzero=%zu/1024\n",
                count_nonzero(bus.palette, gba::GbaBus::kPaletteSize), count_nonzero(bus.vram, gba::GbaBus::kVramSize),
                count_nonzero(bus.oam, gba::GbaBus::kOamSize));
  if (bus.page_mapper.enabled)
    platform::out("matrix_maps=%u matrix_highest_physical_end=0x%08x\n", bus.page_mapper.transfer_count,
                  bus.page_mapper.highest_source_end);
}

}  // namespace

std::vector<uint8_t> compose_dump_picture(const RunSession& s) {
  const gba::GbaBus& bus = *s.bus;
  std::vector<uint8_t> picture(size_t(s.view_width()) * s.view_height() * 3);
  s.ppu->copy_frame(picture.data(), bus.io.reg16(gba::io_reg::kDispcnt), bus.io.regs, bus.vram, bus.oam, bus.palette);
  return picture;
}

namespace {

// The widescreen probes' reports, for the wider of the two margins.
void write_probe_reports(const RunSession& s) {
  const int32_t extra = int32_t(std::max(s.ppu->margin_left, s.ppu->margin_right));
  const auto& probe = platform::switches().ws_probe_dump;
  if (ws_probe_armed() && probe && !probe->empty()) ws_probe_write_report(*probe, extra);
  const auto& sidecar = platform::switches().ws_sc_dump;
  if (ws_sidecar_armed() && sidecar && !sidecar->empty()) ws_sidecar_write_report(*sidecar, extra);
}

}  // namespace

int finish_run(RunSession& s) {
  LaunchConfig& c = s.config;
  const uint64_t end_ns = platform::monotonic_ns();
  const uint64_t end_frame = s.ppu->frame_counter;
  runtime_set_present_in_place_hook({});
  runtime_set_host_pump_hook({});

  if (s.phases.enabled() && s.phases.count() > 0) {
    std::string error;
    const int64_t written = s.phases.write_csv(s.phase_path, &error);
    if (written < 0) platform::frame_phase_log.err("%s\n", error.c_str());
    if (written >= 0) {
      platform::frame_phase_log.err("dumped %llu frames -> %s\n", (unsigned long long)written, s.phase_path.c_str());
    }
  }
  write_mmio_dump();
  // The save before the window's teardown: what the game last wrote reaches
  // its file whatever the display does to the window meanwhile.
  const BatterySaveResult battery = write_battery_save(s.battery);
  close_windowed_play(s);
  s.bus->apu.report_mp2k_shadow("exit");
  // A marker survives only beside the suspend state a termination wrote.
  if (!s.actions.suspend_kept) remove_suspend_pending(StatePaths{c.rom_path, c.state_dir});

  if (c.frames >= 0) {
    const double seconds = double(end_ns - s.start_ns) / 1e9;
    const double guest_fps = seconds > 0 ? double(end_frame - s.start_frame) / seconds : 0.0;
    const double present_fps = seconds > 0 ? double(s.presented) / seconds : 0.0;
    platform::out(
        "%s start_frame=%llu end_frame=%llu presented=%llu view_width=%u uncapped=%u seconds=%.6f "
        "guest_fps=%.3f present_fps=%.3f\n",
        c.window ? "bounded_window" : "bounded_run", (unsigned long long)s.start_frame, (unsigned long long)end_frame,
        (unsigned long long)s.presented, s.view_width(), c.uncapped ? 1u : 0u, seconds, guest_fps, present_fps);
  }

  // Windowed and headless runs alike leave a record of how the session
  // ended, when asked to.
  write_session_diagnostics(session_diagnostics_source(s.options), "exit", end_frame);
  if (s.replay) s.replay->stop_capture();
  int exit_code = replay_exit_code(s);
  bool dumps = true;
  if (!c.dump_state.empty()) {
    std::string error;
    if (!save_state_file(s, c.dump_state, error)) {
      platform::err("Final diagnostic snapshot failed: %s\n", error.c_str());
      if (exit_code == 0) exit_code = 1;  // a replay's 3 or 4 stands
      dumps = false;
    }
  }
  if (dumps) {
    if (!write_picture_dumps(s) && exit_code == 0) exit_code = 1;
    print_statistics(s);
  }
  write_probe_reports(s);
  platform::flush();
  write_exit_dumps(s.exit_dumps);
  runtime_clear_execution_context();
  if (exit_code == 0 && battery == BatterySaveResult::Failed) exit_code = 1;
  // A window that could not show the game, or frame dumps that could not
  // be written, are a failed run, whatever else went well.
  if (exit_code == 0 && (s.window_failed || s.frame_dumps.failed)) exit_code = 1;
  runtime_set_vblank_hook({});
  runtime_set_frame_start_hook({});
  platform::flush();
  return exit_code;
}

}  // namespace velmorant
