// The snapshot container: round trips of the whole machine, and damaged
// containers that are refused with their reason while the machine, the
// execution core and the caller's counters stay byte for byte as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

#include "machine/bus.h"
#include "machine/bus_state.h"
#include "persistence/snapshot.h"
#include "runtime/call_stack.h"
#include "runtime/cpu_state.h"
#include "runtime/exceptions.h"
#include "runtime/machine_time.h"
#include "runtime/memory_interface.h"
#include "runtime/time_base.h"
#include "tests/persistence/snapshot_machine.h"
#include "tests/support/machine_state.h"
#include "tests/support/picture.h"
#include "video/ppu.h"

namespace {

constexpr char kSha1[] = "0123456789abcdef0123456789abcdef01234567";

struct Section {
  uint32_t tag;
  std::vector<uint8_t> payload;
};

// A container taken apart into its head and sections, to damage and rebuild.
struct Container {
  std::vector<uint8_t> head;  // magic, version, SHA-1 field
  std::vector<Section> sections;

  static Container parse(const std::vector<uint8_t>& bytes) {
    Container c;
    c.head.assign(bytes.begin(), bytes.begin() + 48);
    SnapshotCursor cur(bytes.data() + 48, bytes.size() - 48);
    const uint32_t count = cur.read_u32();
    for (uint32_t i = 0; i < count; ++i) {
      Section s;
      s.tag = cur.read_u32();
      const uint32_t length = cur.read_u32();
      s.payload.assign(cur.cur, cur.cur + length);
      cur.cur += length;
      c.sections.push_back(std::move(s));
    }
    return c;
  }
  std::vector<uint8_t> build() const {
    std::vector<uint8_t> out = head;
    snapshot_append_u32(out, uint32_t(sections.size()));
    for (const Section& s : sections) {
      snapshot_append_u32(out, s.tag);
      snapshot_append_u32(out, uint32_t(s.payload.size()));
      out.insert(out.end(), s.payload.begin(), s.payload.end());
    }
    return out;
  }
  std::vector<uint8_t>& payload(const char (&tag)[5]) {
    for (Section& s : sections)
      if (s.tag == snapshot_tag(tag)) return s.payload;
    throw std::logic_error("no such section");
  }
};

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<gba::GbaBus>();
    ppu = std::make_unique<gba::GbaPpu>();
    bus->save.configure_sram(32768);
    bus->page_mapper.reset();  // as machine set-up leaves it
    // The clock's reading is part of the body: a fixed time keeps two
    // serialisations a second apart equal.
    bus->rtc.host_time_set = true;
    bus->rtc.host_time = 1700000000;
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_cpu.cpsr = 0x6000001F;
    for (uint32_t i = 0; i < 16; ++i) g_cpu.R[i] = 0x1000 + i;
    g_cpu.spsr_bank[2] = 0x10;
    const uint32_t stack[3] = {0x08000100, 0x08000200, 0x08000300};
    runtime_call_stack_restore(stack, 3);
    runtime_swi_ledger_restore({0x0800001000000004ull, 0x12345678ull});
    const RuntimeTimingState t{5000, 12, 11, 300, 900};
    runtime_restore_timing(&t);
    bus->ewram[0x10] = 0x5A;
    bus->iwram[0x7FF0] = 0xA5;
    bus->vram[0x100] = 0x77;
    bus->io.store16(gba::io_reg::kDispcnt, 0x0403);
    bus->save.sram[5] = 0x42;
    ppu->frame_counter = 77;
    ppu->line = 100;
    steps = 1111;
    cycles = 2222;
    last_frame = 77;
    context.bus = bus.get();
    context.ppu = ppu.get();
    context.rom_sha1 = kSha1;
    context.steps = &steps;
    context.cycles = &cycles;
    context.last_frame = &last_frame;
  }

  std::vector<uint8_t> serialize() {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(snapshot_serialize(out, context, error)) << error;
    return out;
  }

  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
  uint64_t steps = 0, cycles = 0, last_frame = 0;
  SnapshotContext context;
};

TEST_F(SnapshotTest, RoundTripRestoresEveryPart) {
  const std::vector<uint8_t> saved = serialize();
  ASSERT_EQ(std::memcmp(saved.data(), "GBAS", 4), 0);
  const Container parsed = Container::parse(saved);
  ASSERT_EQ(parsed.sections.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(parsed.sections[i].tag, kSnapshotSections[i].tag);
  EXPECT_EQ(parsed.sections[0].payload.size(), 188u + 4 * 3 + 8 * 2);

  // Change everything the container covers, then load it back.
  g_cpu.R[3] = 0xDEAD;
  g_cpu.cpsr = 0x12;
  runtime_call_stack_restore(nullptr, 0);
  runtime_swi_ledger_restore({});
  const RuntimeTimingState other{1, 2, 3, 4, 5};
  runtime_restore_timing(&other);
  bus->ewram[0x10] = 0;
  bus->vram[0x100] = 0;
  bus->io.store16(gba::io_reg::kDispcnt, 0);
  bus->save.sram[5] = 0;
  ppu->frame_counter = 1;
  steps = cycles = last_frame = 0;

  std::string error;
  ASSERT_TRUE(snapshot_deserialize(saved.data(), saved.size(), context, error)) << error;
  EXPECT_EQ(g_cpu.R[3], 0x1003u);
  EXPECT_EQ(g_cpu.cpsr, 0x6000001Fu);
  EXPECT_EQ(runtime_call_depth(), 3u);
  EXPECT_EQ(runtime_call_stack()[2], 0x08000300u);
  std::vector<uint64_t> ledger;
  runtime_swi_ledger_save(ledger);
  EXPECT_EQ(ledger, (std::vector<uint64_t>{0x0800001000000004ull, 0x12345678ull}));
  RuntimeTimingState t{};
  runtime_save_timing(&t);
  EXPECT_EQ(t.vblank_count, 12u);
  EXPECT_EQ(t.pending_cycles, 300u);
  EXPECT_EQ(bus->ewram[0x10], 0x5A);
  EXPECT_EQ(bus->vram[0x100], 0x77);
  EXPECT_EQ(bus->io.reg16(gba::io_reg::kDispcnt), 0x0403);
  EXPECT_EQ(bus->save.sram[5], 0x42);
  EXPECT_EQ(ppu->frame_counter, 77u);
  EXPECT_EQ(steps, 1111u);
  EXPECT_EQ(cycles, 2222u);
  EXPECT_EQ(last_frame, 77u);
  EXPECT_EQ(testsupport::comparable_machine_state(serialize()), testsupport::comparable_machine_state(saved));
}

std::vector<uint8_t> with_u32(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
  if (bytes.size() < at + 4) throw std::out_of_range("with_u32 writes past the end of the file");
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
  return bytes;
}

// The machine's timing between instructions: a request inside the CPU's
// synchroniser, the prefetch buffer part way through a fetch, a serial
// transfer and a stall owed, and a stall that ended at the clock.
void make_timing_busy(gba::GbaBus& bus) {
  gba::GbaIo& io = bus.io;
  io.store16(gba::io_reg::kIe, 0x0008);
  io.store16(gba::io_reg::kIf, 0x0008);
  io.store16(gba::io_reg::kIme, 1);
  io.device_cycles = 4700;
  io.irq_line = {true, 4699};
  io.serial_active = true;
  io.serial_countdown = 77;
  io.dma_stall_cycles = 24;
  bus.live_waits->buffer = gba::CartridgePrefetch{4990, 0x08000104, 0x08000104, 3, 2, 1, 1};
  RuntimeTimingState t{};
  runtime_save_timing(&t);
  t.stall_end = t.clock;
  runtime_restore_timing(&t);
}

void expect_timing_busy(const gba::GbaBus& bus) {
  EXPECT_EQ(bus.io.irq_sync_left(300), 0u);  // seen once the devices catch up
  EXPECT_EQ(bus.io.irq_sync_left(0), 2u);
  EXPECT_EQ(bus.io.serial_countdown, 77u);
  EXPECT_EQ(bus.io.dma_stall_cycles, 24u);
  const gba::CartridgePrefetch& b = bus.live_waits->buffer;
  EXPECT_EQ(b.clock, 4990u);
  EXPECT_EQ(b.count, 3u);
  EXPECT_EQ(b.left, 2u);
  EXPECT_EQ(b.after_store, 1u);
  EXPECT_EQ(g_runtime_stall_end, 5000u);
}

TEST_F(SnapshotTest, TheMachinesTimingTravelsWithIt) {
  bus->io.write_u16(gba::io_reg::kWaitcnt, 0x4317);
  bus->reapply_wait_control();
  make_timing_busy(*bus);
  const std::vector<uint8_t> saved = serialize();
  gba::GbaIo& io = bus->io;
  io.device_cycles = 0;
  io.irq_line.reset();
  io.serial_active = false;
  io.serial_countdown = io.dma_stall_cycles = 0;
  bus->live_waits->buffer.reset();
  const RuntimeTimingState other{1, 2, 3, 4, 5};
  runtime_restore_timing(&other);
  std::string error;
  ASSERT_TRUE(snapshot_deserialize(saved.data(), saved.size(), context, error)) << error;
  expect_timing_busy(*bus);
}

// A version 6 container, as that version wrote it: the sections end before
// the machine's timing, which the load starts as settled (the request seen,
// the buffer afresh, nothing owed, no stall's end).
TEST_F(SnapshotTest, Version6ContainersLoadWithTheirTimingSettled) {
  bus->io.write_u16(gba::io_reg::kWaitcnt, 0x4317);
  bus->reapply_wait_control();
  make_timing_busy(*bus);
  Container c = Container::parse(serialize());
  c.head = with_u32(c.head, 4, 6);
  c.payload("TIME").resize(40);
  c.payload("IO_0").resize(gba::kIoCounterBytes);
  c.payload("BUS0").resize(gba::bus_state::kFullBytes - gba::bus_state::kBufferBytes);
  const std::vector<uint8_t> old = c.build();
  std::string error;
  ASSERT_TRUE(snapshot_deserialize(old.data(), old.size(), context, error)) << error;
  EXPECT_EQ(bus->io.irq_sync_left(0), 0u);
  EXPECT_EQ(bus->io.dma_stall_cycles, 0u);
  EXPECT_FALSE(bus->io.serial_active);  // SIOCNT shows no transfer
  EXPECT_EQ(bus->live_waits->buffer.running, 0u);
  EXPECT_EQ(bus->live_waits->buffer.count, 0u);
  EXPECT_EQ(bus->live_waits->prefetch_enabled, 1u);
  EXPECT_EQ(g_runtime_stall_end, kRuntimeNoStallEnd);
  EXPECT_EQ(bus->ewram[0x10], 0x5A);
}

TEST_F(SnapshotTest, SectionsInAnyOrderAndUnknownTagsAreAccepted) {
  Container c = Container::parse(serialize());
  std::reverse(c.sections.begin(), c.sections.end());
  c.sections.push_back({snapshot_tag("XTRA"), {1, 2, 3}});
  const std::vector<uint8_t> bytes = c.build();
  std::string error;
  EXPECT_TRUE(snapshot_deserialize(bytes.data(), bytes.size(), context, error)) << error;

  // Any SHA-1 field is taken when the context gives no text.
  c.head[8] = 'X';
  const std::vector<uint8_t> other = c.build();
  context.rom_sha1 = "";
  EXPECT_TRUE(snapshot_deserialize(other.data(), other.size(), context, error)) << error;
}

TEST_F(SnapshotTest, ShortOrMissingMetaSetsOnlyWhatItHolds) {
  Container c = Container::parse(serialize());
  c.payload("META").resize(10);
  std::vector<uint8_t> bytes = c.build();
  steps = cycles = last_frame = 9;
  std::string error;
  ASSERT_TRUE(snapshot_deserialize(bytes.data(), bytes.size(), context, error)) << error;
  EXPECT_EQ(steps, 1111u);
  EXPECT_EQ(cycles, 2222u & 0xFFFF);
  EXPECT_EQ(last_frame, 0u);

  c.sections.erase(c.sections.begin() + 6);  // META
  bytes = c.build();
  steps = cycles = last_frame = 9;
  ASSERT_TRUE(snapshot_deserialize(bytes.data(), bytes.size(), context, error)) << error;
  EXPECT_EQ(steps, 9u);
  EXPECT_EQ(last_frame, 9u);
}

struct Damage {
  const char* name;
  std::function<std::vector<uint8_t>(Container&, std::vector<uint8_t>)> make;
  const char* error;
};

std::vector<uint8_t> set_time(Container& c, int field, uint64_t value) {
  std::vector<uint8_t>& t = c.payload("TIME");
  for (int i = 0; i < 8; ++i) t[field * 8 + i] = uint8_t(value >> (8 * i));
  return c.build();
}

const Damage kDamages[] = {
    {"empty", [](Container&, std::vector<uint8_t>) { return std::vector<uint8_t>{}; },
     "snapshot: empty/unreadable memory state"},
    {"three bytes",
     [](Container&, std::vector<uint8_t>) {
       return std::vector<uint8_t>{'G', 'B', 'A'};
     },
     "snapshot: bad magic (not a GBAS file)"},
    {"flipped magic",
     [](Container&, std::vector<uint8_t> b) {
       b[1] ^= 0x20;
       return b;
     },
     "snapshot: bad magic (not a GBAS file)"},
    {"version 8", [](Container&, std::vector<uint8_t> b) { return with_u32(b, 4, 8); },
     "snapshot: version mismatch (file v8, runtime v6 to v7)"},
    {"version 5", [](Container&, std::vector<uint8_t> b) { return with_u32(b, 4, 5); },
     "snapshot: version mismatch (file v5, runtime v6 to v7)"},
    {"upper-case SHA-1",
     [](Container&, std::vector<uint8_t> b) {
       b[8 + 10] = 'A';
       return b;
     },
     "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)"},
    // Cut inside the SHA-1 field: a truncated file, not another cartridge.
    {"30 bytes",
     [](Container&, std::vector<uint8_t> b) {
       b.resize(30);
       return b;
     },
     "snapshot: truncated header"},
    {"50 bytes",
     [](Container&, std::vector<uint8_t> b) {
       b.resize(50);
       return b;
     },
     "snapshot: truncated header"},
    {"no sections",
     [](Container&, std::vector<uint8_t> b) {
       b.resize(52);
       return with_u32(b, 48, 0);
     },
     "snapshot: missing required section"},
    {"impossible count", [](Container&, std::vector<uint8_t> b) { return with_u32(b, 48, 0x10000000); },
     "snapshot: impossible section count"},
    {"count one high", [](Container&, std::vector<uint8_t> b) { return with_u32(b, 48, 9); },
     "snapshot: truncated section header"},
    {"length beyond the end", [](Container&, std::vector<uint8_t> b) { return with_u32(b, 56, 0x7FFFFFFF); },
     "snapshot: section overruns file"},
    {"duplicate CPU0",
     [](Container& c, std::vector<uint8_t>) {
       c.sections.push_back(c.sections[0]);
       return c.build();
     },
     "snapshot: duplicate section"},
    {"repeated unknown tag",
     [](Container& c, std::vector<uint8_t>) {
       c.sections.insert(c.sections.begin(), {snapshot_tag("XTRA"), {}});
       c.sections.push_back({snapshot_tag("XTRA"), {9}});
       return c.build();
     },
     "snapshot: duplicate section"},
    {"trailing byte",
     [](Container&, std::vector<uint8_t> b) {
       b.push_back(0);
       return b;
     },
     "snapshot: trailing container data"},
    {"no TIME",
     [](Container& c, std::vector<uint8_t>) {
       c.sections.erase(c.sections.begin() + 7);
       return c.build();
     },
     "snapshot: missing required section"},
    {"TIME 47 bytes",
     [](Container& c, std::vector<uint8_t>) {
       c.payload("TIME").resize(47);
       return c.build();
     },
     "snapshot: invalid timing section size"},
    {"TIME 49 bytes",
     [](Container& c, std::vector<uint8_t>) {
       c.payload("TIME").resize(49);
       return c.build();
     },
     "snapshot: invalid timing section size"},
    // This version's sections with an older version's bodies, and the
    // other way round.
    {"TIME of version 6",
     [](Container& c, std::vector<uint8_t>) {
       c.payload("TIME").resize(40);
       return c.build();
     },
     "snapshot: invalid timing section size"},
    {"IO_0 of version 6",
     [](Container& c, std::vector<uint8_t>) {
       c.payload("IO_0").resize(gba::kIoCounterBytes);
       return c.build();
     },
     "snapshot: invalid I/O payload"},
    {"BUS0 of version 6",
     [](Container& c, std::vector<uint8_t>) {
       c.payload("BUS0").resize(gba::bus_state::kFullBytes - gba::bus_state::kBufferBytes);
       return c.build();
     },
     "snapshot: invalid memory payload"},
    {"version 6 with this version's TIME",
     [](Container& c, std::vector<uint8_t>) {
       c.head = with_u32(c.head, 4, 6);
       return c.build();
     },
     "snapshot: invalid timing section size"},
    {"pending cycles above the most a state may owe",
     [](Container& c, std::vector<uint8_t>) { return set_time(c, 3, kSnapshotMaxOwedCycles + 1); },
     "snapshot: invalid pending device timing"},
    {"next event more than a frame ahead", [](Container& c, std::vector<uint8_t>) { return set_time(c, 4, 280897); },
     "snapshot: invalid pending device timing"},
    {"next event further behind than the devices lag",
     [](Container& c, std::vector<uint8_t>) {
       set_time(c, 3, 1000);
       return set_time(c, 4, uint64_t(-1001));
     },
     "snapshot: invalid pending device timing"},
    {"next event below zero with nothing pending",
     [](Container& c, std::vector<uint8_t>) {
       set_time(c, 3, 0);
       return set_time(c, 4, uint64_t(-1));
     },
     "snapshot: invalid pending device timing"},
    {"call depth 1025",
     [](Container& c, std::vector<uint8_t>) {
       std::vector<uint8_t>& p = c.payload("CPU0");
       p = with_u32(p, 180, 1025);
       return c.build();
     },
     "snapshot: invalid CPU continuation"},
    {"ledger 65",
     [](Container& c, std::vector<uint8_t>) {
       std::vector<uint8_t>& p = c.payload("CPU0");
       p = with_u32(p, 184 + 12, 65);
       return c.build();
     },
     "snapshot: invalid CPU continuation"},
    {"CPU0 extra byte",
     [](Container& c, std::vector<uint8_t>) {
       c.payload("CPU0").push_back(0);
       return c.build();
     },
     "snapshot: invalid CPU continuation"},
    {"CPSR without a mode",
     [](Container& c, std::vector<uint8_t>) {
       std::vector<uint8_t>& p = c.payload("CPU0");
       p = with_u32(p, 64, 0x60000000);
       return c.build();
     },
     "snapshot: invalid CPU continuation"},
    {"AUD0 extra byte",
     [](Container& c, std::vector<uint8_t>) {
       c.payload("AUD0").push_back(0);
       return c.build();
     },
     "snapshot: invalid audio payload"},
    {"AUD0 short",
     [](Container& c, std::vector<uint8_t>) {
       c.payload("AUD0").resize(100);
       return c.build();
     },
     "snapshot: invalid audio payload"},
    {"BUS0 short",
     [](Container& c, std::vector<uint8_t>) {
       c.payload("BUS0").resize(1000);
       return c.build();
     },
     "snapshot: invalid memory payload"},
    {"BUS0 extra byte",
     [](Container& c, std::vector<uint8_t>) {
       c.payload("BUS0").push_back(0);
       return c.build();
     },
     "snapshot: invalid memory payload"},
    {"IO_0 device timing out of range",
     [](Container& c, std::vector<uint8_t>) {
       c.payload("IO_0")[gba::kIoCounterBytes + 8] = 2;  // the request line's flag
       return c.build();
     },
     "snapshot: invalid I/O payload"},
    {"BUS0 buffer holding more than its room",
     [](Container& c, std::vector<uint8_t>) {
       std::vector<uint8_t>& p = c.payload("BUS0");
       p[p.size() - gba::bus_state::kBufferBytes + 16] = 9;
       return c.build();
     },
     "snapshot: invalid memory payload"},
    {"IO_0 short",
     [](Container& c, std::vector<uint8_t>) {
       c.payload("IO_0").resize(1000);
       return c.build();
     },
     "snapshot: invalid I/O payload"},
    {"SAV0 short",
     [](Container& c, std::vector<uint8_t>) {
       c.payload("SAV0").resize(20);
       return c.build();
     },
     "snapshot: invalid save memory payload"},
    {"PPU0 short",
     [](Container& c, std::vector<uint8_t>) {
       c.payload("PPU0").resize(23);
       return c.build();
     },
     "snapshot: invalid picture payload"},
    {"PPU0 line 228",
     [](Container& c, std::vector<uint8_t>) {
       std::vector<uint8_t>& p = c.payload("PPU0");
       p = with_u32(p, 0, 228);
       return c.build();
     },
     "snapshot: invalid picture payload"},
    {"MODS without a mod state layer",
     [](Container& c, std::vector<uint8_t>) {
       c.sections.push_back({snapshot_tag("MODS"), {1, 0, 0, 0, 0, 0, 0, 0}});
       return c.build();
     },
     "snapshot: MODS preflight failed"},
};

class DamagedSnapshot : public SnapshotTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedSnapshot, IsRefusedAndChangesNothing) {
  const std::vector<uint8_t> good = serialize();
  Container c = Container::parse(good);
  const std::vector<uint8_t> bad = GetParam().make(c, good);
  const uint16_t* backdrop = gba::ppu_backdrop_image();
  std::string error = "earlier text";
  EXPECT_FALSE(snapshot_deserialize(bad.data(), bad.size(), context, error));
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(testsupport::comparable_machine_state(serialize()), testsupport::comparable_machine_state(good));
  EXPECT_EQ(steps, 1111u);
  EXPECT_EQ(gba::ppu_backdrop_image(), backdrop);
}

INSTANTIATE_TEST_SUITE_P(Snapshot, DamagedSnapshot, ::testing::ValuesIn(kDamages), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(uint8_t(*p)) ? *p : '_';
  return name;
});

TEST_F(SnapshotTest, LimitsOfTheCpuAndTimingChecksAreAccepted) {
  Container c = Container::parse(serialize());
  std::vector<uint8_t>& cpu = c.payload("CPU0");
  cpu.resize(180);
  snapshot_append_u32(cpu, 1024);
  for (uint32_t i = 0; i < 1024; ++i) snapshot_append_u32(cpu, 0x08000000 + i * 4);
  snapshot_append_u32(cpu, 64);
  for (uint32_t i = 0; i < 64; ++i) snapshot_append_u64(cpu, i);
  const std::vector<uint8_t> bytes = set_time(c, 3, 280896);
  std::string error;
  ASSERT_TRUE(snapshot_deserialize(bytes.data(), bytes.size(), context, error)) << error;
  EXPECT_EQ(runtime_call_depth(), 1024u);
  // A state taken where a step ended inside DMA longer than a frame: the
  // devices lag the clock by more than a frame and their next event is due.
  set_time(c, 3, kSnapshotMaxOwedCycles);
  const std::vector<uint8_t> owing = set_time(c, 4, uint64_t(-int64_t(kSnapshotMaxOwedCycles)));
  ASSERT_TRUE(snapshot_deserialize(owing.data(), owing.size(), context, error)) << error;
}

TEST_F(SnapshotTest, EveryCutAtOrInsideASectionIsRefusedUnchanged) {
  const std::vector<uint8_t> good = serialize();
  const Container c = Container::parse(good);
  size_t at = 52;
  std::string error;
  for (const Section& s : c.sections) {
    for (size_t cut : {at, at + 4, at + 8 + s.payload.size() / 2}) {
      std::vector<uint8_t> bad(good.begin(), good.begin() + cut);
      EXPECT_FALSE(snapshot_deserialize(bad.data(), bad.size(), context, error)) << cut;
      EXPECT_TRUE(error == "snapshot: truncated section header" || error == "snapshot: section overruns file" ||
                  error == "snapshot: impossible section count")
          << cut << ": " << error;
    }
    at += 8 + s.payload.size();
  }
  EXPECT_EQ(testsupport::comparable_machine_state(serialize()), testsupport::comparable_machine_state(good));
}

// A fake mod state layer: one provider whose payload is one byte.
struct FakeMods {
  bool active = true;
  bool accept = true;
  std::string message;
  uint8_t value = 7;
  uint8_t applied = 0;
};

const SnapshotModHooks kFakeHooks = {
    [](void* r) { return static_cast<FakeMods*>(r)->active; },
    [](void* r, std::vector<uint8_t>& out, std::string&) {
      out.push_back(static_cast<FakeMods*>(r)->value);
      return true;
    },
    [](void* r, SnapshotCursor& cursor, std::string& error) {
      if (!r) return cursor.remaining() == 0;
      auto* m = static_cast<FakeMods*>(r);
      cursor.read_u8();
      if (!m->message.empty()) error = m->message;
      return m->accept && cursor.ok && cursor.remaining() == 0;
    },
    [](void* r, SnapshotCursor& cursor, std::string&) {
      static_cast<FakeMods*>(r)->applied = cursor.read_u8();
      return true;
    },
};

TEST_F(SnapshotTest, ModStateTravelsAndIsCheckedFirst) {
  FakeMods mods;
  context.mod_states = &mods;
  context.mod_hooks = &kFakeHooks;
  const std::vector<uint8_t> with_mods = serialize();
  Container c = Container::parse(with_mods);
  ASSERT_EQ(c.sections.size(), 9u);
  EXPECT_EQ(c.sections.back().tag, snapshot_tag("MODS"));
  std::string error;
  ASSERT_TRUE(snapshot_deserialize(with_mods.data(), with_mods.size(), context, error)) << error;
  EXPECT_EQ(mods.applied, 7);

  mods.applied = 0;
  mods.accept = false;
  EXPECT_FALSE(snapshot_deserialize(with_mods.data(), with_mods.size(), context, error));
  EXPECT_EQ(error, "snapshot: MODS preflight failed");
  mods.message = "mod state: provider payload rejected";
  EXPECT_FALSE(snapshot_deserialize(with_mods.data(), with_mods.size(), context, error));
  EXPECT_EQ(error, mods.message);
  EXPECT_EQ(mods.applied, 0);

  // Without a registry the section is checked against an empty one and not
  // applied.
  context.mod_states = nullptr;
  EXPECT_FALSE(snapshot_deserialize(with_mods.data(), with_mods.size(), context, error));
  EXPECT_EQ(error, "snapshot: MODS preflight failed");

  context.mod_states = &mods;
  c.sections.pop_back();
  const std::vector<uint8_t> without = c.build();
  EXPECT_FALSE(snapshot_deserialize(without.data(), without.size(), context, error));
  EXPECT_EQ(error, "snapshot: missing MODS section for active mod catalog");
}

TEST_F(SnapshotTest, ModStateThatFailsAfterItsCheckStopsTheProcessAfterTheBatterySave) {
  static const SnapshotModHooks kApplyFails = {
      kFakeHooks.active,
      kFakeHooks.write,
      kFakeHooks.check,
      [](void*, SnapshotCursor&, std::string& error) {
        error = "provider read its payload differently";
        return false;
      },
  };
  FakeMods mods;
  context.mod_states = &mods;
  context.mod_hooks = &kApplyFails;
  const std::vector<uint8_t> bytes = serialize();
  const std::string flushed = testsupport::test_output_dir() + "/snapshot_abort_flushed";
  std::remove(flushed.c_str());
  context.flush_battery_save = [flushed] { std::fclose(std::fopen(flushed.c_str(), "w")); };
  std::string error;
  EXPECT_DEATH(snapshot_deserialize(bytes.data(), bytes.size(), context, error),
               "mod state apply failed after its check passed: provider read its payload differently");
  std::vector<uint8_t> marker;
  EXPECT_TRUE(testsupport::read_binary(flushed, marker)) << "no battery save before the stop";
}

TEST_F(SnapshotTest, UnwiredContextIsRefused) {
  std::vector<uint8_t> out{1};
  std::string error;
  context.ppu = nullptr;
  EXPECT_FALSE(snapshot_serialize(out, context, error));
  EXPECT_EQ(error, "snapshot: bus/ppu not wired");
  EXPECT_EQ(out, std::vector<uint8_t>{1});
  EXPECT_FALSE(snapshot_deserialize(out.data(), out.size(), context, error));
  EXPECT_EQ(error, "snapshot: bus/ppu not wired");
}

// An acknowledgement of IF that took a request the devices had not yet made
// (due within its write's lead) holds only until they pass the write's
// cycle, and no state keeps it: a snapshot taken before they get there
// brings them to the clock first, so that the request is dropped in the
// saving run and stays so in the state's.
// A snapshot machine whose devices run as the run's do: its picture and
// I/O units wired to its bus, bound as the runtime's machine.
void attach_as_the_runs(testsupport::SnapshotMachine& m) {
  m.bus->io.bus = m.bus.get();
  m.bus->io.ppu = m.ppu.get();
  m.ppu->set_rendering_enabled(false);
  runtime_attach_bus(m.bus.get());
  g_runtime_ppu = m.ppu.get();
}

TEST(SnapshotAcknowledgement, ARequestAcknowledgedAheadOfTheDevicesStaysClearedInTheState) {
  g_runtime_cycles = 0;
  g_runtime_pending_cycles = 0;
  g_runtime_next_event = 0;
  testsupport::SnapshotMachine saving;
  g_cpu.cpsr = 0x1F | 0x80;  // interrupts masked: no handler runs
  attach_as_the_runs(saving);
  runtime_advance_cycles(1);
  gba::GbaIo& io = saving.bus->io;
  io.write_u16(0x200, gba::kIrqTimer0);  // IE
  io.write_u16(0x100, 0xFFFE);
  io.write_u16(0x102, 0x00C0);  // on, its interrupt on: overflows 4 cycles on
  io.write_u16(0x100, 0);       // and then not for 65,536 cycles
  // The acknowledgement's write comes 6 cycles into its instruction.
  io.access_lead = 6;
  io.write_u16(0x202, gba::kIrqTimer0);
  io.access_lead = 0;
  EXPECT_EQ(io.if_acked_ahead.bits, gba::kIrqTimer0);
  g_runtime_pending_cycles = 7;  // the instruction's cycles, the devices not yet run
  std::vector<uint8_t> state;
  std::string error;
  ASSERT_TRUE(snapshot_serialize(state, saving.context, error)) << error;
  EXPECT_EQ(g_runtime_pending_cycles, 0u) << "the devices were brought to the clock";
  EXPECT_EQ(io.if_acked_ahead.bits, 0u);
  EXPECT_EQ(io.if_flags() & gba::kIrqTimer0, 0) << "the overflow before the write was acknowledged";

  // Loaded into another machine, the state goes on without the request.
  testsupport::SnapshotMachine loading;
  g_cpu.cpsr = 0x1F | 0x80;
  attach_as_the_runs(loading);
  ASSERT_TRUE(snapshot_deserialize(state.data(), state.size(), loading.context, error)) << error;
  runtime_advance_cycles(100);  // well before the next overflow, 65,536 cycles on
  runtime_catch_up_devices();
  EXPECT_GT(loading.bus->io.device_cycles, 100u);
  EXPECT_EQ(loading.bus->io.if_flags() & gba::kIrqTimer0, 0);
  runtime_attach_bus(nullptr);
  g_runtime_ppu = nullptr;
}

}  // namespace
