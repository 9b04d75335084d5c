#include "tests/support/fake_bus.h"

#include <algorithm>
#include <utility>

namespace testsupport {

namespace {

constexpr uint32_t kIoRegion = 0x04;
constexpr uint32_t kPalette = 0x05, kVram = 0x06, kOam = 0x07;

}  // namespace

uint32_t FakeBus::address_hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

FakeBusTiming FakeBus::cartridge_access_timing() {
  FakeBusTiming t;
  t.access = [](uint32_t, int, bool sequential) { return sequential ? 2 : 3; };
  return t;
}

FakeBus::FakeBus(Options options) : options_(std::move(options)), filled_((16u * kRegionBytes >> kPageShift) / 64) {
  const FakeBusTiming& t = options_.timing;
  const uint8_t given = uint8_t((t.access ? kOverridesAccessCycles : 0) | (t.wait ? kOverridesWaitCycles : 0) |
                                (t.prefetch ? kOverridesPrefetchAdjust : 0));
  set_timing_overrides(t.declared.value_or(given));
}

void FakeBus::load_cartridge(std::vector<uint8_t> image) {
  uint32_t size = 1;
  while (size < image.size()) size <<= 1;
  image.resize(size, 0);
  cartridge_ = std::move(image);
  cartridge_mask_ = size - 1;
}

void FakeBus::fill_page(uint32_t region, uint32_t page) {
  uint8_t* p = regions_[region].data() + (page << kPageShift);
  const uint32_t base = (region << 24) | (page << kPageShift);
  for (uint32_t i = 0; i < (1u << kPageShift); ++i)
    p[i] = options_.fill == Fill::Zero ? 0 : uint8_t(address_hash(base + i));
  const uint32_t bit = (region * kRegionBytes + (page << kPageShift)) >> kPageShift;
  filled_[bit / 64] |= uint64_t(1) << (bit % 64);
}

uint8_t* FakeBus::cell(uint32_t region, uint32_t offset) {
  std::vector<uint8_t>& storage = regions_[region];
  if (storage.empty()) storage.resize(kRegionBytes);
  const uint32_t bit = (region * kRegionBytes + offset) >> kPageShift;
  if (!(filled_[bit / 64] >> (bit % 64) & 1)) fill_page(region, offset >> kPageShift);
  return storage.data() + offset;
}

uint8_t* FakeBus::locate(uint32_t a, bool* read_only) {
  if (read_only) *read_only = false;
  const uint32_t region = a >> 24;
  if (options_.layout == Layout::Flat) return cell(region & 0xF, a & (kRegionBytes - 1));
  switch (region) {
    case 0x00:
      if (a >= 0x4000) return nullptr;
      if (read_only) *read_only = true;
      return cell(0, a);
    case 0x02: return cell(region, a & 0x3FFFF);
    case 0x03: return cell(region, a & 0x7FFF);
    case kIoRegion:
      if ((a & 0xFFFFFF) >= 0x400) return nullptr;
      return cell(region, a & 0x3FF);
    case kPalette: return cell(region, a & 0x3FF);
    case kVram: {
      uint32_t o = a & 0x1FFFF;
      if (o >= 0x18000) o -= 0x8000;
      return cell(region, o);
    }
    case kOam: return cell(region, a & 0x3FF);
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
      if (cartridge_.empty()) return nullptr;
      if (read_only) *read_only = true;
      return cartridge_.data() + (a & 0x1FFFFFF & cartridge_mask_);
    default: return nullptr;
  }
}

uint16_t FakeBus::read_io16(uint32_t offset) {
  const uint32_t in_frame = uint32_t(cycles_ % kCyclesPerFrame);
  const uint32_t line = in_frame / kCyclesPerLine;
  const uint8_t* io = cell(kIoRegion, offset & ~1u);
  switch (offset & ~1u) {
    case 0x004: {  // DISPSTAT: VBlank, HBlank, VCount match flags
      uint16_t v = uint16_t(io[0] | (io[1] << 8)) & 0xFF38;
      if (line >= 160 && line < 227) v |= 1;
      if (in_frame % kCyclesPerLine >= 1006) v |= 2;
      if (line == (v >> 8)) v |= 4;
      return v;
    }
    case 0x006: return uint16_t(line);
    case 0x130: return 0x03FF;  // KEYINPUT: no key pressed
    default: return uint16_t(io[0] | (io[1] << 8));
  }
}

uint8_t FakeBus::read_u8(uint32_t a) {
  const uint8_t* p = locate(a);
  if (!p) return 0;
  if (options_.layout == Layout::Handheld && a >> 24 == kIoRegion) {
    const uint32_t offset = a & 0x3FF;
    return uint8_t(read_io16(offset) >> (8 * (offset & 1)));
  }
  return *p;
}

void FakeBus::store(uint32_t a, uint8_t v) {
  bool read_only = false;
  if (uint8_t* p = locate(a, &read_only); p && !read_only) *p = v;
}

void FakeBus::note(uint32_t a, uint32_t size, uint32_t v) {
  ++writes[size == 1 ? 0 : size == 2 ? 1 : 2];
  if (size > 1) last_write = a;
  if (options_.log_writes) log.push_back({a, size, v});
}

void FakeBus::write_u8(uint32_t a, uint8_t v) {
  note(a, 1, v);
  if (options_.layout == Layout::Handheld) {
    const uint32_t region = a >> 24;
    if (region == kOam) return;  // OAM drops byte stores
    if (region == kPalette || (region == kVram && (a & 0x1FFFF) < 0x10000)) {
      // Palette and background video memory take a byte in both halves of
      // the halfword; object video memory drops it.
      store(a & ~1u, v);
      store(a | 1u, v);
      return;
    }
    if (region == kVram) return;
  }
  store(a, v);
}

void FakeBus::write_u16(uint32_t a, uint16_t v) {
  note(a, 2, v);
  store(a, uint8_t(v));
  store(a + 1, uint8_t(v >> 8));
}

void FakeBus::write_u32(uint32_t a, uint32_t v) {
  note(a, 4, v);
  for (int i = 0; i < 4; ++i) store(a + i, uint8_t(v >> (8 * i)));
}

int32_t FakeBus::access_cycles(uint32_t address, int width, bool sequential) {
  const auto& f = options_.timing.access;
  return f ? f(address, width, sequential) : Bus::access_cycles(address, width, sequential);
}

int32_t FakeBus::wait_cycles(uint32_t address, bool halfword, bool sequential) {
  const auto& f = options_.timing.wait;
  return f ? f(address, halfword, sequential) : Bus::wait_cycles(address, halfword, sequential);
}

int32_t FakeBus::prefetch_adjust(int32_t cycles, uint32_t fetch_address, bool thumb) {
  const auto& f = options_.timing.prefetch;
  return f ? f(cycles, fetch_address, thumb) : Bus::prefetch_adjust(cycles, fetch_address, thumb);
}

bool FakeBus::buffer_times(uint32_t address) {
  return options_.timing.buffer && options_.timing.buffer->buffer_times(address);
}
uint32_t FakeBus::buffer_fetch(uint32_t address, bool word, bool sequential, uint32_t lead) {
  return options_.timing.buffer->buffer_fetch(*options_.timing.clock + lead, address, word, sequential);
}
uint32_t FakeBus::buffer_data_access(uint32_t address, uint32_t width) {
  return options_.timing.buffer->buffer_data_access(*options_.timing.clock + access_lead_, address, width);
}
bool FakeBus::buffer_after_store() { return options_.timing.buffer && options_.timing.buffer->buffer.after_store; }
void FakeBus::set_buffer_after_store(bool after) {
  if (options_.timing.buffer) options_.timing.buffer->buffer.after_store = after ? 1 : 0;
}

bool FakeBus::prefetch_applies(uint32_t fetch_address) {
  const auto& f = options_.timing.prefetch_applies;
  return f ? f(fetch_address) : Bus::prefetch_applies(fetch_address);
}

uint8_t& FakeBus::at(uint32_t a) {
  uint8_t* p = locate(a);
  return p ? *p : scratch_;
}

void FakeBus::poke16(uint32_t a, uint16_t v) {
  at(a) = uint8_t(v);
  at(a + 1) = uint8_t(v >> 8);
}

void FakeBus::poke32(uint32_t a, uint32_t v) {
  for (int i = 0; i < 4; ++i) at(a + i) = uint8_t(v >> (8 * i));
}

void FakeBus::load(uint32_t a, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) at(a + uint32_t(i)) = bytes[i];
}

std::vector<uint8_t> FakeBus::dump(uint32_t a, size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = at(a + uint32_t(i));
  return out;
}

const uint8_t* FakeBus::area(uint32_t a, size_t n) {
  const uint8_t* first = locate(a);
  // Every page of the range filled before the caller reads it in place.
  for (size_t i = 0; i < n; i += 1u << kPageShift) locate(a + uint32_t(i));
  if (n) locate(a + uint32_t(n - 1));
  return first;
}

void FakeBus::reset() {
  std::fill(filled_.begin(), filled_.end(), 0);
  log.clear();
  clear_counts();
  last_write = 0;
}

}  // namespace testsupport
