// The request loop's answer to one line, and the commands that drive the run:
// ping, frames and steps, run state, registers, counters, keys, the break
// address, symbols and snapshots.
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "armv4t/cpu_state.h"
#include "diagnostics/debug_commands.h"
#include "machine/bus.h"
#include "runtime/break_poll.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "video/ppu.h"

namespace {

namespace fs = std::filesystem;
using Handler = void (*)(const TcpDebugServerHooks&, const DebugRequest&, std::string&);

constexpr uint64_t kMaxRunFrames = 1000000;

uint64_t frame_number(const TcpDebugServerHooks& h) {
  if (h.sync_frames) return *h.sync_frames;
  return h.ppu ? h.ppu->frame_counter : 0;
}

uint64_t value_or_zero(const uint64_t* p) { return p ? *p : 0; }

uint32_t interp_cpsr(const armv4t::CpuState& c) {
  const uint8_t f = c.flags;
  return uint32_t(f & 1) << 31 | uint32_t(f >> 1 & 1) << 30 | uint32_t(f >> 2 & 1) << 29 | uint32_t(f >> 3 & 1) << 28 |
         uint32_t(f >> 4 & 1) << 7 | uint32_t(f >> 5 & 1) << 6 | uint32_t(f >> 6 & 1) << 5 | (c.mode & 0x1F);
}

bool read_registers(const TcpDebugServerHooks& h, uint32_t regs[16], uint32_t& cpsr) {
  if (h.cpu) {
    for (int i = 0; i < 16; ++i) regs[i] = h.cpu->R[i];
    cpsr = h.cpu->cpsr;
    return true;
  }
  if (h.interp_cpu) {
    for (int i = 0; i < 16; ++i) regs[i] = h.interp_cpu->r[i];
    cpsr = interp_cpsr(*h.interp_cpu);
    return true;
  }
  return false;
}

uint32_t current_pc(const TcpDebugServerHooks& h) {
  uint32_t regs[16] = {}, cpsr = 0;
  return read_registers(h, regs, cpsr) ? regs[15] : 0;
}

// Work that changes guest memory or drains the sound unit: between frames on
// the guest's thread when the run asks for it.
void guest_side(const TcpDebugServerHooks& h, std::string& reply, const std::function<void()>& work) {
  if (!h.between_frames) {
    work();
    return;
  }
  std::string error;
  if (!h.between_frames(work, error)) debug_error_reply(reply, error.empty() ? "request not served" : error);
}

void cmd_ping(const TcpDebugServerHooks&, const DebugRequest&, std::string& r) {
  r = "{\"ok\":true,\"who\":\"velmorant_native\"}";
}

void cmd_run_frames(const TcpDebugServerHooks& h, const DebugRequest& q, std::string& r) {
  if (!h.step) return debug_error_reply(r, "step callback not wired");
  if (!json_find_member(q.object, "n")) return debug_error_reply(r, "missing n");
  // A count beyond the largest run (1e300 among them) or not a count at all
  // is refused, as the command line's --frames refuses one.
  const auto n = debug_arg_number(q, "n");
  if (!n || *n > kMaxRunFrames)
    return debug_error_reply(r,
                             "n is out of range: run_frames takes 0 to " + std::to_string(kMaxRunFrames) + " frames");
  if (const auto keys = debug_arg_number(q, "keyinput")) {
    if (!h.bus) return debug_error_reply(r, "bus unavailable");
    h.bus->io.set_keys(uint16_t(*keys & 0x3FF));
  }
  uint64_t frames = 0;
  while (frames < *n && h.step()) ++frames;
  r.clear();
  debug_appendf(r, "{\"ok\":%s,\"frames\":%llu,\"frame\":%llu}", frames == *n ? "true" : "false",
                (unsigned long long)frames, (unsigned long long)frame_number(h));
}

void cmd_frame(const TcpDebugServerHooks& h, const DebugRequest&, std::string& r) {
  r.clear();
  debug_appendf(r, "{\"ok\":true,\"frame\":%llu}", (unsigned long long)frame_number(h));
}

void cmd_step_inst(const TcpDebugServerHooks& h, const DebugRequest&, std::string& r) {
  if (!h.step_inst) return debug_error_reply(r, "step_inst callback not wired");
  const bool ok = h.step_inst();
  uint32_t regs[16] = {}, cpsr = 0;
  const bool have = read_registers(h, regs, cpsr);
  r.clear();
  debug_appendf(r, "{\"ok\":%s,\"pc\":%u,\"frame\":%llu,\"cycles\":%u,\"cycles_elapsed\":%llu", ok ? "true" : "false",
                have ? regs[15] : 0u, (unsigned long long)frame_number(h),
                h.last_step_cycles ? *h.last_step_cycles : 0u, (unsigned long long)value_or_zero(h.cycles_elapsed));
  if (have) {
    for (int i = 0; i < 15; ++i) debug_appendf(r, ",\"r%d\":%u", i, regs[i]);
    debug_appendf(r, ",\"cpsr\":%u", cpsr);
  }
  r += '}';
}

void cmd_step(const TcpDebugServerHooks& h, const DebugRequest&, std::string& r) {
  if (!h.step) return debug_error_reply(r, "step callback not wired");
  const bool ok = h.step();
  r.clear();
  debug_appendf(r, "{\"ok\":%s,\"frame\":%llu}", ok ? "true" : "false", (unsigned long long)frame_number(h));
}

void cmd_resume(const TcpDebugServerHooks& h, const DebugRequest&, std::string& r) {
  if (h.resume) h.resume();
  r = "{\"ok\":true,\"run\":\"running\"}";
}

void cmd_pause(const TcpDebugServerHooks& h, const DebugRequest&, std::string& r) {
  if (h.pause) h.pause();
  r = h.run_status ? h.run_status() : "{\"ok\":true,\"run\":\"paused\"}";
}

void cmd_run_status(const TcpDebugServerHooks& h, const DebugRequest&, std::string& r) {
  r = h.run_status ? h.run_status() : "{\"ok\":false,\"error\":\"no run_status\"}";
}

void cmd_registers(const TcpDebugServerHooks& h, const DebugRequest&, std::string& r) {
  uint32_t regs[16] = {}, cpsr = 0;
  if (!read_registers(h, regs, cpsr)) return debug_error_reply(r, "cpu unavailable");
  r = "{\"ok\":true";
  for (int i = 0; i < 16; ++i) debug_appendf(r, ",\"r%d\":%u", i, regs[i]);
  debug_appendf(r, ",\"cpsr\":%u}", cpsr);
}

void cmd_counters(const TcpDebugServerHooks& h, const DebugRequest&, std::string& r) {
  r.clear();
  debug_appendf(r,
                "{\"ok\":true,\"steps\":%llu,\"irq_entries\":%llu,\"swi_entries\":%llu,\"halt_steps\":%llu,"
                "\"vblank_irqs_raised\":%llu,\"cycles_elapsed\":%llu,\"last_step_cycles\":%u,\"sync_frames\":%llu}",
                (unsigned long long)value_or_zero(h.steps), (unsigned long long)value_or_zero(h.irq_entries),
                (unsigned long long)value_or_zero(h.swi_entries), (unsigned long long)value_or_zero(h.halt_steps),
                (unsigned long long)value_or_zero(h.vblank_irqs_raised),
                (unsigned long long)value_or_zero(h.cycles_elapsed), h.last_step_cycles ? *h.last_step_cycles : 0u,
                (unsigned long long)value_or_zero(h.sync_frames));
}

void cmd_misses(const TcpDebugServerHooks& h, const DebugRequest&, std::string& r) {
  if (!h.misses_query) return debug_error_reply(r, "misses_query callback not wired");
  r = h.misses_query();
}

void cmd_set_keyinput(const TcpDebugServerHooks& h, const DebugRequest& q, std::string& r) {
  if (!h.bus) return debug_error_reply(r, "bus unavailable");
  const auto value = debug_arg_number(q, "value");
  if (!value) return debug_error_reply(r, "missing value");
  r = "{\"ok\":true}";
  gba::GbaBus* bus = h.bus;
  const uint16_t keys = uint16_t(*value & 0x3FF);
  guest_side(h, r, [bus, keys] { bus->io.set_keys(keys); });
}

void cmd_set_break_pc(const TcpDebugServerHooks&, const DebugRequest& q, std::string& r) {
  const auto value = debug_arg_number(q, "value");
  if (!value) return debug_error_reply(r, "missing value");
  g_runtime_break_pc = uint32_t(*value);
  r = "{\"ok\":true}";
}

void cmd_symbol(const TcpDebugServerHooks&, const DebugRequest& q, std::string& r) {
  const auto addr = debug_arg_number(q, "addr");
  if (!addr) return debug_error_reply(r, "missing addr");
  uint32_t offset = 0, data_offset = 0;
  const char* name = runtime_lookup_symbol(uint32_t(*addr), &offset);
  const char* data = runtime_lookup_data_symbol(uint32_t(*addr), &data_offset);
  r.clear();
  debug_appendf(r, "{\"ok\":true,\"addr\":%llu,\"name\":", (unsigned long long)*addr);
  if (name) {
    json_append_string(r, name);
    debug_appendf(r, ",\"offset\":%u", offset);
  } else {
    r += "null,\"offset\":0";
  }
  r += ",\"data_name\":";
  if (data) {
    json_append_string(r, data);
    debug_appendf(r, ",\"data_offset\":%u", data_offset);
  } else {
    r += "null,\"data_offset\":0";
  }
  r += '}';
}

// The client's file: `path` as the reply shows it, `name` relative to the
// files folder for the callbacks.
bool path_argument(const TcpDebugServerHooks& h, const DebugRequest& q, std::string& path, std::string& name,
                   std::string& r) {
  std::string requested;
  if (!debug_arg_string(q, "path", requested) || requested.empty()) {
    debug_error_reply(r, "missing path");
    return false;
  }
  std::string error;
  if (!debug_confined_path(h.files_folder, requested, path, error)) {
    debug_error_reply(r, error);
    return false;
  }
  std::error_code ec;
  const fs::path base = fs::absolute(h.files_folder.empty() ? fs::path(".") : fs::path(h.files_folder), ec);
  name = fs::path(path).lexically_relative(base.lexically_normal()).string();
  return true;
}

void cmd_savestate_save(const TcpDebugServerHooks& h, const DebugRequest& q, std::string& r) {
  if (!h.savestate_save) return debug_error_reply(r, "savestate_save callback not wired");
  std::string path, name, error;
  if (!path_argument(h, q, path, name, r)) return;
  if (!h.savestate_save(name, error)) return debug_error_reply(r, error.empty() ? "savestate_save failed" : error);
  r = "{\"ok\":true,\"saved\":";
  json_append_string(r, path);
  r += '}';
}

void cmd_fp_save(const TcpDebugServerHooks& h, const DebugRequest& q, std::string& r) {
  if (!h.fp_save) return debug_error_reply(r, "fp_save callback not wired (insn fingerprinting unavailable)");
  std::string path, name;
  if (!path_argument(h, q, path, name, r)) return;
  const uint32_t count = h.fp_save(name);
  r.clear();
  debug_appendf(r, "{\"ok\":true,\"count\":%u}", count);
}

void cmd_savestate_load(const TcpDebugServerHooks& h, const DebugRequest& q, std::string& r) {
  if (!h.savestate_load && !h.savestate_load_where) return debug_error_reply(r, "savestate_load callback not wired");
  std::string path, name, error;
  if (!path_argument(h, q, path, name, r)) return;
  uint32_t pc = 0;
  uint64_t frame = 0;
  if (h.savestate_load_where) {
    // The guest runs on another thread: the position as that thread left it.
    if (!h.savestate_load_where(name, error, pc, frame))
      return debug_error_reply(r, error.empty() ? "savestate_load failed" : error);
  } else {
    if (!h.savestate_load(name, error)) return debug_error_reply(r, error.empty() ? "savestate_load failed" : error);
    pc = current_pc(h);
    frame = frame_number(h);
  }
  r.clear();
  debug_appendf(r, "{\"ok\":true,\"pc\":%u,\"frame\":%llu}", pc, (unsigned long long)frame);
}

void cmd_quit(const TcpDebugServerHooks&, const DebugRequest&, std::string& r) { r = "{\"ok\":true,\"bye\":true}"; }

template <int Region>
void cmd_read_memory(const TcpDebugServerHooks& h, const DebugRequest& q, std::string& r) {
  gba::GbaBus* b = h.bus;
  if (!b) return debug_error_reply(r, Region == 5 ? "ROM unavailable" : "bus unavailable");
  switch (Region) {
    case 0: return debug_read_region(b->ewram, sizeof b->ewram, q, r, 0x02000000);
    case 1: return debug_read_region(b->iwram, sizeof b->iwram, q, r, 0x03000000);
    case 2: return debug_read_region(b->palette, sizeof b->palette, q, r, 0x05000000);
    case 3: return debug_read_region(b->vram, sizeof b->vram, q, r, 0x06000000);
    case 4: return debug_read_region(b->oam, sizeof b->oam, q, r, 0x07000000);
    default:
      if (!b->rom || b->rom_size == 0) return debug_error_reply(r, "ROM unavailable");
      return debug_read_region(b->rom, b->rom_size, q, r, 0x08000000);
  }
}

// Commands that need the bus, with their routine.
template <void (*Routine)(gba::GbaBus&, std::string&)>
void on_bus(const TcpDebugServerHooks& h, const DebugRequest&, std::string& r) {
  if (!h.bus) return debug_error_reply(r, "bus unavailable");
  Routine(*h.bus, r);
}
template <void (*Routine)(gba::GbaBus&, const DebugRequest&, std::string&)>
void on_bus_request(const TcpDebugServerHooks& h, const DebugRequest& q, std::string& r) {
  if (!h.bus) return debug_error_reply(r, "bus unavailable");
  Routine(*h.bus, q, r);
}
template <void (*Routine)(gba::GbaBus&, const DebugRequest&, std::string&)>
void on_guest_side(const TcpDebugServerHooks& h, const DebugRequest& q, std::string& r) {
  if (!h.bus) return debug_error_reply(r, "bus unavailable");
  gba::GbaBus* bus = h.bus;
  guest_side(h, r, [bus, &q, &r] { Routine(*bus, q, r); });
}

void cmd_ppu_state(const TcpDebugServerHooks& h, const DebugRequest&, std::string& r) {
  if (!h.bus || !h.ppu) return debug_error_reply(r, "ppu unavailable");
  debug_ppu_state(*h.bus, *h.ppu, r);
}
template <bool Presentation>
void cmd_screenshot(const TcpDebugServerHooks& h, const DebugRequest&, std::string& r) {
  if (!h.bus || !h.ppu) return debug_error_reply(r, "ppu unavailable");
  debug_screenshot(*h.bus, *h.ppu, Presentation, r);
}
void cmd_irq_cap(const TcpDebugServerHooks&, const DebugRequest& q, std::string& r) { debug_irq_cap(q, r); }
void cmd_mmio_cap(const TcpDebugServerHooks&, const DebugRequest& q, std::string& r) { debug_mmio_cap(q, r); }
void cmd_runtime_trace(const TcpDebugServerHooks& h, const DebugRequest& q, std::string& r) {
  debug_runtime_trace(h, q, r);
}
void cmd_cyc_anchor(const TcpDebugServerHooks&, const DebugRequest& q, std::string& r) { debug_cyc_anchor(q, r); }

struct Command {
  std::string_view name;
  Handler handler;
};

// Commands that touch no guest state, or that hand their work to the
// guest's thread themselves (the savestates go through the action pump).
bool serves_itself(std::string_view name) {
  return name == "ping" || name == "pause" || name == "resume" || name == "continue" || name == "run_status" ||
         name == "quit" || name == "savestate_save" || name == "savestate_load";
}

constexpr Command kCommands[] = {
    {"ping", cmd_ping},
    {"run_frames", cmd_run_frames},
    {"frame", cmd_frame},
    {"step_inst", cmd_step_inst},
    {"step", cmd_step},
    {"step_to_vblank", cmd_step},
    {"continue", cmd_resume},
    {"resume", cmd_resume},
    {"pause", cmd_pause},
    {"run_status", cmd_run_status},
    {"read_oam", cmd_read_memory<4>},
    {"read_pal", cmd_read_memory<2>},
    {"read_vram", cmd_read_memory<3>},
    {"read_iwram", cmd_read_memory<1>},
    {"read_rom", cmd_read_memory<5>},
    {"write_mem", on_guest_side<debug_write_mem>},
    {"read_ewram", cmd_read_memory<0>},
    {"read_io", on_bus_request<debug_read_io>},
    {"matrix_state", on_bus<debug_matrix_state>},
    {"m4a_dump", on_bus<debug_m4a_dump>},
    {"m4a_detect", on_bus<debug_m4a_detect>},
    {"set_keyinput", cmd_set_keyinput},
    {"set_break_pc", cmd_set_break_pc},
    {"symbol", cmd_symbol},
    {"ppu_state", cmd_ppu_state},
    {"presentation_screenshot", cmd_screenshot<true>},
    {"screenshot", cmd_screenshot<false>},
    {"audio_samples", on_guest_side<debug_audio_samples>},
    {"audio_cap", on_guest_side<debug_audio_cap>},
    {"audio_state", on_guest_side<debug_audio_state>},
    {"audio_trace", on_bus_request<debug_audio_trace>},
    {"runtime_trace", cmd_runtime_trace},
    {"cyc_anchor", cmd_cyc_anchor},
    {"irq_cap", cmd_irq_cap},
    {"mmio_cap", cmd_mmio_cap},
    {"state_hash", on_bus<debug_state_hash>},
    {"registers", cmd_registers},
    {"counters", cmd_counters},
    {"misses", cmd_misses},
    {"savestate_save", cmd_savestate_save},
    {"fp_save", cmd_fp_save},
    {"savestate_load", cmd_savestate_load},
    {"quit", cmd_quit},
};

}  // namespace

bool debug_confined_path(const std::string& folder, const std::string& requested, std::string& out,
                         std::string& error) {
  std::error_code ec;
  const fs::path base = fs::absolute(folder.empty() ? fs::path(".") : fs::path(folder), ec).lexically_normal();
  const fs::path wanted(requested);
  const fs::path joined = (wanted.is_absolute() ? wanted : base / wanted).lexically_normal();
  const fs::path inside = joined.lexically_relative(base);
  if (ec || requested.find('\0') != std::string::npos || inside.empty() || *inside.begin() == ".." || inside == "." ||
      joined.filename().empty()) {
    error = "path outside the diagnostics folder: " + requested;
    return false;
  }
  out = joined.string();
  return true;
}

bool debug_answer_line(const TcpDebugServerHooks& hooks, const std::string& line, std::string& reply) {
  reply.clear();
  if (hooks.line_hook && hooks.line_hook(line, reply)) return false;
  if (line.find_first_not_of(" \t\r\n") == std::string::npos) {
    debug_error_reply(reply, "unknown command");
    return false;
  }
  const DebugRequest request = debug_parse_request(line);
  if (!request.error.empty()) {
    debug_error_reply(reply, "bad request: " + request.error);
    return false;
  }
  if (request.command.empty()) {
    debug_error_reply(reply, "missing cmd");
    return false;
  }
  for (const Command& c : kCommands) {
    if (c.name != request.command) continue;
    if (hooks.between_frames && !serves_itself(c.name)) {
      // Observe mode: the guest runs on the main thread, so every look at
      // the machine is taken there between frames, never alongside it.
      TcpDebugServerHooks inside = hooks;
      inside.between_frames = nullptr;
      std::string error;
      if (!hooks.between_frames([&] { c.handler(inside, request, reply); }, error))
        debug_error_reply(reply, error.empty() ? "request not served" : error);
      return false;
    }
    c.handler(hooks, request, reply);
    return c.handler == cmd_quit;
  }
  debug_error_reply(reply, "unknown command");
  return false;
}
