// The self-heal manager: once per process, the switches, the cache folder and
// compiler back-end, a copy of the BIOS image, the table of healed functions,
// the keys in flight and failed, one worker thread with its request and
// result queues, the install modes and native sets used around replays.
//
// Threads: self_heal_init and self_heal_shutdown run on the run driver's
// thread before and after the guest runs; every other call comes from the
// thread that runs the guest. The worker only compiles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gba {
class GbaBiosImage;
}

namespace selfheal {

struct SelfHealStart {
  std::string default_folder = "tovrek_cache";  // used unless VELMORANT_HEAL_CACHE names one
  std::string base_dir;                         // a relative folder lies under it; empty: working directory
  std::string cartridge_id;                     // lower-case SHA-1 text of the cartridge image
  const gba::GbaBiosImage* bios = nullptr;
};

// Reads the switches, picks the back-end, makes the per-user cache folder
// (0700), fills the overlay table, lists the cached overlays (each checked
// and loaded at its function's first use) and hands the execution core its
// self-heal services. The worker starts with the first compile it is given.
void self_heal_init(const SelfHealStart& start);
bool self_heal_request(uint32_t pc, bool thumb);
bool self_heal_dispatch(uint32_t pc, bool thumb);
// Installs what the worker finished; one atomic load when nothing did.
void self_heal_drain();
void self_heal_shutdown();

// For the links of native call and branch sites: the call counters (the
// function's and the session's) of the healed function that a dispatch of
// (pc, thumb) just found as `fn`, and the point inside it pc lies at (0 for
// its entry), when a later call may run it at once: not RAM code, whose
// bytes are checked at each run.
bool self_heal_link_counters(uint32_t pc, bool thumb, void (*fn)(), uint64_t** calls, uint64_t** total,
                             uint32_t* resume);

bool self_heal_query(uint32_t pc, bool thumb, uint64_t* out_calls);
void self_heal_stats(uint64_t* healed, uint64_t* native_calls, uint64_t* in_flight, uint64_t* failed);
bool self_heal_session_enabled();
bool self_heal_active();
// The cache folder of the chosen back-end; empty while self-heal is off.
std::string self_heal_cache_folder();
// Functions whose cached overlays the start found (checked at first use).
int self_heal_warm_loaded();

// Install modes: 0 installs finished compiles at once, 1 parks them until a
// flush, 2 (a replay) compiles nothing at a miss and installs only through
// native sets. Leaving 1 flushes.
void self_heal_set_install_mode(int mode);
std::vector<uint64_t> self_heal_flush_pending();
std::vector<uint64_t> self_heal_healed_keys();
// Makes exactly `keys` native, shelving every other healed function and
// compiling the missing ones on this thread; true when all of them are.
bool self_heal_apply_native_set(const std::vector<uint64_t>& keys, std::string* error);

}  // namespace selfheal
