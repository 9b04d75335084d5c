#include "selfheal/heal_manager.h"

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "machine/bios_image.h"
#include "machine/bus.h"
#include "machine/wait_states.h"
#include "platform/clock.h"
#include "platform/ending_signals.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "runtime/break_poll.h"
#include "runtime/cpu_state.h"
#include "runtime/memory_interface.h"
#include "runtime/neighbour_services.h"
#include "selfheal/cache_files.h"
#include "selfheal/compile_job.h"
#include "selfheal/overlay_table.h"

namespace selfheal {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kEwramBase = 0x02000000u, kEwramEnd = 0x02040000u;
constexpr uint32_t kIwramBase = 0x03000000u, kIwramEnd = 0x03008000u;
constexpr uint32_t kRomBase = 0x08000000u;

struct HealedEntry {
  HealedFunction function;
  uint64_t calls = 0;
  // RAM functions: the bytes the native code was built from, range by range,
  // checked before each run so that code the game copied over it later runs
  // on the interpreter instead.
  bool ram = false;
  std::vector<uint8_t> guard;
  // Held on the interpreter while functions it calls are still compiling
  // (hold_caller): how many holds, and its dispatches meanwhile.
  uint32_t holds = 0;
  uint32_t held_misses = 0;
  uint64_t held_for = 0;  // the compile one of its holds waits for
  // Asked to be built again with the prefetch buffer's copy of its runs
  // (ask_buffered_builds): once a session.
  bool asked_buffered = false;
};

// The entries of the last keys looked up, by a hash of the key: the lookup
// at every native call finds its entry here without the map's hashing, and
// the dispatch of a function settled on the interpreter (failed or declined)
// finds that here. Emptied whenever an entry goes or comes (the map's nodes
// stay where they are otherwise).
struct LookupSlot {
  uint64_t key = 0;
  HealedEntry* entry = nullptr;
  bool interpreted = false;  // no entry, and none this session
  bool interior = false;     // the key lies inside the entry's function, which resumes there
  // No entry yet: its compile is asked for, and this counts its misses
  // (QueuedRequest::misses). Emptied with its answer.
  std::atomic<uint32_t>* in_flight = nullptr;
};

// The main range of a healed function that an entry inside it resumes in.
struct CoveredRange {
  uint32_t start = 0, end = 0;
  uint64_t key = 0;
  bool thumb = false;
};
constexpr size_t kLookupSlots = 1024;

// A request for the worker, with the dispatch misses of its function since
// it was asked for (counted by the guest's thread, read by the worker).
struct QueuedRequest {
  HealRequest request;
  std::shared_ptr<std::atomic<uint32_t>> misses;
  // Set when another session's compile of it was found running: what
  // names that compile, looked at before the function is searched again.
  HealedFunction elsewhere = {};
  uint64_t queued_ns = 0;  // when it was asked for (platform::monotonic_ns)
  // Found straight code (no loop, see self_heal_may_pay_once) while missed
  // once: it waits for its next miss, when its compile may pay.
  bool straight = false;
  // The functions a compile of this session's started building ahead of
  // their misses (HealedFunction::ahead), looked for together: `elsewhere`
  // names the first, whose lock is theirs.
  std::vector<HealedFunction::Ahead> ahead;
  // A function that runs natively, built again with the prefetch buffer's
  // copy of its runs (ask_buffered_builds): its own stretch is no other's
  // code, and a failure leaves it as it runs.
  bool rebuild = false;
};

// How long a request missed only once waits for a hotter one before its
// compile takes the last free place (kOwnCompiles; the first is taken at
// once, so that the shortest session starts a compile). A compile outlasts
// a short session: the code a program runs once at its start (missed
// first, once) would otherwise take the session's compiles from the
// routine of its main loop, which misses each frame from a moment later.
constexpr uint64_t kColdRequestWaitNs = 150'000'000;
// How many of its own compiles a session runs at once. They are left
// running (CompileSetup::detach), so that a long one holds up no other
// function and an earlier session's object is picked up meanwhile; two, so
// that the routine of a main loop found after a long start-up routine's
// compile began need not wait for it, on a machine shared with the game.
constexpr size_t kOwnCompiles = 2;
// The worker thread, and the compilers it starts (which inherit it), run
// as batch work: they take their share of the CPU as before, but do not
// preempt the guest's thread when they wake, so that frames keep their pace
// beside a compile. A lower priority (nice 10) was measured to hold a
// compile past three short sessions on a loaded machine.
constexpr int kWorkerPolicy = SCHED_BATCH;

struct HealResult {
  uint64_t key = 0;
  bool success = false;
  bool covered = false;  // its pc lies inside a function built before it: nothing to build
  bool rebuild = false;  // QueuedRequest::rebuild
  HealedFunction function;
  std::string error;  // why it failed
};

struct GuestThreadTime {
  uint64_t total_ns = 0, longest_ns = 0;
  uint64_t loads = 0;  // cached objects read, checked and mapped
};

// Adds the time from its making to its end to `time`.
class GuestThreadTimer {
 public:
  explicit GuestThreadTimer(GuestThreadTime& time) : time_(time), start_(platform::monotonic_ns()) {}
  ~GuestThreadTimer() {
    const uint64_t spent = platform::monotonic_ns() - start_;
    time_.total_ns += spent;
    time_.longest_ns = std::max(time_.longest_ns, spent);
  }
  GuestThreadTimer(const GuestThreadTimer&) = delete;
  GuestThreadTimer& operator=(const GuestThreadTimer&) = delete;

 private:
  GuestThreadTime& time_;
  uint64_t start_;
};

struct Manager {
  bool active = false;
  bool session_enabled = false;
  int install_mode = 0;
  Toolchain toolchain;
  std::string cache_root;
  std::string cache_dir;
  std::vector<uint8_t> bios_copy;
  const GbaOverlayCallbacks* table = nullptr;
  int warm_loaded = 0;
  bool decline_slower = false;

  // The cached objects found at start, by key, whose records are read and
  // checked at their function's first use (check_cached): a start reads no
  // object. `checked` marks those done; `unchecked` counts the functions
  // left.
  std::vector<std::string> cached_folders;
  std::vector<CachedObject> cached;
  std::vector<bool> checked;
  size_t unchecked = 0;
  // The keys of `cached` as listed at the start and of the compiles an
  // earlier session left running then, sorted; nothing changes them until
  // the next start, so that the worker's thread may read them.
  std::vector<uint64_t> listed_keys;
  // The compiles an earlier session left running at the start, until the
  // worker meets a request for one of their functions (the worker's alone
  // once it runs).
  std::vector<RunningCompile> left_running;

  std::unordered_map<uint64_t, HealedEntry> healed, shelved;
  LookupSlot lookup[kLookupSlots];
  // The main ranges of the healed functions from the cartridge and the
  // BIOS, sorted by start; made again after the healed set changed.
  std::vector<CoveredRange> covered;
  bool covered_stale = true;
  // The main ranges the worker built this session (the worker's own): a
  // request queued for an entry inside one of them needs no object.
  std::vector<CoveredRange> built;
  std::unordered_map<uint64_t, HealedFunction> parked;
  // Compiles asked for and not answered yet -> the native functions held
  // on the interpreter until the answer (hold_caller).
  std::unordered_map<uint64_t, std::vector<uint64_t>> holding;
  // Asked of the worker and not reported yet: key -> its dispatch misses.
  std::unordered_map<uint64_t, std::shared_ptr<std::atomic<uint32_t>>> in_flight;
  std::unordered_map<uint64_t, std::string> failed;  // key -> why it stays interpreted
  // Built, but its code does not pay (object_does_not_pay): key -> why.
  std::unordered_map<uint64_t, std::string> declined;
  uint64_t native_calls = 0;
  // The guest's thread's time in self-heal work that the interpreter does
  // not do (a miss's request, a finished compile's install, a cached
  // object's check and load): said at the end, so that a session's wall
  // time can be told apart from its guest time.
  GuestThreadTime guest_time;

  std::mutex request_mutex;
  std::condition_variable request_cv;
  std::deque<QueuedRequest> requests;
  std::atomic<bool> stop{false};
  // The cartridge's prefetch buffer as the guest's thread last saw it (at a
  // drain): a compile the worker starts later times cartridge runs by the
  // buffer when it is on by then (a game turns it on early, often after its
  // main function was asked for).
  std::atomic<bool> buffer_on{false};
  uint64_t drains = 0;                        // self_heal_drain's calls (the guest's thread's)
  std::atomic<uint64_t> compiles_stop_at{0};  // set at shutdown (see CompileSetup)
  std::atomic<bool> temporaries_cleared{false};
  std::thread worker;
  // Set by the worker as it returns. The end waits for it only briefly: a
  // worker still emitting a source or flushing an object then is left to
  // end on its own (or with the process), and the next start joins it.
  std::mutex ended_mutex;
  std::condition_variable ended_cv;
  bool worker_ended = false;
  // The cartridge image as the worker reads it: the session's own copy
  // goes with its machine, and a worker left running at the end must not
  // read freed memory. Made at the first background compile.
  std::vector<uint8_t> rom_copy;

  std::mutex result_mutex;
  std::deque<HealResult> results;
  std::atomic<uint32_t> result_count{0};
};

// Never destroyed: a worker left running at the end (see worker_ended)
// may still touch it while the process exits, and a joinable thread that
// is never destroyed ends nothing.
Manager& manager() {
  static Manager& m = *new Manager;
  return m;
}

void forget_lookups() {
  for (LookupSlot& slot : manager().lookup) slot = LookupSlot{};
  manager().covered_stale = true;
  // Native call sites linked to an entry find the runtime again.
  overlay_links_forget();
}

// Every instruction of a function's main range is a resume point of its
// object (the emitter's labels), so an entry there runs in that object from
// there on. RAM code keeps to its own objects: its bytes are checked from
// their entry.
bool range_covers(const CoveredRange& r, uint32_t pc, bool thumb) {
  return r.thumb == thumb && pc > r.start && pc < r.end && ((pc - r.start) & (thumb ? 1u : 3u)) == 0;
}

const CoveredRange* covering_range(const std::vector<CoveredRange>& ranges, uint32_t pc, bool thumb) {
  // Stretches may overlap: the nearest few starts below pc are looked at.
  auto it =
      std::upper_bound(ranges.begin(), ranges.end(), pc, [](uint32_t p, const CoveredRange& r) { return p < r.start; });
  for (int n = 0; n < 16 && it != ranges.begin(); ++n)
    if (range_covers(*--it, pc, thumb)) return &*it;
  return nullptr;
}

LookupSlot& lookup_slot(Manager& m, uint64_t key) { return m.lookup[(key ^ (key >> 11)) & (kLookupSlots - 1)]; }

const char* mode_word(bool thumb) { return thumb ? "thumb" : "arm"; }

uint8_t* live_ram(uint32_t address, uint32_t length) {
  gba::GbaBus* bus = runtime_current_bus();
  if (!bus) return nullptr;
  if (address >= kEwramBase && uint64_t(address) + length <= kEwramEnd) return bus->ewram + (address - kEwramBase);
  if (address >= kIwramBase && uint64_t(address) + length <= kIwramEnd) return bus->iwram + (address - kIwramBase);
  return nullptr;
}

bool is_ram(uint32_t pc) { return (pc >= kEwramBase && pc < kEwramEnd) || (pc >= kIwramBase && pc < kIwramEnd); }

// The cartridge image or the BIOS copy that holds pc.
bool find_static_image(uint32_t pc, HealRequest& r) {
  Manager& m = manager();
  if (pc > 0x3FFFu) {
    gba::GbaBus* bus = runtime_current_bus();
    if (!bus || !bus->rom || bus->rom_size == 0 || pc < kRomBase || uint64_t(pc - kRomBase) >= bus->rom_size)
      return false;
    r.image = bus->rom;
    r.image_size = bus->rom_size;
    r.base = kRomBase;
    return true;
  }
  if (m.bios_copy.empty()) return false;
  r.image = m.bios_copy.data();
  r.image_size = m.bios_copy.size();
  r.base = 0;
  return true;
}

bool take_ram_snapshot(uint32_t pc, HealRequest& r) {
  gba::GbaBus* bus = runtime_current_bus();
  if (!bus) return false;
  if (pc >= kEwramBase && pc < kEwramEnd) {
    r.snapshot.assign(bus->ewram, bus->ewram + (kEwramEnd - kEwramBase));
    r.base = kEwramBase;
    return true;
  }
  if (pc >= kIwramBase && pc < kIwramEnd) {
    r.snapshot.assign(bus->iwram, bus->iwram + (kIwramEnd - kIwramBase));
    r.base = kIwramBase;
    return true;
  }
  return false;
}

bool is_ram(uint32_t pc);

// The healed function whose main range holds pc (not as its entry).
HealedEntry* find_covering(Manager& m, uint32_t pc, bool thumb) {
  if (m.covered_stale) {
    m.covered.clear();
    for (const auto& [key, e] : m.healed)
      if (!e.ram && e.function.end > e.function.pc)
        m.covered.push_back({e.function.pc, e.function.end, key, e.function.thumb != 0});
    std::sort(m.covered.begin(), m.covered.end(),
              [](const CoveredRange& a, const CoveredRange& b) { return a.start < b.start; });
    m.covered_stale = false;
  }
  const CoveredRange* r = covering_range(m.covered, pc, thumb);
  if (!r) return nullptr;
  const auto it = m.healed.find(r->key);
  return it == m.healed.end() ? nullptr : &it->second;
}

void install_entry(uint64_t key, HealedFunction&& function) {
  HealedEntry e;
  e.ram = is_ram(function.pc);
  if (e.ram) {
    for (const auto& [start, end] : function.ranges) {
      const uint8_t* live = live_ram(start, end - start);
      if (live) e.guard.insert(e.guard.end(), live, live + (end - start));
    }
  }
  e.function = std::move(function);
  manager().healed[key] = std::move(e);
  forget_lookups();
}

// The cached objects found at start for `key`, checked now (once): the
// first whose record matches the code image is installed, to be mapped at
// its first dispatch; one that does not pay leaves the function declined
// under tcc (with g++ chosen, the miss builds g++ code for it instead).
void check_cached(uint64_t key) {
  Manager& m = manager();
  const auto by_key = [](const CachedObject& o, uint64_t k) { return o.key < k; };
  const auto first = std::lower_bound(m.cached.begin(), m.cached.end(), key, by_key);
  const size_t at = size_t(first - m.cached.begin());
  if (first == m.cached.end() || first->key != key || m.checked[at]) return;
  m.checked[at] = true;
  --m.unchecked;
  auto last = first;
  while (last != m.cached.end() && last->key == key) ++last;
  HealRequest request;
  request.pc = uint32_t(key >> 1) & ~1u;
  request.thumb = uint8_t(key & 1u);
  if (!find_static_image(request.pc, request)) return;
  HealedFunction healed;
  switch (
      self_heal_check_cached(m.cached_folders, &*first, &*first + (last - first), request, m.decline_slower, healed)) {
    case CachedCheck::Found:
      install_entry(key, std::move(healed));
      // A replay takes a cached object only where its recording's native
      // set names the function.
      if (m.install_mode == 2) {
        m.shelved[key] = std::move(m.healed[key]);
        m.healed.erase(key);
      }
      break;
    case CachedCheck::Slower:
      if (m.toolchain.backend == kBackendTcc) m.declined[key] = kDoesNotPayReason;
      break;
    case CachedCheck::None: break;
  }
}

// Whether a cached function not yet checked holds pc inside it: the nearest
// cached entries below pc are checked (each once a session) until one does.
bool check_cached_covering(uint32_t pc, bool thumb) {
  Manager& m = manager();
  if (m.unchecked == 0 || is_ram(pc)) return false;
  constexpr uint32_t kReach = 0x10000;  // farther entries hold no stretch that reaches pc
  constexpr int kLooks = 32;
  auto it = std::lower_bound(m.cached.begin(), m.cached.end(), heal_key(pc, thumb),
                             [](const CachedObject& o, uint64_t k) { return o.key < k; });
  int looks = 0;
  while (it != m.cached.begin() && looks < kLooks) {
    const uint64_t key = (--it)->key;
    const uint32_t entry = uint32_t(key >> 1) & ~1u;
    if (entry + kReach < pc) break;
    if ((key & 1) != (thumb ? 1u : 0u) || m.checked[size_t(it - m.cached.begin())]) continue;
    ++looks;
    check_cached(key);
    if (find_covering(m, pc, thumb)) return true;
  }
  return false;
}

// A function a batch built beside a miss joins the cached objects still to
// be checked: its own miss, or one inside it, installs it from the cache
// (check_cached, check_cached_covering) rather than building its code again.
void remember_built_beside(uint32_t pc, bool thumb, uint32_t crc) {
  Manager& m = manager();
  const auto folder = std::find(m.cached_folders.begin(), m.cached_folders.end(), m.cache_dir);
  if (folder == m.cached_folders.end()) return;
  const uint64_t key = heal_key(pc, thumb);
  const auto at = std::lower_bound(m.cached.begin(), m.cached.end(), key,
                                   [](const CachedObject& o, uint64_t k) { return o.key < k; });
  if (at != m.cached.end() && at->key == key) return;  // listed at the start: checked as those are
  const size_t index = size_t(at - m.cached.begin());
  m.cached.insert(at, CachedObject{key, crc, uint32_t(folder - m.cached_folders.begin())});
  m.checked.insert(m.checked.begin() + std::ptrdiff_t(index), false);
  ++m.unchecked;
}

// Native sets name every healed function: those whose objects are still to
// be checked are checked now.
void check_all_cached() {
  Manager& m = manager();
  for (size_t i = 0; i < m.cached.size() && m.unchecked != 0; ++i) check_cached(m.cached[i].key);
}

// The healed entry of `key`, its cached objects checked first when that is
// still to do; null when there is none.
HealedEntry* find_healed(uint64_t key) {
  Manager& m = manager();
  if (m.unchecked != 0) check_cached(key);
  const auto it = m.healed.find(key);
  return it == m.healed.end() ? nullptr : &it->second;
}

// The entry whose object runs pc: one of its own there, else the function
// it lies inside.
HealedEntry* find_holding(Manager& m, uint32_t pc, bool thumb) {
  if (HealedEntry* e = find_healed(heal_key(pc, thumb))) return e;
  return find_covering(m, pc, thumb);
}

// Whether the RAM bytes still equal those the entry was built from.
bool guard_holds(const HealedEntry& e) {
  size_t offset = 0;
  for (const auto& [start, end] : e.function.ranges) {
    const uint32_t length = end - start;
    const uint8_t* live = live_ram(start, length);
    if (!live) continue;
    if (offset + length > e.guard.size() || std::memcmp(live, e.guard.data() + offset, length) != 0) return false;
    offset += length;
  }
  return true;
}

// Native code whose calls reach a function still compiling crosses into the
// interpreter and back at each of them, at a cost of thousands of host
// instructions a crossing: a native routine that calls a small one a few
// hundred times a frame then runs far slower than the interpreter runs both.
// So once a function in flight has been missed kHoldMisses times beneath
// native code, the native function that called it (the one holding the
// return address) runs on the interpreter until the answer comes, and the
// interpreter runs the calls without crossing. A held function missed as
// often beneath native code holds its own caller in turn, up to the code the
// run loop enters. A callee missed fewer times (a call that never returns,
// a routine met once) holds nothing, nor does one that stays interpreted.
constexpr uint32_t kHoldMisses = 64;

void hold_caller(Manager& m, uint64_t pending) {
  // Replays run natively what their recordings name, and nothing is held
  // for a compile already answered.
  if (g_runtime_native_depth == 0 || m.install_mode != 0 || m.in_flight.count(pending) == 0) return;
  // The object holding the call (the instruction before the return
  // address); else one of its own at the return point (missed and built
  // first), whose code branches back into the function still compiling at
  // every pass of their loop.
  const uint32_t lr = g_cpu.R[14];
  const bool lr_thumb = (lr & 1u) != 0;
  const uint32_t back = lr & ~1u;
  HealedEntry* caller = find_holding(m, back - (lr_thumb ? 2u : 4u), lr_thumb);
  if (!caller) caller = find_holding(m, back, lr_thumb);
  if (!caller || caller->ram) return;
  const uint64_t caller_key = heal_key(caller->function.pc, caller->function.thumb != 0);
  std::vector<uint64_t>& held = m.holding[pending];
  if (caller_key == pending || std::find(held.begin(), held.end(), caller_key) != held.end()) return;
  held.push_back(caller_key);
  if (caller->holds++ == 0) caller->held_for = pending;
  if (platform::switches().selfheal_verbose)
    platform::self_heal_log.err(
        "0x%08X (%s) runs on the interpreter until 0x%08X (%s), which it calls, has its answer\n", caller->function.pc,
        mode_word(caller->function.thumb != 0), uint32_t(pending >> 1) & ~1u, mode_word((pending & 1u) != 0));
  forget_lookups();
}

// The held function whose stretch holds pc, where another object starts
// inside it (a loop split at the return point of its call, built first):
// entered there, the loop would cross back into its held head at every
// pass, so that entry is held with it. Few functions are ever held.
HealedEntry* held_covering(Manager& m, uint32_t pc, bool thumb) {
  for (const auto& [pending, callers] : m.holding)
    for (const uint64_t caller_key : callers) {
      const auto it = m.healed.find(caller_key);
      if (it == m.healed.end() || it->second.holds == 0) continue;
      const HealedFunction& f = it->second.function;
      if (range_covers({f.pc, f.end, caller_key, f.thumb != 0}, pc, thumb)) return &it->second;
    }
  return nullptr;
}

void note_held_miss(Manager& m, HealedEntry& e) {
  if (++e.held_misses >= kHoldMisses) hold_caller(m, e.held_for);
}

// The answer for `key` came: what waited for it goes native again.
void release_holds(Manager& m, uint64_t key) {
  const auto it = m.holding.find(key);
  if (it == m.holding.end()) return;
  for (const uint64_t caller_key : it->second) {
    const auto entry = m.healed.find(caller_key);
    if (entry == m.healed.end() || entry->second.holds == 0) continue;
    if (--entry->second.holds == 0) {
      entry->second.held_misses = 0;
      if (platform::switches().selfheal_verbose)
        platform::self_heal_log.err("0x%08X (%s) runs natively again: 0x%08X (%s) has its answer\n",
                                    entry->second.function.pc, mode_word(entry->second.function.thumb != 0),
                                    uint32_t(key >> 1) & ~1u, mode_word((key & 1u) != 0));
    } else if (entry->second.held_for == key) {
      // Still held for other compiles: a hold of its own callers now
      // waits for one of those.
      for (const auto& [other, held] : m.holding)
        if (other != key && std::find(held.begin(), held.end(), caller_key) != held.end())
          entry->second.held_for = other;
    }
  }
  m.holding.erase(it);
  forget_lookups();
}

// The native function healed for (pc, thumb), counted as a call; null when
// there is none or a RAM function's bytes changed under it.
OverlayFunction native_for(uint32_t pc, bool thumb) {
  Manager& m = manager();
  if (!m.active) return nullptr;
  const uint64_t key = heal_key(pc, thumb);
  LookupSlot& slot = lookup_slot(m, key);
  if (!slot.entry || slot.key != key) {
    if (slot.key == key && (slot.interpreted || slot.in_flight)) return nullptr;
    HealedEntry* entry = find_healed(key);
    bool interior = false;
    if (!entry && (entry = find_covering(m, pc, thumb)) != nullptr) interior = true;
    if (!entry) return nullptr;
    if (entry->holds == 0 && !m.holding.empty())
      if (HealedEntry* held = held_covering(m, pc, thumb)) entry = held, interior = true;
    slot = {key, entry, false, interior};
  }
  HealedEntry& e = *slot.entry;
  if (e.holds != 0) [[unlikely]] {
    note_held_miss(m, e);
    return nullptr;
  }
  const bool interior = slot.interior;
  const uint64_t entry_key = heal_key(e.function.pc, e.function.thumb != 0);
  if (!e.function.native) {
    if (e.function.deferred.empty()) return nullptr;
    // The warm load checked it against the code image; its object is read
    // and mapped now, at its first dispatch.
    std::string error;
    const GuestThreadTimer timed(m.guest_time);
    ++m.guest_time.loads;
    if (!self_heal_load_deferred(e.function, m.table, &error)) {
      if (platform::switches().selfheal_verbose)
        platform::self_heal_log.err("0x%08X (%s): %s\n", pc & ~1u, mode_word(thumb), error.c_str());
      m.healed.erase(entry_key);
      forget_lookups();
      return nullptr;
    }
  }
  if (e.ram && !guard_holds(e)) {
    // Other code lies there now: forget this build (its module stays
    // loaded), so that the next miss compiles what is there.
    m.healed.erase(entry_key);
    forget_lookups();
    return nullptr;
  }
  ++e.calls;
  ++m.native_calls;
  // Entered inside its function: the object goes on from that instruction.
  if (interior) g_runtime_resume_pc = pc;
  return e.function.native;
}

CompileSetup compile_setup(bool allow_compile) {
  Manager& m = manager();
  // What a process that ended mid-compile left goes before this session's
  // first compile writes beside it (a run that compiles nothing leaves the
  // folder as it is).
  if (allow_compile && !m.temporaries_cleared.exchange(true)) self_heal_remove_stale_temporaries(m.cache_dir);
  CompileSetup s;
  s.cache_dir = m.cache_dir;
  s.table = m.table;
  s.toolchain = allow_compile && !m.toolchain.compiler.empty() ? &m.toolchain : nullptr;
  s.stop_at_ns = &m.compiles_stop_at;
  s.decline_slower = !platform::switches().sync_overlay_heal;
  return s;
}

// What names a compile that runs on without the worker (its own, started
// detached, or another session's): the function and its key CRC.
HealedFunction compiling(uint32_t pc, uint8_t thumb, uint32_t crc, bool started_here) {
  HealedFunction f;
  f.pc = pc;
  f.thumb = thumb;
  f.crc = crc;
  f.compiling_elsewhere = true;
  f.started_here = started_here;
  return f;
}

// `function` runs natively from now on, in place of any earlier build of
// it: the guest's thread installs the last one it is handed, so only that
// one's stretch is covered.
void record_built(Manager& m, uint64_t key, const HealedFunction& function) {
  std::erase_if(m.built, [&](const CoveredRange& r) { return r.key == key; });
  const CoveredRange range{function.pc, function.end, key, function.thumb != 0};
  m.built.insert(std::upper_bound(m.built.begin(), m.built.end(), range,
                                  [](const CoveredRange& a, const CoveredRange& b) { return a.start < b.start; }),
                 range);
}

// The function `key` as a run building ahead of misses (among `waiting`)
// plans it; null when none does.
const HealedFunction::Ahead* building_ahead(const std::deque<QueuedRequest>& waiting, uint64_t key) {
  for (const QueuedRequest& q : waiting)
    for (const HealedFunction::Ahead& a : q.ahead)
      if (heal_key(a.pc, a.thumb != 0) == key) return &a;
  return nullptr;
}

// The run building functions ahead of their misses ended: each whose
// object it finished is checked as a cached one and handed to the guest's
// thread to install, so that its first call runs natively. One it did not
// finish is left to its own miss, which compiles it as usual.
void install_ahead(Manager& m, const QueuedRequest& queued) {
  const std::vector<std::string> folder{m.cache_dir};
  for (const HealedFunction::Ahead& a : queued.ahead) {
    HealRequest request = queued.request;
    request.pc = a.pc;
    request.thumb = a.thumb;
    HealResult result;
    result.key = heal_key(a.pc, a.thumb != 0);
    // Built already this session (its own miss came first): that one stays.
    if (std::any_of(m.built.begin(), m.built.end(), [&](const CoveredRange& r) { return r.key == result.key; }))
      continue;
    // Its finished object sealed into place (the look at the first's
    // compile sealed only that one).
    if (self_heal_compile_running(m.cache_dir, compiling(a.pc, a.thumb, a.crc, true))) continue;
    const CachedObject object{result.key, a.crc, 0};
    if (self_heal_check_cached(folder, &object, &object + 1, request, m.decline_slower, result.function) !=
        CachedCheck::Found)
      continue;
    std::string error;
    result.success = self_heal_load_deferred(result.function, m.table, &error);
    if (!result.success) continue;
    record_built(m, result.key, result.function);
    if (platform::switches().selfheal_verbose)
      platform::self_heal_log.err("HEALED 0x%08X (%s) ahead of its miss -> native via %s (crc=%08X, [0x%08X,0x%08X))\n",
                                  a.pc, mode_word(a.thumb != 0), heal_backend_name(m.toolchain.backend), a.crc,
                                  result.function.pc, result.function.end);
    std::lock_guard<std::mutex> lock(m.result_mutex);
    m.results.push_back(std::move(result));
    m.result_count.fetch_add(1);
  }
}

void worker_loop() {
  Manager& m = manager();
  // Told however the loop returns.
  struct Ended {
    Manager& m;
    ~Ended() {
      {
        std::lock_guard<std::mutex> lock(m.ended_mutex);
        m.worker_ended = true;
      }
      m.ended_cv.notify_all();
    }
  } ended{m};
  // Requests whose function an earlier session's compile still builds: taken
  // up again once the queue is empty, at most every 50 ms.
  // Its own compiles among them too (QueuedRequest::elsewhere.started_here).
  std::deque<QueuedRequest> waiting;
  // Requests for straight code missed once (QueuedRequest::straight): one
  // missed again goes back to the queue.
  std::deque<QueuedRequest> straight;
  const auto missed_again = [](const QueuedRequest& q) { return q.misses->load(std::memory_order_relaxed) > 1; };
  // Batch work beside the guest's thread (kWorkerPolicy).
  const sched_param batch{};
  if (const int failed = pthread_setschedparam(pthread_self(), kWorkerPolicy, &batch);
      failed != 0 && platform::switches().selfheal_verbose)
    platform::self_heal_log.err("the compile worker keeps its scheduling: %s\n", std::strerror(failed));
  size_t own = 0;
  for (;;) {
    QueuedRequest queued;
    {
      std::unique_lock<std::mutex> lock(m.request_mutex);
      for (auto it = straight.begin(); it != straight.end();) {
        if (!missed_again(*it)) {
          ++it;
          continue;
        }
        m.requests.push_front(std::move(*it));
        it = straight.erase(it);
      }
      const bool room = own < kOwnCompiles;
      const auto asked = [&] {
        return m.stop.load() || (room && !m.requests.empty()) ||
               (room && std::any_of(straight.begin(), straight.end(), missed_again));
      };
      if (waiting.empty())
        m.request_cv.wait(lock, asked);
      else
        m.request_cv.wait_for(lock, std::chrono::milliseconds(50), asked);
      if (m.stop.load()) return;
      if (room && m.requests.empty() && std::any_of(straight.begin(), straight.end(), missed_again)) continue;
      if (room && !m.requests.empty()) {
        // The function missed most often first: a session shorter than the
        // compiles it asks for gets the hottest code native, not the code
        // it met first (a start-up routine entered once).
        auto pick = m.requests.begin();
        for (auto it = m.requests.begin(); it != m.requests.end(); ++it)
          if (it->misses->load(std::memory_order_relaxed) > pick->misses->load(std::memory_order_relaxed)) pick = it;
        // Missed once so far: a hotter function may be on its way.
        const uint64_t now = platform::monotonic_ns();
        if (own > 0 && pick->misses->load(std::memory_order_relaxed) <= 1 &&
            now < pick->queued_ns + kColdRequestWaitNs) {
          // Woken by the next request, or by the end.
          m.request_cv.wait_for(lock, std::chrono::nanoseconds(pick->queued_ns + kColdRequestWaitNs - now));
          if (m.stop.load()) return;
          continue;
        }
        queued = std::move(*pick);
        m.requests.erase(pick);
      } else if (!waiting.empty()) {
        queued = std::move(waiting.front());
        waiting.pop_front();
      } else {
        continue;
      }
    }
    if (queued.elsewhere.compiling_elsewhere && self_heal_compile_running(m.cache_dir, queued.elsewhere)) {
      waiting.push_back(std::move(queued));
      continue;
    }
    const bool started_here = queued.elsewhere.started_here;
    own -= started_here ? 1 : 0;
    if (!queued.ahead.empty()) {
      install_ahead(m, queued);
      continue;
    }
    HealRequest& request = queued.request;
    if (m.buffer_on.load(std::memory_order_relaxed)) request.buffered = 1;
    HealResult result;
    result.key = heal_key(request.pc, request.thumb != 0);
    result.rebuild = queued.rebuild;
    if (request.snapshot.empty() && !queued.rebuild && covering_range(m.built, request.pc, request.thumb != 0)) {
      result.covered = true;
      std::lock_guard<std::mutex> lock(m.result_mutex);
      m.results.push_back(std::move(result));
      m.result_count.fetch_add(1);
      continue;
    }
    // A function whose compile an earlier session left running waits for
    // that object, whatever its stretch is found to be now: an entry met
    // inside it since (and built) would end the stretch there, and a second
    // compile under the new key would throw the first one's work away.
    if (request.snapshot.empty() && !queued.rebuild && !queued.elsewhere.compiling_elsewhere) {
      const auto left = std::find_if(m.left_running.begin(), m.left_running.end(),
                                     [&](const RunningCompile& r) { return r.key == result.key; });
      if (left != m.left_running.end()) {
        queued.elsewhere = compiling(request.pc, request.thumb, left->crc, false);
        m.left_running.erase(left);
        if (platform::switches().selfheal_verbose)
          platform::self_heal_log.err("0x%08X (%s) waits for the compile an earlier session left running\n", request.pc,
                                      mode_word(request.thumb != 0));
        waiting.push_back(std::move(queued));
        continue;
      }
    }
    // Code that runs natively already, or will: this session's builds, the
    // objects the cache held at the start and the compiles still running
    // that the worker waits for. A function's stretch ends where one begins,
    // so that a later session's compile of a function does not build again
    // the loop that an earlier one built (or still builds) as its own.
    // (A function built again is not its own other code.)
    const bool rebuild = queued.rebuild;
    const uint64_t own_key = result.key;
    const std::function<bool(uint32_t, bool)> built_or_building = [&m, &waiting, rebuild, own_key](uint32_t at,
                                                                                                   bool in_thumb) {
      const uint64_t at_key = heal_key(at, in_thumb);
      if (rebuild && at_key == own_key) return false;
      const CoveredRange* range = covering_range(m.built, at, in_thumb);
      return (range != nullptr && !(rebuild && range->key == own_key)) ||
             std::binary_search(m.listed_keys.begin(), m.listed_keys.end(), at_key) ||
             std::any_of(waiting.begin(), waiting.end(),
                         [at_key](const QueuedRequest& q) {
                           return q.elsewhere.compiling_elsewhere &&
                                  heal_key(q.elsewhere.pc, q.elsewhere.thumb != 0) == at_key;
                         }) ||
             building_ahead(waiting, at_key) != nullptr;
    };
    // A function a run of this session's builds ahead of its miss: the
    // request waits for that run's object rather than building another
    // version of it (whose stretch, built beside other objects, would
    // differ).
    if (request.snapshot.empty() && !queued.elsewhere.compiling_elsewhere && !queued.rebuild)
      if (const HealedFunction::Ahead* a = building_ahead(waiting, result.key)) {
        queued.elsewhere = compiling(a->pc, a->thumb, a->crc, false);
        waiting.push_back(std::move(queued));
        continue;
      }
    // Straight code met once waits for its next miss (self_heal_may_pay_once).
    if (!queued.elsewhere.compiling_elsewhere && !queued.straight && queued.request.snapshot.empty() &&
        !missed_again(queued) && !self_heal_may_pay_once(queued.request, built_or_building)) {
      queued.straight = true;
      if (platform::switches().selfheal_verbose)
        platform::self_heal_log.err("0x%08X (%s) runs straight and was met once: compiled at its next miss\n",
                                    queued.request.pc, mode_word(queued.request.thumb != 0));
      straight.push_back(std::move(queued));
      continue;
    }
    std::string error;
    CompileSetup setup = compile_setup(true);
    setup.wait_for_earlier = false;
    // The worker's own builds of this session: another function's stretch
    // ends where one of them begins.
    if (request.snapshot.empty()) setup.built = built_or_building;
    setup.detach = true;
    // Beside its own compile, one run for what it reaches, while the
    // session's compiles leave room for both.
    setup.ahead = own + 2 <= kOwnCompiles;
    setup.buffer_on = &m.buffer_on;
    // A compile looked for elsewhere, or its own, ended: its object is
    // taken by the name it was started under (the function's stretches,
    // and so its key, may have changed with this session's builds since).
    CachedCheck finished = CachedCheck::None;
    if (queued.elsewhere.compiling_elsewhere) {
      const std::vector<std::string> folder{m.cache_dir};
      const CachedObject object{result.key, queued.elsewhere.crc, 0};
      finished = self_heal_check_cached(folder, &object, &object + 1, request, setup.decline_slower, result.function);
    }
    if (finished == CachedCheck::Found) {
      // Read, checked and mapped here rather than at its first dispatch on
      // the guest's thread, as the worker's own compiles are.
      result.success = self_heal_load_deferred(result.function, m.table, &error);
    } else if (finished == CachedCheck::Slower) {
      result.function.slower = true;
      error = kDoesNotPayReason;
    } else if (started_here) {
      // Not compiled again this session: the failure is told.
      error = self_heal_compile_failure(m.cache_dir, queued.elsewhere);
    } else {
      result.success = self_heal_compile(request, setup, result.function, &error);
    }
    if (m.stop.load()) return;  // the program is ending: nothing to report or install
    if (!result.success && result.function.compiling_elsewhere && !result.function.ahead.empty()) {
      const HealedFunction::Ahead& first = result.function.ahead.front();
      QueuedRequest ahead;
      ahead.request = request;
      ahead.request.pc = first.pc;
      ahead.request.thumb = first.thumb;
      ahead.misses = std::make_shared<std::atomic<uint32_t>>(0);
      ahead.elsewhere = compiling(first.pc, first.thumb, first.crc, true);
      ahead.queued_ns = platform::monotonic_ns();
      ahead.ahead = std::move(result.function.ahead);
      ++own;
      waiting.push_back(std::move(ahead));
    }
    if (!result.success && result.function.compiling_elsewhere) {
      own += result.function.started_here ? 1 : 0;
      queued.elsewhere = std::move(result.function);
      waiting.push_back(std::move(queued));
      continue;
    }
    if (result.success && request.snapshot.empty()) record_built(m, result.key, result.function);
    result.error = error;
    if (!result.success && (result.function.slower || queued.rebuild)) {
      if (platform::switches().selfheal_verbose)
        platform::self_heal_log.err("0x%08X (%s)%s: %s\n", request.pc, mode_word(request.thumb != 0),
                                    queued.rebuild ? " keeps its object without the prefetch buffer's copy" : "",
                                    error.c_str());
    } else if (!result.success) {
      platform::self_heal_log.err(
          "compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this "
          "session.\n",
          request.pc, mode_word(request.thumb != 0), error.c_str());
    } else if (platform::switches().selfheal_verbose) {
      platform::self_heal_log.err(
          "HEALED 0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); the "
          "interpreter bridge stops for this PC.\n",
          request.pc, mode_word(request.thumb != 0), heal_backend_name(m.toolchain.backend), result.function.crc,
          result.function.pc, result.function.end);
    }
    {
      std::lock_guard<std::mutex> lock(m.result_mutex);
      m.results.push_back(std::move(result));
      m.result_count.fetch_add(1);
    }
  }
}

// A per-user folder that only this user may enter: created 0700, refused
// when it is a link, belongs to someone else or others may write to it.
bool make_private_folder(const fs::path& folder, std::string& why) {
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    why = std::string("cannot create it: ") + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = "not a folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    why = "owned by another user";
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    why = std::string("cannot make it private: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// A function that stays interpreted this session, and why (said at once
// with VELMORANT_SELFHEAL_VERBOSE, and beside its pc in the exit report).
void note_failure(uint64_t key, const char* why) {
  manager().failed[key] = why;
  if (platform::switches().selfheal_verbose)
    platform::self_heal_log.err("0x%08X (%s) stays on the interpreter: %s\n", uint32_t(key >> 1) & ~1u,
                                mode_word((key & 1) != 0), why);
}

const char* failure_reason(uint32_t pc, bool thumb) {
  const Manager& m = manager();
  const uint64_t key = heal_key(pc, thumb);
  if (const auto it = m.failed.find(key); it != m.failed.end()) return it->second.c_str();
  const auto it = m.declined.find(key);
  return it == m.declined.end() ? nullptr : it->second.c_str();
}

// No native code for (pc, thumb) now, and none this session: self-heal is
// off, or the function failed or does not pay (neither is asked for again).
bool settled_interpreted(uint32_t pc, bool thumb) {
  Manager& m = manager();
  if (!m.active) return true;
  const uint64_t key = heal_key(pc & ~1u, thumb);
  const LookupSlot& slot = lookup_slot(m, key);
  if (slot.key == key && slot.interpreted) return true;
  return !find_healed(key) && (m.failed.count(key) || m.declined.count(key));
}

}  // namespace

void self_heal_init(const SelfHealStart& start) {
  Manager& m = manager();
  if (m.active) return;  // once per run: the last one was not shut down
  // The last session's worker, left at its end in the middle of a job,
  // returns when that job is done; nothing of this one starts beside it.
  if (m.worker.joinable()) m.worker.join();
  m.rom_copy.clear();
  // A later run in the same process starts clean; modules stay loaded.
  m.active = m.session_enabled = false;
  m.install_mode = 0;
  m.healed.clear();
  m.built.clear();
  forget_lookups();
  m.shelved.clear();
  m.parked.clear();
  m.in_flight.clear();
  m.failed.clear();
  m.declined.clear();
  m.requests.clear();
  m.results.clear();
  m.result_count = 0;
  m.native_calls = 0;
  m.guest_time = {};
  m.warm_loaded = 0;
  m.cached_folders.clear();
  m.cached.clear();
  m.checked.clear();
  m.unchecked = 0;
  m.cache_dir.clear();
  if (platform::switches().strict_static) {
    m.active = false;
    platform::out_now(
        "strict_static=ENABLED self_heal_tovrekile=DISABLED cache_load=DISABLED interpreter_bridge=ABORT\n");
    return;
  }
  if (!platform::switches().selfheal_tovrekile) {
    m.active = false;
    platform::out_now("self_heal_tovrekile=DISABLED (%s - pure Stage-1 interpreter bridge this session)\n",
                      "VELMORANT_SELFHEAL_TOVREKILE=0");
    return;
  }
  std::string folder = start.default_folder.empty() ? "tovrek_cache" : start.default_folder;
  if (const auto& v = platform::switches().heal_cache; v && !v->empty()) folder = *v;
  fs::path root(folder);
  if (root.is_relative()) root = fs::path(start.base_dir.empty() ? "." : start.base_dir) / root;
  const fs::path user = root / ("user-" + std::to_string(::geteuid()));
  std::string why;
  if (!make_private_folder(user, why)) {
    platform::self_heal_log.err("cache folder %s unusable (%s); self-heal is off this session\n", user.c_str(),
                                why.c_str());
    return;
  }
  m.cache_root = (user / (start.cartridge_id.empty() ? "unknown" : start.cartridge_id)).string();

  std::string toolchain_note;
  m.toolchain = choose_toolchain(&toolchain_note);
  if (!toolchain_note.empty()) platform::self_heal_log.err("%s\n", toolchain_note.c_str());
  if (m.toolchain.include_dirs.empty())
    platform::self_heal_log.err("nothing is compiled this session; only cached overlays can load\n");
  else if (m.toolchain.compiler.empty())
    platform::self_heal_log.err("no %s compiler found; only cached overlays can load\n",
                                heal_backend_name(m.toolchain.backend));
  m.cache_dir = self_heal_cache_dir(m.cache_root, m.toolchain.backend);
  std::error_code ec;
  fs::create_directories(m.cache_dir, ec);
  m.temporaries_cleared = false;
  // The objects that compiles left running by an ended session finished
  // since are sealed into place before the cache is listed.
  std::vector<RunningCompile> running;
  if (!m.toolchain.compiler.empty() && !m.temporaries_cleared.exchange(true))
    self_heal_remove_stale_temporaries(m.cache_dir, &running);

  m.bios_copy.clear();
  if (start.bios && start.bios->loaded) {
    m.bios_copy.resize(16384);
    for (uint32_t i = 0; i < 16384; ++i) m.bios_copy[i] = start.bios->read_u8(i);
  }
  m.table = overlay_callbacks();
  m.active = true;
  m.session_enabled = true;

  // The warm start lists what the cache holds; each function's records are
  // read and checked at its first use, so that functions a run never
  // reaches (or whose objects do not pay) cost it nothing.
  for (int backend : {kBackendGcc, kBackendTcc})
    m.cached_folders.push_back(backend == m.toolchain.backend ? m.cache_dir
                                                              : self_heal_cache_dir(m.cache_root, backend));
  m.cached = self_heal_list_cached(m.cached_folders);
  // Only functions that the code images place (the cartridge, the BIOS).
  m.cached.erase(std::remove_if(m.cached.begin(), m.cached.end(),
                                [](const CachedObject& o) {
                                  HealRequest placed;
                                  return !find_static_image(uint32_t(o.key >> 1) & ~1u, placed);
                                }),
                 m.cached.end());
  m.checked.assign(m.cached.size(), false);
  for (size_t i = 0; i < m.cached.size(); ++i) m.unchecked += i == 0 || m.cached[i].key != m.cached[i - 1].key;
  // With the compiles an earlier session left running: their functions
  // get objects too.
  m.listed_keys.clear();
  for (const RunningCompile& r : running) m.listed_keys.push_back(r.key);
  m.left_running = std::move(running);
  for (const CachedObject& o : m.cached) m.listed_keys.push_back(o.key);
  std::sort(m.listed_keys.begin(), m.listed_keys.end());
  m.listed_keys.erase(std::unique(m.listed_keys.begin(), m.listed_keys.end()), m.listed_keys.end());
  m.decline_slower = compile_setup(false).decline_slower;
  m.warm_loaded = int(m.unchecked);

  // The worker starts with the first compile it is given.
  m.stop = false;
  m.compiles_stop_at = 0;

  RuntimeSelfHealServices services;
  services.request = self_heal_request;
  services.dispatch = self_heal_dispatch;
  services.claim = [](uint32_t pc, bool thumb) {
    const OverlayFunction fn = native_for(pc, thumb);
    if (fn) overlay_claim(fn);
    return fn != nullptr;
  };
  services.query = self_heal_query;
  services.stats = self_heal_stats;
  services.session_enabled = self_heal_session_enabled;
  services.failure = failure_reason;
  services.settled = settled_interpreted;
  runtime_set_self_heal_services(services);

  platform::out_now("self_heal_tovrekile=ENABLED backend=%s cache=\"%s\" warm_loaded=%d\n",
                    heal_backend_name(m.toolchain.backend), m.cache_dir.c_str(), m.warm_loaded);
}

// A compile on the guest's thread: a batch beside the function where
// `batch`; `rebuilt`, when given, the function built again, whose own
// stretch is no other's code.
CompileSetup synchronous_setup(bool batch, const uint64_t* rebuilt) {
  CompileSetup setup = compile_setup(true);
  setup.batch = batch;
  // Asks only what is installed or listed: checking a cached object
  // installs it.
  const uint64_t own = rebuilt ? *rebuilt : 0;
  const bool excluded = rebuilt != nullptr;
  setup.built = [own, excluded](uint32_t at, bool in_thumb) {
    Manager& manager_now = manager();
    const uint64_t at_key = heal_key(at, in_thumb);
    if (excluded && at_key == own) return false;
    const HealedEntry* covering = find_covering(manager_now, at, in_thumb);
    if (covering && excluded && heal_key(covering->function.pc, covering->function.thumb != 0) == own)
      covering = nullptr;
    return manager_now.healed.count(at_key) != 0 || covering != nullptr ||
           std::binary_search(manager_now.cached.begin(), manager_now.cached.end(), CachedObject{at_key, 0, 0},
                              [](const CachedObject& a, const CachedObject& b) { return a.key < b.key; });
  };
  setup.built_beside = remember_built_beside;
  return setup;
}

// A function built again under another name (its stretch changed since)
// leaves the object it replaces unused: its files in this session's cache
// go, so that the cache holds what runs.
void remove_replaced(Manager& m, uint64_t key, const HealedFunction& now) {
  const auto it = m.healed.find(key);
  if (it == m.healed.end() || it->second.ram) return;
  const HealedFunction& before = it->second.function;
  if (before.crc == now.crc) return;
  const std::string stem = object_stem(before.pc, before.crc, before.thumb != 0);
  std::error_code ec;
  for (const char* suffix : {".so", ".c", ".log"}) fs::remove(fs::path(m.cache_dir) / (stem + suffix), ec);
}

// A request on the cartridge reads the session's copy of its image
// (copied once a session: a few milliseconds for the largest image).
void use_rom_copy(Manager& m, HealRequest& request) {
  if (request.base != kRomBase) return;
  if (m.rom_copy.size() != request.image_size) m.rom_copy.assign(request.image, request.image + request.image_size);
  request.image = m.rom_copy.data();
}

// `request`, missed `misses` times, for the worker (started at the first).
void queue_request(Manager& m, HealRequest&& request, uint32_t misses, bool rebuild) {
  auto count = std::make_shared<std::atomic<uint32_t>>(misses);
  m.in_flight.emplace(heal_key(request.pc, request.thumb != 0), count);
  {
    std::lock_guard<std::mutex> lock(m.request_mutex);
    QueuedRequest queued;
    queued.request = std::move(request);
    queued.misses = std::move(count);
    queued.queued_ns = platform::monotonic_ns();
    queued.rebuild = rebuild;
    m.requests.push_back(std::move(queued));
  }
  if (!m.worker.joinable()) {
    m.worker_ended = false;
    m.worker = std::thread(worker_loop);
  }
  m.request_cv.notify_one();
}

// `function`, built again with the prefetch buffer's copy of its runs, in
// place of the one running; asked for once a session.
void install_rebuilt(Manager& m, uint64_t key, HealedFunction&& function) {
  if (platform::switches().selfheal_verbose)
    platform::self_heal_log.err("HEALED 0x%08X (%s) again with the prefetch buffer's copy of its runs\n", function.pc,
                                mode_word(function.thumb != 0));
  remove_replaced(m, key, function);
  install_entry(key, std::move(function));
  m.healed[key].asked_buffered = true;
}

// How many of its calls make a function that runs natively with an object
// lacking the prefetch buffer's copy worth building again once the buffer
// is on: one that loops (self_heal_may_pay_once) after its first.
constexpr uint32_t kBufferedRebuildCalls = 2;

// The game runs with the prefetch buffer on: each function it has called
// whose object was built while the buffer was off (its batched runs then go
// one by one while the buffer is on, for good) is built again with the
// buffer's copy of its runs: in the background as a miss is, and installed
// in place of the one running when it is done; on the synchronous road at
// once. Start-up code that ran once and runs straight is left as it is.
void ask_buffered_builds(Manager& m) {
  if (m.install_mode != 0 || m.toolchain.compiler.empty()) return;
  for (auto& [key, e] : m.healed) {
    if (platform::ending_signal() != 0) break;  // the program is ending: no compile starts
    if (e.asked_buffered || e.ram || e.function.buffered || e.calls == 0 || m.in_flight.count(key)) continue;
    HealRequest request;
    request.pc = e.function.pc;
    request.thumb = e.function.thumb;
    if (!find_static_image(request.pc, request) || request.base != kRomBase) continue;
    const uint32_t calls = uint32_t(std::min<uint64_t>(e.calls, kBufferedRebuildCalls));
    e.asked_buffered = true;
    request.buffered = 1;
    use_rom_copy(m, request);
    if (calls < kBufferedRebuildCalls && !self_heal_may_pay_once(request, nullptr)) continue;
    if (platform::switches().selfheal_verbose)
      platform::self_heal_log.err(
          "0x%08X (%s) ran with the prefetch buffer on: built again with the buffer's copy of "
          "its runs\n",
          request.pc, mode_word(request.thumb != 0));
    if (platform::switches().sync_overlay_heal) {
      HealedFunction healed;
      std::string error;
      const uint64_t own = key;
      if (!self_heal_compile(request, synchronous_setup(true, &own), healed, &error)) {
        if (platform::switches().selfheal_verbose)
          platform::self_heal_log.err("0x%08X (%s) keeps its object without the prefetch buffer's copy: %s\n",
                                      request.pc, mode_word(request.thumb != 0), error.c_str());
        continue;
      }
      // The map's nodes stay: installing replaces this entry's function in
      // place of the loop's element.
      install_rebuilt(m, key, std::move(healed));
      continue;
    }
    queue_request(m, std::move(request), calls, true);
  }
}

bool self_heal_request(uint32_t pc, bool thumb) {
  Manager& m = manager();
  if (!m.active) return false;
  pc &= ~1u;
  const uint64_t key = heal_key(pc, thumb);
  LookupSlot& slot = lookup_slot(m, key);
  if (slot.key == key && slot.interpreted) return false;
  // The second miss may make a request that waits for it worth a compile.
  // The worker reads the count under the request lock before it sleeps:
  // passing through the lock here means it either sees the new count or
  // is already asleep and gets the notice (a notice between its look and
  // its sleep was lost, and the function stayed interpreted all session).
  const auto missed = [&m, key](std::atomic<uint32_t>& misses) {
    const uint32_t before = misses.fetch_add(1, std::memory_order_relaxed);
    if (before == 1) {
      { std::lock_guard<std::mutex> lock(m.request_mutex); }
      m.request_cv.notify_one();
    }
    if (before + 1 >= kHoldMisses) hold_caller(m, key);
  };
  // A function in flight is missed at each of its calls until its answer
  // comes: counted without a look at the maps (or the clock), but for the
  // look for its native caller once it has been missed kHoldMisses times.
  if (slot.key == key && slot.in_flight) {
    missed(*slot.in_flight);
    return false;
  }
  const GuestThreadTimer timed(m.guest_time);
  if (find_holding(m, pc, thumb) || check_cached_covering(pc, thumb)) return true;
  if (const auto it = m.in_flight.find(key); it != m.in_flight.end()) {
    missed(*it->second);
    slot = {key, nullptr, false, false, it->second.get()};
    return false;
  }
  if (m.failed.count(key) || m.declined.count(key)) {
    // Settled for the session: its next dispatches ask no map.
    slot = {key, nullptr, true};
    return false;
  }

  // A replay runs natively only what its recording names (applied as native
  // sets): no miss compiles, whatever the switches ask.
  if (m.install_mode == 2) return false;
  if (!thumb && (pc & 3u) != 0) {
    note_failure(key, "ARM code at a pc with bit 1 set, which runs interpreted");
    return false;
  }
  HealRequest request;
  request.pc = pc;
  request.thumb = thumb ? 1 : 0;
  request.buffered = g_runtime_waits.prefetch_enabled != 0;
  bool snapshot = false;
  if (!find_static_image(pc, request)) {
    const bool ram = is_ram(pc);
    if (!ram || !platform::switches().ram_overlay_heal || !take_ram_snapshot(pc, request)) {
      note_failure(key, pc <= 0x3FFFu ? "BIOS code, and no BIOS image is loaded to read it from"
                        : ram         ? "RAM code, which is compiled only with VELMORANT_RAM_OVERLAY_HEAL=1"
                                      : "not in the cartridge image, the BIOS or RAM");
      return false;
    }
    snapshot = true;
  }
  if (snapshot || platform::switches().sync_overlay_heal) {
    // The program is ending: the miss stays on the interpreter, so that the
    // frame and then the run end at once, and no compile starts that the
    // end would only kill.
    if (platform::ending_signal() != 0) return false;
    HealedFunction healed;
    std::string error;
    const CompileSetup setup = synchronous_setup(!snapshot, nullptr);
    if (!self_heal_compile(request, setup, healed, &error)) {
      // Killed by the end (see run_compiler): no failure of the function's.
      if (platform::ending_signal() != 0) return false;
      if (healed.slower) {
        m.declined[key] = error;
        return false;
      }
      m.failed[key] = error;
      platform::self_heal_log.err(
          "sync compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this "
          "session.\n",
          pc, mode_word(thumb), error.c_str());
      return false;
    }
    if (platform::switches().selfheal_verbose)
      platform::self_heal_log.err(
          "HEALED %s0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); dispatching "
          "immediately.\n",
          snapshot ? "RAM " : "", pc, mode_word(thumb), heal_backend_name(m.toolchain.backend), healed.crc, healed.pc,
          healed.end);
    install_entry(key, std::move(healed));
    return true;
  }
  if (m.install_mode == 2) return false;
  use_rom_copy(m, request);
  queue_request(m, std::move(request), 1, false);
  return false;
}

bool self_heal_dispatch(uint32_t pc, bool thumb) {
  const OverlayFunction fn = native_for(pc, thumb);
  if (!fn) return false;
  run_native(fn);
  return true;
}

void self_heal_drain() {
  Manager& m = manager();
  m.buffer_on.store(g_runtime_waits.prefetch_enabled != 0, std::memory_order_relaxed);
  // Looked at every so often: the functions' calls show which run.
  if (g_runtime_waits.prefetch_enabled != 0 && m.active && (++m.drains & 63u) == 0) ask_buffered_builds(m);
  if (m.result_count.load(std::memory_order_acquire) == 0) return;
  const GuestThreadTimer timed(m.guest_time);
  std::deque<HealResult> taken;
  {
    std::lock_guard<std::mutex> lock(m.result_mutex);
    taken.swap(m.results);
    m.result_count.store(0);
  }
  for (HealResult& r : taken) {
    m.in_flight.erase(r.key);
    release_holds(m, r.key);
    if (LookupSlot& slot = lookup_slot(m, r.key); slot.key == r.key) slot = LookupSlot{};
    if (r.rebuild && (!r.success || m.install_mode == 2)) {
      // The function runs on as it ran (a replay takes no other build).
    } else if (r.covered) {
      // Its next dispatch runs inside the function that holds it.
      forget_lookups();
    } else if (!r.success && r.function.slower) {
      m.declined[r.key] = std::move(r.error);
    } else if (!r.success) {
      m.failed[r.key] = std::move(r.error);
    } else if (m.install_mode == 1) {
      m.parked[r.key] = std::move(r.function);
    } else if (r.rebuild) {
      install_rebuilt(m, r.key, std::move(r.function));
    } else {
      install_entry(r.key, std::move(r.function));
    }
  }
}

void self_heal_shutdown() {
  Manager& m = manager();
  if (m.worker.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m.request_mutex);
      m.stop = true;
    }
    // A compile under way goes on alone and its object serves the next
    // start: the end waits for none.
    m.compiles_stop_at = platform::monotonic_ns();
    m.request_cv.notify_all();
    // An idle worker, or one watching a compiler, returns within a few
    // milliseconds; one emitting a long source or flushing an object to
    // disk is not waited for. It reads only its own copies of the code
    // images, writes only files named for this process (which the next
    // start settles) and reports nothing once the end began.
    constexpr auto kWorkerGrace = std::chrono::milliseconds(40);
    std::unique_lock<std::mutex> lock(m.ended_mutex);
    if (m.ended_cv.wait_for(lock, kWorkerGrace, [&] { return m.worker_ended; })) {
      lock.unlock();
      m.worker.join();
    }
  }
  self_heal_drain();
  if (m.active)
    platform::out_now("self_heal_guest_thread handoff_us=%llu longest_us=%llu loads=%llu\n",
                      (unsigned long long)(m.guest_time.total_ns / 1000),
                      (unsigned long long)(m.guest_time.longest_ns / 1000), (unsigned long long)m.guest_time.loads);
  m.active = false;
  overlay_links_forget();
}

bool self_heal_link_counters(uint32_t pc, bool thumb, void (*fn)(), uint64_t** calls, uint64_t** total,
                             uint32_t* resume) {
  Manager& m = manager();
  if (!m.active) return false;
  const uint64_t key = heal_key(pc, thumb);
  const LookupSlot& slot = lookup_slot(m, key);
  if (slot.key != key || !slot.entry || slot.entry->ram || slot.entry->holds != 0 || slot.entry->function.native != fn)
    return false;
  *calls = &slot.entry->calls;
  *total = &m.native_calls;
  *resume = slot.interior ? pc : 0u;
  return true;
}

bool self_heal_query(uint32_t pc, bool thumb, uint64_t* out_calls) {
  const HealedEntry* entry = find_healed(heal_key(pc, thumb));
  if (!entry) return false;
  if (out_calls) *out_calls = entry->calls;
  return true;
}

void self_heal_stats(uint64_t* healed, uint64_t* native_calls, uint64_t* in_flight, uint64_t* failed) {
  Manager& m = manager();
  if (healed) *healed = m.healed.size();
  if (native_calls) *native_calls = m.native_calls;
  if (in_flight) *in_flight = m.in_flight.size();
  if (failed) *failed = m.failed.size();
}

bool self_heal_session_enabled() { return manager().session_enabled; }
bool self_heal_active() { return manager().active; }
std::string self_heal_cache_folder() { return manager().active ? manager().cache_dir : std::string(); }
int self_heal_warm_loaded() { return manager().warm_loaded; }

void self_heal_set_install_mode(int mode) {
  Manager& m = manager();
  if (m.install_mode == 1 && mode != 1) (void)self_heal_flush_pending();
  m.install_mode = mode;
}

std::vector<uint64_t> self_heal_flush_pending() {
  Manager& m = manager();
  std::vector<uint64_t> keys;
  for (auto& [key, function] : m.parked) {
    install_entry(key, std::move(function));
    keys.push_back(key);
  }
  m.parked.clear();
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<uint64_t> self_heal_healed_keys() {
  check_all_cached();
  std::vector<uint64_t> keys;
  for (const auto& entry : manager().healed) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool self_heal_apply_native_set(const std::vector<uint64_t>& keys, std::string* error) {
  Manager& m = manager();
  check_all_cached();
  const std::unordered_set<uint64_t> wanted(keys.begin(), keys.end());
  forget_lookups();
  for (auto it = m.healed.begin(); it != m.healed.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    m.shelved[it->first] = std::move(it->second);
    it = m.healed.erase(it);
  }
  std::string failures;
  for (uint64_t key : keys) {
    if (find_healed(key)) continue;
    if (auto it = m.shelved.find(key); it != m.shelved.end()) {
      m.healed[key] = std::move(it->second);
      m.shelved.erase(it);
      continue;
    }
    const uint32_t pc = uint32_t(key >> 1);
    const bool thumb = (key & 1) != 0;
    bool ok = false;
    if (m.active) {
      HealRequest request;
      request.pc = pc;
      request.thumb = thumb ? 1 : 0;
      request.buffered = g_runtime_waits.prefetch_enabled != 0;
      if (find_static_image(pc, request) || take_ram_snapshot(pc, request)) {
        HealedFunction healed;
        if (self_heal_compile(request, compile_setup(true), healed, nullptr)) {
          install_entry(key, std::move(healed));
          ok = true;
        }
      }
    }
    if (!ok) {
      char item[48];
      std::snprintf(item, sizeof item, "%s0x%08X(%s)", failures.empty() ? "" : " ", pc, mode_word(thumb));
      failures += item;
    }
  }
  forget_lookups();
  if (!failures.empty() && error)
    *error = "cannot make native here: " + failures + (m.active ? "" : " (self-heal tovrekile is disabled)");
  return failures.empty();
}

}  // namespace selfheal
