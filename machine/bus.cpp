#include "machine/bus.h"

#include <cstdio>
#include <cstring>

#include "machine/bios_image.h"
#include "platform/log.h"
#include "platform/switches.h"

gba::RomReadHooks gba::g_rom_read_hooks;

namespace {

gba::GbaBus* g_current_bus = nullptr;

// Region by address bits 24-31; the BIOS row is split at 0x4000 separately.
constexpr auto kRegionByTop = [] {
  struct Table {
    uint8_t v[256];
  } t{};
  for (int i = 0; i < 256; ++i) t.v[i] = gba::kRegionOpenBus;
  t.v[0x00] = gba::kRegionBios;
  t.v[0x02] = gba::kRegionEwram;
  t.v[0x03] = gba::kRegionIwram;
  t.v[0x04] = gba::kRegionIo;
  t.v[0x05] = gba::kRegionPalette;
  t.v[0x06] = gba::kRegionVram;
  t.v[0x07] = gba::kRegionOam;
  for (int i = 0x08; i <= 0x0D; ++i) t.v[i] = gba::kRegionRom;
  t.v[0x0E] = gba::kRegionSave;
  t.v[0x0F] = gba::kRegionSave;
  return t;
}();

constexpr const char* kRegionNames[] = {"BIOS", "EWRAM", "IWRAM", "IO",      "PAL",    "VRAM",
                                        "OAM",  "ROM",   "SAVE",  "OPENBUS", "UNKNOWN"};

template <int W>
inline uint32_t load_le(const uint8_t* p) {
  if constexpr (W == 1) {
    return p[0];
  } else if constexpr (W == 2) {
    return static_cast<uint32_t>(p[0] | p[1] << 8);
  } else {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  }
}

template <int W>
inline void store_le(uint8_t* p, uint32_t v) {
  for (int i = 0; i < W; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

template <int W>
constexpr uint32_t lane_shift(uint32_t address) {
  if constexpr (W == 1) return (address & 3) * 8;
  if constexpr (W == 2) return (address & 2) * 8;
  return 0;
}

template <int W>
constexpr uint32_t width_mask() {
  return W == 4 ? 0xFFFFFFFFu : (1u << (8 * W)) - 1;
}

// VRAM offset of a guest address: 0x18000-0x1FFFF mirrors 0x10000-0x17FFF.
constexpr uint32_t vram_offset(uint32_t address) {
  const uint32_t o = address & 0x1FFFF;
  return o >= 0x18000 ? o - 0x8000 : o;
}

// GPIO register bytes 0xC4-0xC9: the access must end inside them.
template <int W>
constexpr bool gpio_range(uint32_t offset) {
  return offset >= 0xC4 && offset + W - 1 <= 0xC9;
}

thread_local uint8_t t_scratch[64];

}  // namespace

gba::GbaBus* gba_current_bus() { return g_current_bus; }

gba::GbaRegion gba_region_of(uint32_t address) {
  const uint32_t top = address >> 24;
  if (top == 0 && address >= 0x4000) return gba::kRegionOpenBus;
  return static_cast<gba::GbaRegion>(kRegionByTop.v[top]);
}

const char* gba_region_name(int region) {
  if (region < 0 || region > gba::kRegionUnknown) return "??";
  return kRegionNames[region];
}

uint32_t gba_region_offset(uint32_t address, int region) {
  switch (region) {
    case gba::kRegionBios: return address;
    case gba::kRegionEwram: return address & 0x3FFFF;
    case gba::kRegionIwram: return address & 0x7FFF;
    case gba::kRegionIo: return address - 0x04000000u;
    case gba::kRegionPalette: return address & 0x3FF;
    case gba::kRegionVram: return address & 0x1FFFF;
    case gba::kRegionOam: return address & 0x3FF;
    case gba::kRegionRom: return address & 0x1FFFFFF;
    case gba::kRegionSave: return address - 0x0E000000u;
    default: return 0;
  }
}

void gba_bind_current_bus(gba::GbaBus* bus, gba::WaitStateTable* table) {
  if (bus == nullptr) return;
  if (table != nullptr) {
    gba::GbaBus* other = g_current_bus;
    if (other != nullptr && other->live_waits != &other->waits) {
      other->waits = *other->live_waits;
      other->set_live_waits(&other->waits);
    }
    if (bus->live_waits != table) {
      *table = *bus->live_waits;
      bus->set_live_waits(table);
    }
    g_current_bus = bus;
    return;
  }
  if (bus->live_waits != &bus->waits) {
    bus->waits = *bus->live_waits;
    bus->set_live_waits(&bus->waits);
  }
  if (g_current_bus == bus) g_current_bus = nullptr;
}

namespace gba {

GbaBus::GbaBus() {
  waits.reset();
  set_live_waits(&waits);
  set_lead_slot(&io.access_lead);
  std::memset(ewram, 0, sizeof ewram);
  std::memset(iwram, 0, sizeof iwram);
  std::memset(palette, 0, sizeof palette);
  std::memset(vram, 0, sizeof vram);
  std::memset(oam, 0, sizeof oam);
  std::memset(spare, 0, sizeof spare);
  io.apu = &apu;
  set_timing_overrides(kOverridesAccessCycles | kOverridesWaitCycles | kOverridesPrefetchAdjust);
}

GbaBus::~GbaBus() {
  if (g_current_bus == this) g_current_bus = nullptr;
  io.attach_serial_device(nullptr);
}

// ---------------------------------------------------------------- reads

template <int W>
uint32_t GbaBus::read(uint32_t address) {
  const uint32_t top = address >> 24;
  switch (kRegionByTop.v[top]) {
    case kRegionBios: {
      if (address >= 0x4000) break;  // open bus
      if (bios != nullptr && bios_readable) {
        if constexpr (W == 1) return bios->read_u8(address);
        if constexpr (W == 2) return bios->read_u16(address);
        if constexpr (W == 4) {
          last_bios_word = bios->read_u32(address);
          return last_bios_word;
        }
      }
      return (bios_latch >> lane_shift<W>(address)) & width_mask<W>();
    }
    case kRegionEwram: return load_le<W>(ewram + (address & 0x3FFFF));
    case kRegionIwram: return load_le<W>(iwram + (address & 0x7FFF));
    case kRegionPalette: return load_le<W>(palette + (address & 0x3FF));
    case kRegionOam: return load_le<W>(oam + (address & 0x3FF));
    case kRegionVram: {
      const uint32_t o = vram_offset(address);
      if (o + W - 1 <= 0x17FFF) return load_le<W>(vram + o);
      uint32_t v = 0;  // straddles the mirror seam: each byte mirrors alone
      for (int i = 0; i < W; ++i) v |= static_cast<uint32_t>(vram[vram_offset(address + i)]) << (8 * i);
      return v;
    }
    case kRegionIo: return io_read(address, address - 0x04000000u, W);
    case kRegionRom: return read_rom(address, address & 0x1FFFFFF, W);
    case kRegionSave: {
      uint32_t b;
      if (save.sram_active) {
        b = save.sram_read(address - 0x0E000000u) & 0xFF;
      } else if (save.flash_active) {
        b = save.flash_read(address - 0x0E000000u) & 0xFF;
      } else {
        // Without a chip the cartridge's pulled-up data lines read all ones.
        report_unmapped(address, width_mask<W>(), false, W);
        return width_mask<W>();
      }
      return (b * 0x01010101u) & width_mask<W>();
    }
    default: break;
  }
  const uint32_t v = open_bus_value(cpu_pc, cpu_thumb);
  report_unmapped(address, v, false, W);
  return (v >> lane_shift<W>(address)) & width_mask<W>();
}

namespace {

// An I/O access made inside an instruction (at the access lead) follows
// the instruction's I/O accesses before it (GbaIo::AccessSequence) and
// waits for the sound FIFO refills that take the bus first, so it sees the
// devices at its cycle after them; the refills themselves run when the
// devices reach their time, and their cycles are the CPU's stall there.
// (Without a clock every access would seem one instruction's.)
struct HeldAccess {
  HeldAccess(GbaIo& io, const uint64_t* clock) : io(io), lead(io.access_lead) {
    if (lead == 0) return;
    const uint32_t after = clock != &GbaBus::kNoClock ? io.access_sequence.place(*clock, lead) : 0;
    io.access_lead = lead + after + io.fifo_refill_hold();
  }
  ~HeldAccess() { io.access_lead = lead; }
  GbaIo& io;
  const uint32_t lead;
};

}  // namespace

uint32_t GbaBus::io_read(uint32_t address, uint32_t offset, int width) {
  // A poll of VCOUNT, DISPSTAT, a timer or the keys runs no device.
  if (!GbaIo::read_as_at_clock(offset, width)) io_catch_up();
  if (observer != nullptr) observer->on_io_read(address);
  const uint32_t low = offset & 0xFFFF;
  if (low >= 0x800 && low <= 0x803) {
    const uint32_t v = memory_control >> ((offset & 3) * 8);
    return width == 4 ? v : v & ((1u << (8 * width)) - 1);
  }
  const HeldAccess held(io, clock);
  if (width == 1) return io.read_u8(offset);
  if (width == 2) return io.read_u16(offset);
  return io.read_u32(offset);
}

uint32_t GbaBus::read_rom(uint32_t address, uint32_t offset, int width) {
  if (offset >= 0xC4 && offset + width - 1 <= 0xC9 && gpio.readable && gpio.any_enabled()) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= (gpio.read(offset + i) & 0xFF) << (8 * i);
    return v;
  }
  if (save.eeprom_active && (address >> 24) == 0x0D) return save.eeprom_read_bit();
  uint64_t t;
  if (rom != nullptr && page_mapper.translate(offset, width, &t)) {
    const uint8_t* p = rom + t;
    if (width == 1) return p[0];
    if (width == 2) {
      uint16_t v = static_cast<uint16_t>(load_le<2>(p));
      uint16_t replacement;
      if (g_rom_read_hooks.u16 != nullptr && g_rom_read_hooks.u16(address, v, &replacement) != 0) v = replacement;
      return v;
    }
    uint32_t v = load_le<4>(p);
    uint32_t replacement;
    if (g_rom_read_hooks.u32 != nullptr && g_rom_read_hooks.u32(address, v, &replacement) != 0) v = replacement;
    return v;
  }
  // Past the image the cartridge bus returns the halfword address.
  const uint32_t h = (offset >> 1) & 0xFFFF;
  if (width == 1) return (h >> ((offset & 1) * 8)) & 0xFF;
  if (width == 2) return h;
  return h | (((offset >> 1) + 1) & 0xFFFF) << 16;
}

uint8_t GbaBus::read_u8(uint32_t address) { return static_cast<uint8_t>(read<1>(address)); }
uint16_t GbaBus::read_u16(uint32_t address) { return static_cast<uint16_t>(read<2>(address)); }
uint32_t GbaBus::read_u32(uint32_t address) { return read<4>(address); }

// ---------------------------------------------------------------- writes

uint8_t* GbaBus::observed_array(uint8_t region, uint32_t* size) {
  switch (region) {
    case kObserveEwram: *size = kEwramSize; return ewram;
    case kObserveIwram: *size = kIwramSize; return iwram;
    case kObservePalette: *size = kPaletteSize; return palette;
    case kObserveVram: *size = kVramSize; return vram;
    case kObserveOam: *size = kOamSize; return oam;
    default: *size = 0; return nullptr;
  }
}

template <int W>
void GbaBus::write(uint32_t address, uint32_t value) {
  const uint32_t top = address >> 24;
  const uint8_t region = top == 0 && address >= 0x4000 ? uint8_t{kRegionOpenBus} : kRegionByTop.v[top];
  if (observer != nullptr) {
    static constexpr uint8_t kObserved[] = {kObserveOther,   kObserveEwram, kObserveIwram, kObserveOther,
                                            kObservePalette, kObserveVram,  kObserveOam,   kObserveOther,
                                            kObserveOther,   kObserveOther, kObserveOther};
    const uint8_t oregion = kObserved[region];
    const uint32_t offset = gba_region_offset(address, region);
    uint32_t size = 0;
    const uint8_t* base = observed_array(oregion, &size);
    const uint32_t old = base != nullptr && offset + W <= size ? load_le<W>(base + offset) : 0;
    if (observer->on_write(oregion, offset, address, W, old, value & width_mask<W>())) return;
  }
  switch (region) {
    case kRegionBios: return;
    case kRegionEwram: store_le<W>(ewram + (address & 0x3FFFF), value); return;
    case kRegionIwram: store_le<W>(iwram + (address & 0x7FFF), value); return;
    case kRegionPalette: {
      const uint32_t o = address & 0x3FF;
      if constexpr (W == 1) {
        // A byte lands in both halves of its halfword.
        store_le<2>(palette + (o & ~1u), (value & 0xFF) * 0x101u);
      } else {
        store_le<W>(palette + o, value);
      }
      return;
    }
    case kRegionVram: {
      const uint32_t o = vram_offset(address);
      if constexpr (W == 1) {
        // Background VRAM takes a byte into both halves of its halfword; OBJ
        // VRAM ignores byte writes. The split follows the display mode.
        const uint32_t bg_end = (io.regs[io_reg::kDispcnt] & 7) >= 3 ? 0x14000u : 0x10000u;
        if (o < bg_end) store_le<2>(vram + (o & ~1u), (value & 0xFF) * 0x101u);
      } else if (o + W - 1 <= 0x17FFF) {
        store_le<W>(vram + o, value);
      } else {
        for (int i = 0; i < W; ++i) vram[vram_offset(address + i)] = static_cast<uint8_t>(value >> (8 * i));
      }
      return;
    }
    case kRegionOam:
      if constexpr (W != 1) store_le<W>(oam + (address & 0x3FF), value);  // bytes are ignored
      return;
    case kRegionIo: io_write(address - 0x04000000u, value, W); return;
    case kRegionRom: write_rom(address, address & 0x1FFFFFF, value, W); return;
    case kRegionSave: {
      // The 8-bit chip sees the byte lane of the address on its data lines.
      const uint32_t b = (value >> (8 * (address & (W - 1)))) & 0xFF;
      if (save.sram_active) {
        save.sram_write(address - 0x0E000000u, b);
      } else if (save.flash_active) {
        save.flash_write(address - 0x0E000000u, b);
      } else {
        report_unmapped(address, value, true, W);
      }
      return;
    }
    default: report_unmapped(address, value, true, W); return;
  }
}

void GbaBus::io_write(uint32_t offset, uint32_t value, int width) {
  io_catch_up();
  io_written = true;
  const uint32_t low = offset & 0xFFFF;
  if (low >= 0x800 && low <= 0x803) {
    write_memory_control(offset, value, width);
    return;
  }
  const HeldAccess held(io, clock);
  io.run_refills_before_access();
  if (width == 1) {
    io.write_u8(offset, static_cast<uint8_t>(value));
  } else if (width == 2) {
    io.write_u16_captured(offset, static_cast<uint16_t>(value));
  } else {
    io.write_u32(offset, value);
  }
  after_waitcnt_write(offset, width);
}

void GbaBus::write_rom(uint32_t address, uint32_t offset, uint32_t value, int width) {
  if (page_mapper.enabled && gba_rom_mapper_is_register(offset)) {
    if (width == 2) {
      page_mapper.write_u16(address, static_cast<uint16_t>(value));
    } else if (width == 4) {
      page_mapper.write_u32(address, value);
    } else {
      report_unmapped(address, value, true, width);
    }
    return;
  }
  if (offset >= 0xC4 && offset + width - 1 <= 0xC9 && gpio.any_enabled()) {
    gpio.write(offset, value & 0xFF);
    return;
  }
  if (save.eeprom_active && (address >> 24) == 0x0D) {
    save.eeprom_write_bit(width == 4 ? value & 0xFFFF : value);
    return;
  }
  report_unmapped(address, value, true, width);
}

void GbaBus::write_u8(uint32_t address, uint8_t value) { write<1>(address, value); }
void GbaBus::write_u16(uint32_t address, uint16_t value) { write<2>(address, value); }
void GbaBus::write_u32(uint32_t address, uint32_t value) { write<4>(address, value); }

// ---------------------------------------------------------------- registers

uint32_t GbaBus::read_memory_control(uint32_t offset, int width) const {
  const uint32_t v = memory_control >> ((offset & 3) * 8);
  return width == 4 ? v : v & ((1u << (8 * width)) - 1);
}

void GbaBus::write_memory_control(uint32_t offset, uint32_t value, int width) {
  const uint32_t lane = (offset & 3) * 8;
  const uint32_t mask =
      static_cast<uint32_t>(static_cast<uint64_t>(width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1) << lane);
  const uint32_t shifted = static_cast<uint32_t>(static_cast<uint64_t>(value) << lane);
  memory_control = (memory_control & ~mask) | (shifted & mask);
  if ((mask & 0xFF000000u) != 0) live_waits->apply_memory_control(memory_control);
}

void GbaBus::after_waitcnt_write(uint32_t offset, int width) {
  if (!(offset < io_reg::kWaitcnt + 2 && offset + width > io_reg::kWaitcnt)) return;
  const uint16_t w = io.reg16(io_reg::kWaitcnt);
  // Bit 15 (cartridge type) reads 0 and bit 13 does not exist.
  if ((w & 0xA000) != 0) io.write_u16_captured(io_reg::kWaitcnt, w & 0x5FFF);
  live_waits->apply_waitcnt(w & 0x5FFF);
}

void GbaBus::reapply_wait_control() {
  live_waits->apply_waitcnt(io.reg16(io_reg::kWaitcnt));
  live_waits->apply_memory_control(((15u - live_waits->n16[2]) & 0xF) << 24);
}

// ---------------------------------------------------------------- others

void GbaBus::report_unmapped(uint32_t address, uint32_t value, bool is_write, int width) {
  ++unmapped_count;
  if (platform::switches().log_unmapped) {
    platform::gba_bus_log.err("UNMAPPED %s%u @ 0x%08x = 0x%x\n", is_write ? "W" : "R", static_cast<unsigned>(width),
                              address, value);
  }
}

uint32_t GbaBus::open_bus_value(uint32_t pc, bool thumb) const {
  // (An ARM pc may hold bit 1: the opcode fetched is the aligned word.)
  const uint32_t p = thumb ? pc + 4u : (pc + 8u) & ~3u;
  const int width = thumb ? 2 : 4;
  uint32_t v = 0;
  if (p <= 0x3FFF) {
    if (bios == nullptr) return 0;
    v = thumb ? bios->read_u16(p) : bios->read_u32(p);
  } else if (rom != nullptr && p >= 0x08000000u && p <= 0x0DFFFFFFu) {
    uint64_t t;
    if (!page_mapper.translate(p & 0x1FFFFFF, width, &t)) return 0;
    v = thumb ? load_le<2>(rom + t) : load_le<4>(rom + t);
  } else {
    return 0;
  }
  return thumb ? v * 0x10001u : v;
}

const uint8_t* GbaBus::host_pointer(uint32_t address, uint32_t length) const {
  if (length == 0) return nullptr;
  const uint64_t b = address >> 24;
  if (static_cast<uint64_t>(address) + length > (b + 1) << 24) return nullptr;
  if (b == 2 || b == 3) {
    const uint32_t mask = b == 2 ? 0x3FFFF : 0x7FFF;
    const uint32_t size = mask + 1;
    const uint8_t* base = b == 2 ? ewram : iwram;
    const uint32_t o = address & mask;
    if (size - o >= length) return base + o;
    if (length > sizeof t_scratch) return nullptr;
    for (uint32_t i = 0; i < length; ++i) t_scratch[i] = base[(o + i) & mask];
    return t_scratch;
  }
  if (b >= 8 && b <= 13) {
    if (!page_mapper.enabled || (address & 0x1FFE000) != 0 || rom == nullptr) return nullptr;
    const uint32_t o = address & 0x1FFFFFF;
    uint64_t t1, t2;
    if (!page_mapper.translate(o, 1, &t1) || !page_mapper.translate(o + length - 1, 1, &t2)) return nullptr;
    if (0x200 - (address & 0x1FF) >= length) return rom + t1;
    if (length > 512) return nullptr;
    if (t1 + length - 1 == t2) return rom + t1;
    if (length > sizeof t_scratch) return nullptr;
    for (uint32_t i = 0; i < length; ++i) {
      uint64_t t;
      if (!page_mapper.translate(o + i, 1, &t)) return nullptr;
      t_scratch[i] = rom[t];
    }
    return t_scratch;
  }
  return nullptr;
}

bool GbaBus::copy_ram(uint32_t source, uint32_t destination, uint32_t length) {
  if (observer != nullptr || length == 0) return false;
  auto locate = [this, length](uint32_t address) -> uint8_t* {
    const uint32_t b = address >> 24;
    if (b != 2 && b != 3) return nullptr;
    const uint32_t mask = b == 2 ? 0x3FFFF : 0x7FFF;
    const uint32_t o = address & mask;
    if (mask + 1 - o < length) return nullptr;
    return (b == 2 ? ewram : iwram) + o;
  };
  uint8_t* src = locate(source);
  uint8_t* dst = locate(destination);
  if (src == nullptr || dst == nullptr) return false;
  if (src < dst + length && dst < src + length) return false;
  std::memcpy(dst, src, length);
  return true;
}

}  // namespace gba
