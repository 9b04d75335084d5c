// The outside compilers that turn an overlay source into a shared object: the
// choice of back-end (0 gcc-family, 1 tcc), the absolute path of the compiler
// it runs, the argument vector of a compile, and one bounded compiler run.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace selfheal {

constexpr int kBackendGcc = 0;
constexpr int kBackendTcc = 1;

// SHA-1 (hex) of the overlay header the program was built with.
std::string_view overlay_header_digest();

// "tcc" for 1, "gcc" for every other value.
const char* heal_backend_name(int backend);

// Absolute path of the first executable `name` in the colon-separated
// `path_list`; empty when none. Relative elements are skipped.
std::string find_on_path(const std::string& name, const char* path_list);

// The back-end and its compiler, chosen once at start-up.
struct Toolchain {
  int backend = kBackendGcc;
  std::string compiler;  // absolute path; empty: none found
  std::vector<std::string> include_dirs;
  // The overlay header beside the program, compared with the text the
  // program was built with before the first compile (a run that compiles
  // nothing does not read it); empty: nothing to compare.
  std::string header;
};

// The overlay header is the one in overlay_toolchain/include beside the
// executable; when it is missing or not of the size it was built with, no
// compiler is chosen (only cached objects load) and `error` says why.
// VELMORANT_HEAL_BACKEND ("gcc", "tcc", "auto-no-gcc") first; otherwise a tcc
// in overlay_toolchain/tcc beside the executable, else the first gcc-family
// compiler on PATH (g++, gcc, cc, clang++, clang: the back-end runs the one it
// found), else tcc on PATH. VELMORANT_HEAL_CXX and VELMORANT_HEAL_TCC name the
// compiler of their back-end and must be absolute paths.
Toolchain choose_toolchain(std::string* error);

// Whether the toolchain's overlay header holds the text this program was
// built with: read and compared once, at the first compile. False, with the
// reason, when not (every compile then fails on it).
bool overlay_header_ready(const Toolchain& toolchain, std::string* why);

// How hard the gcc-family back-end optimises one compile. Full is -O2.
// Quick is -O1 with the few -O2 passes that pay for their time on emitted
// code (strict aliasing, sibling calls, register-use propagation, peephole,
// store merging and block order): measured on the shared cartridges it cuts a third of
// the compiler's CPU time, most on long functions, whose -O2 time grows
// faster than their text, and costs warm runs 0.3 to 3 % of their host
// instructions. tcc has one level.
enum class CompileLevel { Full, Quick };

// The compile of `source` into `output` as a position-independent shared
// object: as C++ for the gcc-family back-end, as C for tcc.
std::vector<std::string> overlay_compile_args(const Toolchain& toolchain, const std::string& output,
                                              const std::string& source, CompileLevel level = CompileLevel::Full);

// The text of every optimisation flag set above, which the cache key
// covers: objects built under other flags are built again.
std::string_view overlay_flags_fingerprint();

// How one compiler run is bounded and what it leaves behind.
struct CompilerRun {
  uint32_t timeout_ms = 0;   // wall time past which it is killed; a stuck run's bound
  uint32_t cpu_seconds = 0;  // CPU time each of its processes may take (0: no bound)
  // Not 0: the program is ending, and a run still going at the monotonic
  // time it comes to hold is no longer waited for: killed, or with `leave`
  // left to finish on its own (its output then says when it is whole).
  const std::atomic<uint64_t>* stop_at_ns = nullptr;
  bool leave = false;
  // Not empty: the run renames `output` to `finished` itself once the
  // compiler succeeds, so that a run that outlives the program leaves a
  // whole object under that name or none.
  std::string output, finished;
  // Not -1: given to every process of the run as descriptor 3; a lock taken
  // on it is held as long as any of them runs.
  int hold_fd = -1;
};

// A stop_at_ns already past: with `leave`, the run is left to finish on its
// own as soon as it has started (a detached compile).
inline const std::atomic<uint64_t> kLeaveCompileAtOnce{1};

// Runs argv[0] (an absolute path) with standard input from /dev/null and both
// outputs in `log_path`, with the compiler's folder first on PATH and no other
// descriptor of this process. Returns its exit code; -1 when it cannot start
// or ends on a signal (one past its CPU time too); -2 when it runs past
// `timeout_ms`; -3 when the program ends first (see CompilerRun). A run
// killed is killed with its whole process group. `error` is set for -1, -2
// and -3.
int run_compiler(const std::vector<std::string>& argv, const std::string& log_path, const CompilerRun& run,
                 std::string* error);
// The same, bounded by wall time alone and killed when the program ends.
int run_compiler(const std::vector<std::string>& argv, const std::string& log_path, uint32_t timeout_ms,
                 std::string* error, const std::atomic<uint64_t>* kill_at_ns = nullptr);

// The first line of a compiler's log that reports an error (the compiler's
// own words, shortened); empty when there is none or the log cannot be read.
std::string first_compiler_error(const std::string& log_path);

// The wall time every compiler run of this process has taken so far, in
// nanoseconds (any thread may ask).
uint64_t compiler_time_total_ns();
// The CPU time of the compiler runs this process waited for to their end,
// in nanoseconds (any thread may ask).
uint64_t compiler_cpu_total_ns();

}  // namespace selfheal
