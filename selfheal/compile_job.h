// One compile job: the guest function at a request's pc found in its code
// image, fingerprinted, and loaded from the overlay cache or compiled into it
// first; and the warm load of a cache folder at start-up.
//
// Cache layout: <root>/<gcc|tcc>/linux-x64/abi<N>-ram3/<stem>{.c,.log,.so}, the
// stem "%08X_%08X_%c" of pc, the key CRC and "a" or "t". The key CRC covers
// the main range, the further ranges, the emitter's version, the overlay
// header and the compile flags, so a changed function, emitter or flag set
// gets a new name; each object carries the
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
  uint8_t buffered = 0;           // the cartridge's prefetch buffer was on (see write_overlay_source)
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
  // Built, but its native code runs slower than the interpreter (see
  // object_does_not_pay): not loaded, and the function stays interpreted.
  bool slower = false;
  // Its object's batched runs have the copy timed by the prefetch buffer
  // (ObjectOrigin::buffered).
  bool buffered = false;
  // Not built: another session's compile of it still runs (see
  // CompileSetup::wait_for_earlier).
  bool compiling_elsewhere = false;
  // With compiling_elsewhere: the compile is this session's own, started
  // with CompileSetup::detach.
  bool started_here = false;
  // With started_here: the functions its compile started building ahead of
  // their misses (CompileSetup::ahead), in one run whose lock each shares.
  struct Ahead {
    uint32_t pc = 0;
    uint8_t thumb = 0;
    uint32_t crc = 0;
  };
  std::vector<Ahead> ahead;
  // Set by the warm load: the cached object, whose record matched the key
  // CRC of the ranges' bytes in the code image (not owned: the cartridge
  // image or the BIOS copy, which outlive the session), but not yet read
  // whole, compared with the digest of those bytes or mapped;
  // self_heal_load_deferred does that when the function is first
  // dispatched, so that a start pays nothing for functions that never run.
  std::string deferred;
  const uint8_t* image = nullptr;
  uint64_t image_size = 0;
  uint32_t base = 0;
};

// A loop of guest code: its head, the branch back to it, and whether its
// body makes a call.
struct GuestLoop {
  uint32_t head = 0;
  uint32_t back_edge = 0;
  bool calls = false;
};

// Whether the object built from `source` (C text for `backend`; `loops`:
// those of its guest code) does not pay for its dispatch. tcc keeps every
// guest register and flag in memory and calls the header's helpers instead
// of inlining them: measured over whole runs its code costs 1.1 to 3 times
// the interpreter's host instructions per guest instruction. Code without a
// loop runs a few times and costs little either way, and an idle loop (a
// wait for an interrupt or a register) is skipped by the runtime, where the
// interpreter runs its passes one by one; a function that loops without
// waiting is where tcc's code loses, and it stays interpreted. So does one
// whose loop that does not wait makes calls, beside an idle loop: each call
// from its code to a function of the same kind crosses into the interpreter
// and back. g++'s code pays everywhere.
bool object_does_not_pay(int backend, const std::string& source, const std::vector<GuestLoop>& loops);
// The loops of the code of `ranges`: branches back within a range.
std::vector<GuestLoop> code_loops(const uint8_t* image, uint64_t size, uint32_t base,
                                  const std::vector<std::pair<uint32_t, uint32_t>>& ranges, bool thumb);
// Whether the function at the request's pc may pay for its compile when it
// runs once a session: it loops (a loop entered once may run for the rest
// of the session; not a start-up's copy or fill, a short loop without a
// call that walks memory with a moving store and leaves at a compare), it
// always calls a function that loops (a main that sets
// up and calls its loop: only its own native code dispatches that call, so
// that the loop is missed and compiled), or it is a single jump onward to
// such code (a cartridge's entry branch); and it does not go on into code
// that already runs natively (`built`): a main's set-up that an earlier
// session's compile of its loop cut off runs once, its loops and calls
// with it, and the interpreter hands over where it goes on.
// Straight code run once saves a few host instructions per guest
// instruction against a compile's hundreds of millions: the worker builds
// it only once it is missed again. True when the finder cannot tell (the
// compile then says why). `built` as for write_overlay_source.
bool self_heal_may_pay_once(const HealRequest& request,
                            const std::function<bool(uint32_t pc, bool thumb)>& built = nullptr);
// Why such a function stays interpreted.
constexpr const char kDoesNotPayReason[] =
    "its tcc code runs slower than the interpreter (a loop that does not wait); it stays interpreted";

// How much CPU time each process of one compiler run may take: CPU time,
// so that a loaded machine slows a compile down without failing it. The
// wall time past which a run is taken for stuck and killed.
constexpr uint32_t kCompileCpuSeconds = 120;
constexpr uint32_t kCompileTimeoutMs = 1800000;

// A function's own compile above this much C text takes the quick level
// (CompileLevel): -O2's time grows faster than the text (measured 3.7
// times -O1's on a 70 KB function, against 1.5 times on short ones), and
// such a function otherwise keeps a short session from native code.
constexpr size_t kQuickCompileText = size_t(32) << 10;

std::string self_heal_cache_dir(const std::string& cache_root, int backend);

// The key CRC over `ranges` of the image (bytes outside the image are left
// out), the emitter's version, the overlay header's digest and the
// compilers' optimisation flags (overlay_flags_fingerprint).
uint32_t overlay_key_crc(const uint8_t* image, uint64_t size, uint32_t base,
                         const std::vector<std::pair<uint32_t, uint32_t>>& ranges);

struct CompileSetup {
  std::string cache_dir;
  const GbaOverlayCallbacks* table = nullptr;
  const Toolchain* toolchain = nullptr;  // null: load only
  uint32_t timeout_ms = kCompileTimeoutMs;
  uint32_t cpu_seconds = kCompileCpuSeconds;
  // Not 0: the program is ending. A compiler still running then is left to
  // finish on its own (see CompilerRun), and its object is sealed into the
  // cache by the next start; no compile holds the program's end.
  const std::atomic<uint64_t>* stop_at_ns = nullptr;
  // Leave objects that do not pay unloaded, their functions interpreted:
  // the default road. Synchronous heals run every function they build
  // natively, so that it can be compared with the interpreter.
  bool decline_slower = false;
  // Build the functions the finder found around the miss along with it, in
  // one compiler run (gcc-family back-ends, code images only): each still
  // gets an object, a source and a record of its own, so that its later
  // miss finds it in the cache. A compiler run costs a start and the
  // overlay header's helpers whatever the function, which is most of what
  // a short function costs. The compile is waited for: synchronous heals.
  bool batch = false;
  // Wait for a compile of the same function that an earlier session left
  // running. The background worker does not: it has other functions to
  // build meanwhile, and a session shorter than the compile would otherwise
  // build nothing else (HealedFunction::compiling_elsewhere says so).
  bool wait_for_earlier = true;
  // Start the compiler and return at once, leaving it to finish on its own
  // as the end leaves one (HealedFunction::compiling_elsewhere and
  // started_here say so); the caller looks again with
  // self_heal_compile_running and takes the object with
  // self_heal_check_cached.
  // The background worker: it picks up an earlier session's object, or
  // starts a hotter function's compile, while a long one runs.
  bool detach = false;
  // With `detach` (gcc-family back-ends, code images only): the functions
  // the miss's function calls or goes on to, and theirs, that have no object
  // yet are built too, in one compiler run of their own left running beside
  // its compile (HealedFunction::ahead names them).
  bool ahead = false;
  // Not null: whether the game has the cartridge's prefetch buffer on now
  // (the request's `buffered` says whether it had it then).
  const std::atomic<bool>* buffer_on = nullptr;
  // Whether an instruction already runs natively (an entry built, or inside
  // a function built): such an entry is not built again beside another,
  // and a function's stretch ends before it (see write_overlay_source).
  std::function<bool(uint32_t pc, bool thumb)> built = nullptr;
  // Told of each function a batch built beside the one asked for (its key
  // CRC names its object): it is in the cache, to be checked and installed
  // at its first use, or at a miss inside it.
  std::function<void(uint32_t pc, bool thumb, uint32_t crc)> built_beside = nullptr;
};

bool self_heal_compile(const HealRequest& request, const CompileSetup& setup, HealedFunction& out, std::string* error);

// Settles the compile temporaries (source, log and object named with a
// process id and a counter) in `cache_dir`: a compile that an ended session
// left to finish on its own and that has finished is sealed into place, one
// still running is kept, and what a compile that died or a process no
// longer running left is removed. Returns the number removed. `running`,
// when given, is told each compile still running.
struct RunningCompile {
  uint64_t key = 0;  // heal_key of its function
  uint32_t crc = 0;  // its key CRC (the stem's)
};
int self_heal_remove_stale_temporaries(const std::string& cache_dir, std::vector<RunningCompile>* running = nullptr);

// Whether the compile of `function` (pc, thumb and key CRC, as a compile
// that found one running elsewhere leaves them) still runs in another
// session; one that finished is sealed into place by the look. Costs a
// listing of the folder, not a search for the function.
bool self_heal_compile_running(const std::string& cache_dir, const HealedFunction& function);

// Why the compile of `function` (as a detached compile leaves it) ended
// without an object: the compiler's first error from the log it left.
std::string self_heal_compile_failure(const std::string& cache_dir, const HealedFunction& function);

// Installs every cached object of `cache_dir` whose key is not in `tried`
// (adding it) and whose function `find_image` can place, without compiling
// and without finding the function again: the ranges recorded in the
// object's trailer are checked against the image, and the object itself is
// loaded at the function's first dispatch (HealedFunction::deferred).
// Returns the number installed.
using ImageFinder = std::function<bool(uint32_t pc, HealRequest& request)>;
using EntryInstaller = std::function<void(uint64_t key, HealedFunction&& function)>;
// With `decline_slower`, an object that does not pay is left unloaded and
// `slower` told of its key.
using SlowerNote = std::function<void(uint64_t key)>;
// Loads the object of a function that the warm load deferred: its bytes must
// match their checksum and its record the one checked at start. False, with
// the reason and the object removed (the next miss builds it again), when not.
bool self_heal_load_deferred(HealedFunction& function, const GbaOverlayCallbacks* table, std::string* error);

int self_heal_warm_load(const std::string& cache_dir, std::unordered_set<uint64_t>& tried,
                        const ImageFinder& find_image, const EntryInstaller& install, bool decline_slower = false,
                        const SlowerNote& slower = {});

// The warm load in two steps, so that a start reads no object: the listing
// of the cache folders, and the check of one function's objects at its
// first use. One cached object: its function's key, the key CRC of its name
// and the index of its folder in the list given to self_heal_list_cached.
struct CachedObject {
  uint64_t key = 0;
  uint32_t crc = 0;
  uint32_t folder = 0;
};
// The objects of `folders`, sorted by key and then by name; a function with
// objects in a folder is left out of the later ones. Nothing is read but
// the folders.
std::vector<CachedObject> self_heal_list_cached(const std::vector<std::string>& folders);
enum class CachedCheck { None, Found, Slower };
// Checks the objects [first, last) of one function, in order, until one's
// record matches the request's image (which places the function): Found
// fills `out` with a deferred function (HealedFunction::deferred), Slower
// says that the match does not pay (with `decline_slower` only), None that
// no object matches (those whose record is broken are removed).
CachedCheck self_heal_check_cached(const std::vector<std::string>& folders, const CachedObject* first,
                                   const CachedObject* last, const HealRequest& request, bool decline_slower,
                                   HealedFunction& out);

}  // namespace selfheal
