// The four DMA channels. A transfer moves all its units at once through the
// bus's virtual accesses; its cost goes to dma_stall_cycles, which the
// machine-time advance charges to the clock afterwards. Where one of its
// ends is I/O, each unit's read and write reach the devices at their own
// cycle within it. A sound FIFO's refill starts kFifoDmaStartCycles of
// device time after the timer overflow that asks for it.
#include "machine/dma.h"

#include <cstdio>
#include <cstdlib>

#include "machine/bus.h"
#include "machine/io.h"
#include "platform/log.h"
#include "platform/switches.h"

namespace gba {

namespace {

constexpr uint32_t kCntH = 10;  // CNT_H offset within a channel's registers

uint32_t channel_base(uint32_t c) { return io_reg::kDmaBase + 12 * c; }

// The bits each channel's registers hold: channel 0 reads and every
// channel but 3 writes only the internal memory (27-bit addresses), and
// only channel 3 counts in 16 bits (the others in 14).
constexpr uint32_t kSourceMask[4] = {0x07FFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF};
constexpr uint32_t kDestinationMask[4] = {0x07FFFFFF, 0x07FFFFFF, 0x07FFFFFF, 0x0FFFFFFF};
constexpr uint16_t kCountMask[4] = {0x3FFF, 0x3FFF, 0x3FFF, 0xFFFF};

uint32_t unit_count(uint32_t c, uint16_t cnt_l) {
  cnt_l &= kCountMask[c];
  if (cnt_l != 0) return cnt_l;
  return c == 3 ? 0x10000u : 0x4000u;
}

// Address step per unit by control value; index: control (0-3).
// Immediate transfers: source 3 increments. Timed transfers: source 3 keeps.
constexpr int32_t kDstStep[4] = {1, -1, 0, 1};
constexpr int32_t kSrcStepImmediate[4] = {1, -1, 0, 1};
constexpr int32_t kSrcStepTimed[4] = {1, -1, 0, 0};

// The immediate and the timed transfers watch the same address.
int64_t watch_address() { return platform::switches().dma_watch_addr; }

bool watch_hit(int64_t watch, uint32_t dst) { return watch >= 0 && static_cast<uint32_t>(watch) == dst; }

// Where a unit's read and write begin, in cycles from the access that
// started the transfer, for a transfer with an I/O end: the devices see
// each of its accesses at its own cycle (a DMA of a timer's count reads it
// moving on), as they see the CPU's (GbaIo::access_lead). Null for the
// rest, which no device sees.
struct UnitLeads {
  armv4t::Bus& bus;
  uint32_t& lead;  // GbaIo::access_lead
  uint32_t at;     // the next access's
  int width;
  // The access at `address` begins: the lead is its cycle.
  void begin(uint32_t address, bool sequential) {
    lead = at;
    at += uint32_t(bus.access_cycles(address, width, sequential));
  }
};

// While a transfer moves its units (their accesses are no instruction's).
struct TransferAccesses {
  explicit TransferAccesses(GbaIo::AccessSequence& sequence) : sequence(sequence) { ++sequence.transfers; }
  ~TransferAccesses() { --sequence.transfers; }
  GbaIo::AccessSequence& sequence;
};

// Moves `count` units from s to d, stepping both addresses, and reports each
// store that lands on the watched address with the value read back.
template <typename Report>
void copy_units(armv4t::Bus& bus, uint32_t& s, uint32_t& d, uint32_t count, bool word, int32_t src_step,
                int32_t dst_step, int64_t watch, UnitLeads* leads, Report report) {
  for (uint32_t i = 0; i < count; ++i) {
    // Each side's first unit is non-sequential (the rule of
    // GbaIo::dma_cost, a 128 KiB block of the cartridge opening included).
    if (leads) leads->begin(s, i != 0);
    const uint32_t value = word ? bus.read_u32(s) : bus.read_u16(s);
    if (leads) leads->begin(d, i != 0);
    if (word) {
      bus.write_u32(d, value);
    } else {
      bus.write_u16(d, uint16_t(value));
    }
    if (watch_hit(watch, d)) report(i, s, d, word ? bus.read_u32(d) : bus.read_u16(d));
    s += static_cast<uint32_t>(src_step);
    d += static_cast<uint32_t>(dst_step);
  }
}

// Units after the first, of `count` stepping `direction` units of `size`
// from `address`, that open a 128 KiB block of the cartridge.
uint32_t cartridge_blocks_opened(uint32_t address, uint32_t size, uint32_t count, int direction) {
  if ((address >> 24) - 8u >= 6u || count < 2) return 0;
  constexpr uint32_t kBlockShift = 17;
  const int64_t a = address, span = int64_t(count - 1) * size;
  if (direction == 0) return opens_cartridge_block(address) ? count - 1 : 0;
  if (direction > 0) return uint32_t(((a + span) >> kBlockShift) - (a >> kBlockShift));
  return uint32_t(((a - 1) >> kBlockShift) - ((a - span - 1) >> kBlockShift));
}

bool in_cartridge_area(uint32_t address) { return (address >> 24) - 8u < 7u; }
bool in_io_area(uint32_t address) { return (address >> 24) == 4; }
// A transfer's internal cycles: 4I when both sides are in the cartridge
// area, else 2I.
uint32_t transfer_internal_cycles(uint32_t src, uint32_t dst) {
  return in_cartridge_area(src) && in_cartridge_area(dst) ? 4 : 2;
}

}  // namespace

uint32_t GbaIo::dma_cost(uint32_t src, uint32_t dst, bool word, uint32_t count, int src_direction,
                         int dst_direction) const {
  if (!bus || count == 0) return 0;
  if (!(bus->timing_overrides() & armv4t::Bus::kOverridesAccessCycles)) return 2 * count + 2;
  const int w = word ? 4 : 2;
  const int64_t internal = transfer_internal_cycles(src, dst);
  const int64_t src_n = bus->access_cycles(src, w, false), dst_n = bus->access_cycles(dst, w, false);
  // Bit 2 set: an address of the same area where no block opens.
  const int64_t src_s = bus->access_cycles(src | 4u, w, true), dst_s = bus->access_cycles(dst | 4u, w, true);
  const int64_t opened = int64_t(cartridge_blocks_opened(src, uint32_t(w), count, src_direction)) * (src_n - src_s) +
                         int64_t(cartridge_blocks_opened(dst, uint32_t(w), count, dst_direction)) * (dst_n - dst_s);
  return static_cast<uint32_t>(src_n + dst_n + internal + (src_s + dst_s) * (int64_t(count) - 1) + opened);
}

// A channel-3 transfer to the save region tells an EEPROM how many address
// bits the game sends, which fixes its size.
static void size_eeprom(armv4t::Bus* bus, uint32_t count) {
  auto* gba_bus = dynamic_cast<GbaBus*>(bus);
  if (!gba_bus) return;
  if (gba_bus->save.size_eeprom_from_request(count)) {
    size_t size = static_cast<size_t>(gba_bus->save.eeprom_size);
    platform::save_log.err(
        "EEPROM part taken from the game's requests: %s (%u-bit request, "
        "%zu bytes)\n",
        size == 512 ? "4 Kbit" : "64 Kbit", count, size);
  }
}

void GbaIo::write_dma_control(uint32_t c, uint16_t v) {
  uint32_t base = channel_base(c);
  uint16_t old = reg16(base + kCntH);
  store16(base + kCntH, v);
  if (!(v & 0x8000) || (old & 0x8000)) return;
  dma_src[c] = reg32(base) & kSourceMask[c];
  dma_dst[c] = reg32(base + 4) & kDestinationMask[c];
  if (((v >> 12) & 3) == 0) run_dma_now(c);
}

void GbaIo::run_dma_now(uint32_t c) {
  if (!bus || c > 3) return;
  uint32_t base = channel_base(c);
  uint16_t cnt_h = reg16(base + kCntH);
  bool word = cnt_h & 0x0400;
  uint32_t align = word ? ~3u : ~1u;
  uint32_t src = reg32(base) & kSourceMask[c] & align;
  uint32_t dst = reg32(base + 4) & kDestinationMask[c] & align;
  uint32_t count = unit_count(c, reg16(base + 8));
  ++dma_runs[c];
  dma_units[c] += count;
  if (c == 3 && (dst >> 24) == 0x0D) size_eeprom(bus, count);

  const uint32_t size = word ? 4 : 2;
  const int32_t src_step = kSrcStepImmediate[(cnt_h >> 7) & 3] * int32_t(size);
  const int32_t dst_step = kDstStep[(cnt_h >> 5) & 3] * int32_t(size);
  const int64_t watch = watch_address();
  uint32_t s = src, d = dst;
  // The store that started it ends a cycle after its lead; the transfer's
  // internal cycles come first.
  const uint32_t started = access_lead;
  UnitLeads leads{*bus, access_lead, started + 1 + transfer_internal_cycles(src, dst), int(size)};
  const bool seen = in_io_area(src) || in_io_area(dst);
  const TransferAccesses transfer(access_sequence);
  copy_units(*bus, s, d, count, word, src_step, dst_step, watch, seen ? &leads : nullptr,
             [&](uint32_t i, uint32_t at_s, uint32_t at_d, uint32_t back) {
               platform::err(
                   "[dma-watch] ch=%d dad=0x%08X (hit 0x%08X) src=0x%08X val=0x%08X size=%u "
                   "word=%u/%u cnt_h=0x%04X\n",
                   int(c), dst, at_d, at_s, back, size, i, count, cnt_h);
             });
  access_lead = started;
  dma_stall_cycles += dma_cost(src, dst, word, count, src_step / int32_t(size), dst_step / int32_t(size));

  cnt_h = reg16(base + kCntH);
  if (!(cnt_h & 0x0200)) store16(base + kCntH, cnt_h & 0x7FFF);
  if (cnt_h & 0x4000) request_dma_irq(c);
}

void GbaIo::run_armed_timed_dma(uint32_t mode) {
  if (!bus) return;
  for (uint32_t c = 0; c < 4; ++c) {
    uint32_t base = channel_base(c);
    uint16_t cnt_h = reg16(base + kCntH);
    if (!(cnt_h & 0x8000) || ((cnt_h >> 12) & 3) != mode) continue;
    bool word = cnt_h & 0x0400;
    uint32_t align = word ? ~3u : ~1u;
    uint32_t count = unit_count(c, reg16(base + 8));
    uint32_t s = dma_src[c] & align;
    uint32_t d = dma_dst[c] & align;
    if (c == 3 && (d >> 24) == 0x0D) size_eeprom(bus, count);
    const uint32_t size = word ? 4 : 2;
    const uint32_t dst_control = (cnt_h >> 5) & 3;
    const int32_t src_step = kSrcStepTimed[(cnt_h >> 7) & 3] * int32_t(size);
    const int32_t dst_step = kDstStep[dst_control] * int32_t(size);
    dma_stall_cycles += dma_cost(s, d, word, count, src_step / int32_t(size), dst_step / int32_t(size));
    const int64_t watch = watch_address();
    // It starts where the devices are (the event that triggers it), after
    // its internal cycles.
    const uint32_t held = access_lead;
    UnitLeads leads{*bus, access_lead, transfer_internal_cycles(s, d), int(size)};
    const bool seen = in_io_area(s) || in_io_area(d);
    const TransferAccesses transfer(access_sequence);
    copy_units(*bus, s, d, count, word, src_step, dst_step, watch, seen ? &leads : nullptr,
               [&](uint32_t i, uint32_t at_s, uint32_t at_d, uint32_t back) {
                 platform::err(
                     "[dma-watch:timed] mode=%d ch=%d dad=0x%08X src=0x%08X val=0x%08X size=%u "
                     "word=%u/%u cnt_h=0x%04X\n",
                     int(mode), int(c), at_d, at_s, back, size, i, count, cnt_h);
               });
    access_lead = held;
    ++dma_runs[c];
    dma_units[c] += count;
    dma_src[c] = s;
    if (cnt_h & 0x0200) {
      dma_dst[c] = dst_control == 3 ? (reg32(base + 4) & kDestinationMask[c]) : d;
    } else {
      dma_dst[c] = d;
      store16(base + kCntH, reg16(base + kCntH) & 0x7FFF);
    }
    if (cnt_h & 0x4000) request_dma_irq(c);
  }
}

void GbaIo::request_fifo_dma(uint32_t c) {
  // The request stays up until the transfer starts: asked for again
  // meanwhile, it is the same one.
  const uint32_t i = c - 1;
  if (fifo_dma_wait[i] != 0 || ((fifo_dma_starting_ >> i) & 1)) return;
  fifo_dma_wait[i] = kFifoDmaStartCycles;
}

void GbaIo::advance_to_fifo_dma(uint32_t n) {
  while (n != 0 && fifo_dma_waiting()) {
    const uint32_t step = min_fifo_dma_wait(n);
    uint32_t starting = 0;
    for (uint32_t i = 0; i < 2; ++i) {
      uint32_t& w = fifo_dma_wait[i];
      if (w == 0) continue;
      w -= step;
      if (w == 0) starting |= 1u << i;
    }
    // An overflow at the step's end comes first; one whose FIFO is about to
    // be refilled asks for nothing more.
    fifo_dma_starting_ = static_cast<uint8_t>(starting);
    if (timers_running_) advance_running_timers(step);
    fifo_dma_starting_ = 0;
    n -= step;
    // Channel 1 first: the lower channel has the bus first. They take it
    // where the step ends: the rest of this advance and of the devices' run
    // lies between there and the clock.
    for (uint32_t i = 0; i < 2; ++i)
      if ((starting >> i) & 1) run_fifo_dma(i + 1, n + cpu_tail.after_step);
  }
  if (n != 0 && timers_running_) advance_running_timers(n);
}

int GbaIo::fifo_source_direction(uint16_t cnt_h) { return kSrcStepImmediate[(cnt_h >> 7) & 3]; }

uint32_t GbaIo::fifo_dma_cost(uint32_t c, uint32_t& src, uint32_t& dst) const {
  const uint32_t base = channel_base(c);
  src = (dma_src[c] ? dma_src[c] : (reg32(base) & kSourceMask[c])) & ~3u;
  dst = (dma_dst[c] ? dma_dst[c] : (reg32(base + 4) & kDestinationMask[c])) & ~3u;
  // The source steps by its control; the FIFO stays put.
  return dma_cost(src, dst, true, 4, fifo_source_direction(reg16(base + kCntH)), 0);
}

void GbaIo::run_fifo_dma(uint32_t c, uint32_t behind) {
  if (!bus || (c != 1 && c != 2)) return;
  uint32_t base = channel_base(c);
  uint16_t cnt_h = reg16(base + kCntH);
  // Enabled, special start timing, word units.
  if ((cnt_h & 0xB400) != 0xB400) return;
  uint32_t src = 0, dst = 0;
  const uint32_t cost = fifo_dma_cost(c, src, dst);
  ++dma_runs[c];
  dma_units[c] += 4;
  const int32_t step = fifo_source_direction(cnt_h) * 4;
  dma_stall_cycles += cpu_wait_for_transfer(cost, behind);
  const TransferAccesses transfer(access_sequence);
  for (int i = 0; i < 4; ++i) {
    bus->write_u32(dst, bus->read_u32(src));
    src += static_cast<uint32_t>(step);
  }
  dma_src[c] = src;
  dma_dst[c] = dst;
  if (cnt_h & 0x4000) request_dma_irq(c);
}

}  // namespace gba

const char* gba_dma_backend_name() { return "LLE (per-unit DMA bus service)"; }
