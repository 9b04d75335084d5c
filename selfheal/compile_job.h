// One compile job: the guest function at a request's pc found in its code
// image, fingerprinted, and loaded from the overlay cache or compiled into it
// first; and the warm load of a cache folder at start-up.
//
// Cache layout: <root>/<gcc|tcc>/linux-x64/abi10-ram3/<stem>{.c,.log,.so}, the
// stem "%08X_%08X_%c" of pc, the key CRC and "a" or "t". The key CRC covers
// the main range, the further ranges and the emitter's version, so a changed
// function or a changed emitter gets a new name; each object carries the
// record of what it was built from (object_seal.h), checked before it is
// mapped, and an object refused at load is removed and built again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "selfheal/overlay_loader.h"
#include "selfheal/toolchain.h"

struct GbaOverlayCallbacks;

namespace selfheal {

// (pc & ~1) * 2 | thumb, thumb 0 or 1.
inline uint64_t heal_key(uint32_t pc, bool thumb) { return (uint64_t(pc & ~1u) << 1) | (thumb ? 1u : 0u); }

struct HealRequest {
  uint32_t pc = 0;
  uint8_t thumb = 0;
  const uint8_t* image = nullptr;  // not owned; ignored when snapshot is not empty
  uint64_t image_size = 0;
  uint32_t base = 0;
  std::vector<uint8_t> snapshot;  // a copy of a RAM area taken at the request
};

struct HealedFunction {
  uint32_t pc = 0;
  uint8_t thumb = 0;
  uint32_t crc = 0;  // key CRC (see above)
  uint32_t end = 0;
  void* module = nullptr;
  OverlayFunction native = nullptr;
  // The guest ranges the native code was built from: {start, end}, the main
  // range first. A RAM function checks them before each run.
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
};

// How long one compiler run may take before it is killed.
constexpr uint32_t kCompileTimeoutMs = 120000;

std::string self_heal_cache_dir(const std::string& cache_root, int backend);

// The key CRC over `ranges` of the image (bytes outside the image are left
// out), the emitter's version and the overlay header's digest.
uint32_t overlay_key_crc(const uint8_t* image, uint64_t size, uint32_t base,
                         const std::vector<std::pair<uint32_t, uint32_t>>& ranges);

struct CompileSetup {
  std::string cache_dir;
  const GbaOverlayCallbacks* table = nullptr;
  const Toolchain* toolchain = nullptr;  // null: load only
  uint32_t timeout_ms = kCompileTimeoutMs;
  // Not 0: the program is ending, and a compiler still running at this
  // monotonic time is killed.
  const std::atomic<uint64_t>* kill_at_ns = nullptr;
};

// How long the end of the program lets a running compile finish.
constexpr uint32_t kCompileExitGraceMs = 5000;

bool self_heal_compile(const HealRequest& request, const CompileSetup& setup, HealedFunction& out,
                       std::string* error);

// Removes the compile temporaries (source, log and object named with a
// process id and a counter) that a process no longer running left in
// `cache_dir` when it ended mid-compile. Returns the number removed.
int self_heal_remove_stale_temporaries(const std::string& cache_dir);

// Installs every cached object of `cache_dir` whose key is not in `tried`
// (adding it) and whose function `find_image` can place, without compiling.
// Returns the number installed.
using ImageFinder = std::function<bool(uint32_t pc, HealRequest& request)>;
using EntryInstaller = std::function<void(uint64_t key, HealedFunction&& function)>;
int self_heal_warm_load(const std::string& cache_dir, const GbaOverlayCallbacks* table,
                        std::unordered_set<uint64_t>& tried, const ImageFinder& find_image,
                        const EntryInstaller& install);

}  // namespace selfheal
