#include "persistence/snapshot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "audio/apu.h"
#include "machine/bus.h"
#include "machine/bus_state.h"
#include "machine/hle_bios_services.h"
#include "platform/log.h"
#include "runtime/break_poll.h"
#include "runtime/call_stack.h"
#include "runtime/cpu_state.h"
#include "runtime/exceptions.h"
#include "runtime/flight_recorder.h"
#include "runtime/hle_bios_entry.h"
#include "runtime/memory_interface.h"
#include "runtime/time_base.h"
#include "video/ppu.h"

const SnapshotSectionInfo kSnapshotSections[size_t(SnapshotSection::Count)] = {
    {SnapshotSection::Cpu, snapshot_tag("CPU0"), "CPU0", true, 0, "snapshot: invalid CPU continuation"},
    {SnapshotSection::Bus, snapshot_tag("BUS0"), "BUS0", true, 0, "snapshot: invalid memory payload"},
    {SnapshotSection::Io, snapshot_tag("IO_0"), "IO_0", true, gba::kIoStateBytes, "snapshot: invalid I/O payload"},
    {SnapshotSection::Audio, snapshot_tag("AUD0"), "AUD0", true, gba::GbaApu::kStateBodySize,
     "snapshot: invalid audio payload"},
    {SnapshotSection::Save, snapshot_tag("SAV0"), "SAV0", true, 0, "snapshot: invalid save memory payload"},
    {SnapshotSection::Picture, snapshot_tag("PPU0"), "PPU0", true, 0, "snapshot: invalid picture payload"},
    {SnapshotSection::Meta, snapshot_tag("META"), "META", false, 24, nullptr},
    {SnapshotSection::Time, snapshot_tag("TIME"), "TIME", true, 48, "snapshot: invalid timing section size"},
    {SnapshotSection::Mods, snapshot_tag("MODS"), "MODS", false, 0, "snapshot: MODS preflight failed"},
};

namespace {

constexpr size_t kCpuRecordBytes = sizeof(RuntimeCpuState);
// A version 6 time base ends before the last stall's end.
constexpr size_t kOldTimeBytes = 40;
constexpr uint8_t kMagic[4] = {'G', 'B', 'A', 'S'};

const SnapshotSectionInfo& info(SnapshotSection s) { return kSnapshotSections[size_t(s)]; }

struct Span {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool present = false;
  SnapshotCursor cursor() const { return SnapshotCursor(data, size); }
};

void sha1_field(const char* text, uint8_t field[kSnapshotSha1Bytes]) {
  std::memset(field, 0, kSnapshotSha1Bytes);
  if (!text) return;
  for (size_t i = 0; i < kSnapshotSha1Bytes && text[i]; ++i) field[i] = uint8_t(text[i]);
}

bool mods_active(const SnapshotContext& c) {
  return c.mod_hooks && c.mod_hooks->active && c.mod_hooks->write && c.mod_states && c.mod_hooks->active(c.mod_states);
}

void append_cpu_payload(std::vector<uint8_t>& p) {
  const uint32_t* words = reinterpret_cast<const uint32_t*>(&g_cpu);
  for (size_t i = 0; i < kCpuRecordBytes / 4; ++i) snapshot_append_u32(p, words[i]);
  const uint32_t depth = runtime_call_depth();
  const uint32_t* stack = runtime_call_stack();
  snapshot_append_u32(p, depth);
  for (uint32_t i = 0; i < depth; ++i) snapshot_append_u32(p, stack[i]);
  std::vector<uint64_t> ledger;
  runtime_swi_ledger_save(ledger);
  snapshot_append_u32(p, uint32_t(ledger.size()));
  for (uint64_t e : ledger) snapshot_append_u64(p, e);
  // A BIOS service stopped before its end, only while one is held: the
  // guest goes on inside it after a load.
  const gba::HleResume& held = runtime_held_bios_service();
  if (!held.held()) return;
  snapshot_append_u32(p, held.number);
  for (uint32_t w : held.args) snapshot_append_u32(p, w);
  for (uint32_t w : held.position) snapshot_append_u32(p, w);
}

// The CPSR's mode field must name one of the seven ARM modes.
bool cpsr_mode_valid(uint32_t cpsr) {
  switch (cpsr & 0x1F) {
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x17:
    case 0x1B:
    case 0x1F: return true;
    default: return false;
  }
}

// A section owner's reader accepted the payload when it kept `ok` and read
// every byte.
bool consumed(const SnapshotCursor& c) { return c.ok && c.cur == c.end; }

bool owned(SnapshotSection s) {
  return s == SnapshotSection::Bus || s == SnapshotSection::Io || s == SnapshotSection::Audio ||
         s == SnapshotSection::Save || s == SnapshotSection::Picture;
}

// The one place an owned section meets its owner's reader, for the scratch
// check and for the live machine alike.
void load_owned(SnapshotSection s, gba::GbaBus& bus, gba::GbaPpu& ppu, SnapshotCursor& c) {
  switch (s) {
    case SnapshotSection::Bus: bus.load_state(c); break;
    case SnapshotSection::Io: {
      bus.io.load_state(c);
      // The table follows the restored WAITCNT; the buffer's timed state is
      // the memory section's, which switching the buffer on must not start
      // afresh.
      const gba::CartridgePrefetch buffer = bus.live_waits->buffer;
      bus.reapply_wait_control();
      bus.live_waits->buffer = buffer;
      break;
    }
    case SnapshotSection::Audio: bus.apu.load_state(c); break;
    case SnapshotSection::Save: bus.save.load_state(c); break;
    case SnapshotSection::Picture: ppu.load_state(c); break;
    default: break;
  }
}

// Scratch units take the owned sections before the live machine does. Each
// reader's verdict rests on the payload alone, so the units are made once per
// thread and reused: new ones would cost megabytes of fresh pages per load.
// The picture unit's reader clears the process-wide view records; they are
// put back so the check leaves no trace.
bool check_owned_sections(const Span* spans, std::string& error) {
  thread_local std::unique_ptr<gba::GbaBus> bus;
  thread_local std::unique_ptr<gba::GbaPpu> ppu;
  if (!bus) bus = std::make_unique<gba::GbaBus>();
  if (!ppu) ppu = std::make_unique<gba::GbaPpu>();
  const uint16_t* backdrop = gba::ppu_backdrop_image();
  const gba::ViewTransformRecord* transform = gba::ppu_view_transform();
  const gba::ViewTableRecord* table = gba::ppu_view_table_record();
  const char* refusal = nullptr;
  for (const SnapshotSectionInfo& s : kSnapshotSections) {
    if (!owned(s.section)) continue;
    SnapshotCursor c = spans[size_t(s.section)].cursor();
    bool accepted = false;
    try {
      load_owned(s.section, *bus, *ppu, c);
      accepted = consumed(c);
    } catch (const std::invalid_argument&) {
      accepted = false;
    }
    if (!accepted) {
      refusal = s.refusal;
      break;
    }
  }
  gba::ppu_set_backdrop_image(backdrop);
  gba::ppu_set_view_transform(transform);
  gba::ppu_set_view_table_record(table);
  if (refusal) error = refusal;
  return refusal == nullptr;
}

// Walks `count` sections after the head, recording where each section of
// the list lies. The first fault in file order decides the text; repeated
// tags that are not in the list are found by sorting, so a file of many tiny
// sections costs memory in proportion to its size only.
const char* walk_sections(const uint8_t* data, size_t size, uint32_t count, Span* spans) {
  std::vector<std::pair<uint32_t, uint32_t>> others;  // tag, index
  uint32_t first_repeat = UINT32_MAX;
  const char* fault = nullptr;
  size_t at = kSnapshotHeadBytes;
  uint32_t i = 0;
  for (; i < count; ++i) {
    if (size - at < 8) {
      fault = "snapshot: truncated section header";
      break;
    }
    SnapshotCursor head(data + at, 8);
    const uint32_t tag = head.read_u32();
    const uint32_t length = head.read_u32();
    at += 8;
    if (length > size - at) {
      fault = "snapshot: section overruns file";
      break;
    }
    bool listed = false;
    for (const SnapshotSectionInfo& s : kSnapshotSections) {
      if (s.tag != tag) continue;
      listed = true;
      if (spans[size_t(s.section)].present) first_repeat = std::min(first_repeat, i);
      spans[size_t(s.section)] = Span{data + at, length, true};
    }
    if (first_repeat != UINT32_MAX) break;
    if (!listed) others.emplace_back(tag, i);
    at += length;
  }
  std::sort(others.begin(), others.end());
  for (size_t k = 1; k < others.size(); ++k)
    if (others[k].first == others[k - 1].first) first_repeat = std::min(first_repeat, others[k].second);
  if (first_repeat <= i && first_repeat != UINT32_MAX) return "snapshot: duplicate section";
  if (fault) return fault;
  if (at != size) return "snapshot: trailing container data";
  return nullptr;
}

}  // namespace

bool snapshot_read_cpu_section(SnapshotCursor& cursor, bool apply) {
  RuntimeCpuState cpu{};
  if (cursor.remaining() >= kCpuRecordBytes) {
    uint32_t* words = reinterpret_cast<uint32_t*>(&cpu);
    for (size_t i = 0; i < kCpuRecordBytes / 4; ++i) words[i] = cursor.read_u32();
  } else {
    cursor.cur = cursor.end;
    cursor.ok = false;
  }
  const uint32_t depth = cursor.read_u32();
  if (!cursor.ok || depth > kSnapshotMaxCallDepth || cursor.remaining() < size_t(depth) * 4) return false;
  uint32_t stack[kSnapshotMaxCallDepth];
  for (uint32_t i = 0; i < depth; ++i) stack[i] = cursor.read_u32();
  const uint32_t count = cursor.read_u32();
  if (!cursor.ok || count > kSnapshotMaxLedgerEntries || cursor.remaining() < size_t(count) * 8) return false;
  std::vector<uint64_t> ledger(count);
  for (uint64_t& e : ledger) e = cursor.read_u64();
  gba::HleResume held;
  if (cursor.ok && cursor.remaining() != 0) {
    held.number = cursor.read_u32();
    for (uint32_t& w : held.args) w = cursor.read_u32();
    for (uint32_t& w : held.position) w = cursor.read_u32();
    if (!gba::hle_bios_service_stops(held.number)) return false;
  }
  if (!consumed(cursor)) return false;
  if (!cpsr_mode_valid(cpu.cpsr)) return false;
  if (!apply) return true;
  g_cpu = cpu;
  runtime_call_stack_restore(stack, depth);
  runtime_swi_ledger_restore(ledger);
  runtime_hold_bios_service(held);
  return true;
}

bool snapshot_serialize(std::vector<uint8_t>& out, const SnapshotContext& c, std::string& error) {
  runtime_restart_privileged_frame_count();
  if (!c.bus || !c.ppu) {
    error = "snapshot: bus/ppu not wired";
    return false;
  }
  // An acknowledgement of IF that took requests before the devices made
  // them holds until they pass its cycle, which no state keeps: they are
  // brought to the clock first.
  if (c.bus->io.if_acked_ahead.bits != 0) {
    if (c.bus == g_runtime_bus) runtime_catch_up_devices();
    c.bus->io.if_acked_ahead = {};
  }
  uint8_t sha1[kSnapshotSha1Bytes];
  sha1_field(c.rom_sha1, sha1);

  std::vector<uint8_t> mods;
  const bool with_mods = mods_active(c);
  if (with_mods && !c.mod_hooks->write(c.mod_states, mods, error)) return false;

  // Nothing below can fail, so the container is built in place: `out` keeps
  // its storage from one capture to the next, and each payload is appended
  // behind its head with the length filled in afterwards.
  out.clear();
  snapshot_append_bytes(out, kMagic, 4);
  snapshot_append_u32(out, kSnapshotVersion);
  snapshot_append_bytes(out, sha1, sizeof sha1);
  snapshot_append_u32(out, with_mods ? 9 : 8);

  for (const SnapshotSectionInfo& s : kSnapshotSections) {
    if (s.section == SnapshotSection::Mods && !with_mods) continue;
    snapshot_append_u32(out, s.tag);
    const size_t length_at = out.size();
    snapshot_append_u32(out, 0);
    switch (s.section) {
      case SnapshotSection::Cpu: append_cpu_payload(out); break;
      case SnapshotSection::Bus: c.bus->save_state(out); break;
      case SnapshotSection::Io: c.bus->io.save_state(out); break;
      case SnapshotSection::Audio: c.bus->apu.save_state(out); break;
      case SnapshotSection::Save: c.bus->save.save_state(out); break;
      case SnapshotSection::Picture: c.ppu->save_state(out); break;
      case SnapshotSection::Meta:
        snapshot_append_u64(out, c.steps ? *c.steps : 0);
        snapshot_append_u64(out, c.cycles ? *c.cycles : 0);
        snapshot_append_u64(out, c.last_frame ? *c.last_frame : 0);
        break;
      case SnapshotSection::Time: {
        RuntimeTimingState t{};
        runtime_save_timing(&t);
        snapshot_append_u64(out, t.clock);
        snapshot_append_u64(out, t.vblank_count);
        snapshot_append_u64(out, t.present_vblank_seen);
        snapshot_append_u64(out, t.pending_cycles);
        snapshot_append_u64(out, uint64_t(t.next_event));
        snapshot_append_u64(out, t.stall_end);
        break;
      }
      case SnapshotSection::Mods: snapshot_append_bytes(out, mods.data(), mods.size()); break;
      case SnapshotSection::Count: break;
    }
    const uint32_t length = uint32_t(out.size() - length_at - 4);
    for (int i = 0; i < 4; ++i) out[length_at + i] = uint8_t(length >> (8 * i));
  }
  return true;
}

bool snapshot_deserialize(const uint8_t* data, size_t size, const SnapshotContext& c, std::string& error) {
  if (!c.bus || !c.ppu) {
    error = "snapshot: bus/ppu not wired";
    return false;
  }
  if (!data || size == 0) {
    error = "snapshot: empty/unreadable memory state";
    return false;
  }
  if (size < 4 || std::memcmp(data, kMagic, 4) != 0) {
    error = "snapshot: bad magic (not a GBAS file)";
    return false;
  }
  SnapshotCursor head(data + 4, size - 4);
  const uint32_t version = head.read_u32();
  if (version < kSnapshotOldestVersion || version > kSnapshotVersion) {
    error = "snapshot: version mismatch (file v" + std::to_string(version) + ", runtime v" +
            std::to_string(kSnapshotOldestVersion) + " to v" + std::to_string(kSnapshotVersion) + ")";
    return false;
  }
  // A head cut short is reported as such before its SHA-1 field is judged:
  // a truncated file is not a state of another cartridge.
  if (size < kSnapshotHeadBytes) {
    error = "snapshot: truncated header";
    return false;
  }
  if (c.rom_sha1 && c.rom_sha1[0]) {
    uint8_t expected[kSnapshotSha1Bytes];
    sha1_field(c.rom_sha1, expected);
    if (std::memcmp(expected, data + 8, kSnapshotSha1Bytes) != 0) {
      error = "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)";
      return false;
    }
  }
  SnapshotCursor count_cursor(data + 48, 4);
  const uint32_t count = count_cursor.read_u32();
  if (count > (size - kSnapshotHeadBytes) / 8) {
    error = "snapshot: impossible section count";
    return false;
  }

  Span spans[size_t(SnapshotSection::Count)];
  const char* walk_error = walk_sections(data, size, count, spans);
  if (walk_error) {
    error = walk_error;
    return false;
  }
  for (const SnapshotSectionInfo& s : kSnapshotSections) {
    if (s.required && !spans[size_t(s.section)].present) {
      error = "snapshot: missing required section";
      return false;
    }
  }

  const Span& mods = spans[size_t(SnapshotSection::Mods)];
  const bool active = mods_active(c);
  if (active && !mods.present) {
    error = "snapshot: missing MODS section for active mod catalog";
    return false;
  }
  if (mods.present) {
    std::string mods_error;
    SnapshotCursor mc = mods.cursor();
    const bool checked = c.mod_hooks && c.mod_hooks->check && c.mod_hooks->check(c.mod_states, mc, mods_error);
    if (!checked) {
      error = mods_error.empty() ? info(SnapshotSection::Mods).refusal : mods_error;
      return false;
    }
  }

  const Span& time = spans[size_t(SnapshotSection::Time)];
  if (time.size != (version == kSnapshotVersion ? info(SnapshotSection::Time).fixed_bytes : kOldTimeBytes)) {
    error = info(SnapshotSection::Time).refusal;
    return false;
  }
  SnapshotCursor tc = time.cursor();
  RuntimeTimingState timing{};
  timing.clock = tc.read_u64();
  timing.vblank_count = tc.read_u64();
  timing.present_vblank_seen = tc.read_u64();
  timing.pending_cycles = tc.read_u64();
  timing.next_event = int64_t(tc.read_u64());
  // Only compared with the clock: any value loads.
  if (version == kSnapshotVersion) timing.stall_end = tc.read_u64();
  // The next event lies at most a frame ahead, and no further behind than
  // the devices lag the clock (the pending cycles): a state taken where a
  // step ended with the devices stopped behind the clock has it due already.
  const int64_t owed = int64_t(std::min(timing.pending_cycles, kSnapshotMaxOwedCycles));
  if (timing.pending_cycles > kSnapshotMaxOwedCycles || timing.next_event < -owed ||
      timing.next_event > int64_t(kSnapshotMaxPendingCycles)) {
    error = "snapshot: invalid pending device timing";
    return false;
  }
  // This version's bodies hold the machine's timing whole; only older ones
  // may end before it.
  if (version == kSnapshotVersion) {
    for (const auto& [section, bytes] : {std::pair{SnapshotSection::Io, gba::kIoStateBytes},
                                         std::pair{SnapshotSection::Bus, gba::bus_state::kFullBytes}}) {
      if (spans[size_t(section)].size != bytes) {
        error = info(section).refusal;
        return false;
      }
    }
  }
  {
    SnapshotCursor cc = spans[size_t(SnapshotSection::Cpu)].cursor();
    if (!snapshot_read_cpu_section(cc, false)) {
      error = info(SnapshotSection::Cpu).refusal;
      return false;
    }
  }
  if (!check_owned_sections(spans, error)) return false;

  // Everything is known to load: from here on nothing refuses.
  {
    SnapshotCursor cc = spans[size_t(SnapshotSection::Cpu)].cursor();
    snapshot_read_cpu_section(cc, true);
  }
  for (const SnapshotSectionInfo& s : kSnapshotSections) {
    if (!owned(s.section)) continue;
    SnapshotCursor oc = spans[size_t(s.section)].cursor();
    load_owned(s.section, *c.bus, *c.ppu, oc);
  }
  const Span& meta = spans[size_t(SnapshotSection::Meta)];
  if (meta.present) {
    SnapshotCursor m = meta.cursor();
    const uint64_t steps = m.read_u64();
    const uint64_t cycles = m.read_u64();
    const uint64_t last_frame = m.read_u64();
    if (c.steps) *c.steps = steps;
    if (c.cycles) *c.cycles = cycles;
    if (c.last_frame) *c.last_frame = last_frame;
  }
  if (mods.present && active) {
    std::string mods_error;
    SnapshotCursor mc = mods.cursor();
    if (!c.mod_hooks->apply || !c.mod_hooks->apply(c.mod_states, mc, mods_error)) {
      // The machine is already overwritten and the providers accepted these
      // bytes a moment ago: there is no consistent state to go back to.
      platform::runtime_log.err("snapshot: mod state apply failed after its check passed: %s\n", mods_error.c_str());
      if (c.flush_battery_save) c.flush_battery_save();
      std::fflush(nullptr);
      std::abort();
    }
  }
  runtime_restore_timing_reset_idle(&timing);
  runtime_restart_privileged_frame_count();
  return true;
}

void snapshot_resync_after_load(gba::GbaBus& bus, const gba::GbaPpu& ppu, uint64_t* frame_mark) {
  bus.io.set_keys(bus.io.host_keys);
  if (frame_mark) *frame_mark = ppu.frame_counter;
  runtime_insn_trace_reset();
  ++g_runtime_state_epoch;
  bus.apu.empty_ring();
}
