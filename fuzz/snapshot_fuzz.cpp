// The snapshot reader with every section: raw containers ("GBAS" first), or
// edits to a valid snapshot of a machine so that the mutations reach past
// the header (a little-endian length to cut it to, then offset and byte
// pairs). A refused container must leave the machine as it was.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/bus.h"
#include "persistence/snapshot.h"
#include "runtime/cpu_state.h"
#include "video/ppu.h"

namespace {

struct Machine {
  Machine() {
    bus->page_mapper.reset();
    bus->save.configure_flash(131072);
    for (size_t i = 0; i < gba::GbaBus::kEwramSize; i += 97) bus->ewram[i] = uint8_t(i);
    g_cpu.cpsr = 0x1F;
    context.bus = bus.get();
    context.ppu = ppu.get();
    context.rom_sha1 = "0123456789abcdef0123456789abcdef01234567";
    std::string error;
    if (!snapshot_serialize(valid, context, error)) std::abort();
  }
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
  SnapshotContext context;
  std::vector<uint8_t> valid;
};

uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine m;
  std::string error;
  if (size >= 4 && std::memcmp(data, "GBAS", 4) == 0) {
    if (snapshot_deserialize(data, size, m.context, error)) snapshot_resync_after_load(*m.bus, *m.ppu, nullptr);
    return 0;
  }
  std::vector<uint8_t> edited = m.valid;
  if (size >= 4) {
    const uint32_t keep = read_u32(data);
    if (keep != 0 && keep < edited.size()) edited.resize(keep);
    for (size_t i = 4; i + 5 <= size && !edited.empty(); i += 5)
      edited[read_u32(data + i) % edited.size()] = data[i + 4];
  }
  if (snapshot_deserialize(edited.data(), edited.size(), m.context, error))
    snapshot_resync_after_load(*m.bus, *m.ppu, nullptr);
  // Back to the valid machine for the next input.
  if (!snapshot_deserialize(m.valid.data(), m.valid.size(), m.context, error)) std::abort();
  return 0;
}
