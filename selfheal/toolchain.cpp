#include "selfheal/toolchain.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/ending_signals.h"
#include "platform/files.h"
#include "platform/switches.h"

extern char** environ;

namespace selfheal {

// The overlay header's text as the program was built with it (generated).
extern const unsigned char kOverlayHeaderText[];
extern const size_t kOverlayHeaderLength;

namespace fs = std::filesystem;

namespace {

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string env_text(const platform::SwitchText& v) { return v ? *v : std::string(); }

// A compiler named by a switch: used only as an absolute path to an
// executable file, so that the working directory never decides what runs.
bool switch_compiler(const char* name, const platform::SwitchText& text, std::string& out, std::string* error) {
  const std::string v = env_text(text);
  if (v.empty()) return false;
  if (v[0] != '/' || !is_executable_file(v)) {
    if (error) *error = std::string(name) + "=" + v + " is not an absolute path to an executable; ignored";
    return false;
  }
  out = v;
  return true;
}

std::string local_tcc() {
  const std::string dir = platform::executable_dir();
  if (dir.empty()) return {};
  const std::string p = dir + "/overlay_toolchain/tcc/tcc";
  return is_executable_file(p) ? p : std::string();
}

// The overlay header lies beside the program (the build puts it there, and
// so does an installation), never at a path of the source tree: a moved or
// installed program compiles against the header it was built with. False,
// with the reason, when it is missing or not of its size; its text is
// compared at the first compile (overlay_header_ready).
bool header_beside_program(Toolchain& t, std::string* why) {
  const std::string exe = platform::executable_dir();
  const std::string dir = exe + "/overlay_toolchain/include";
  const std::string header = dir + "/overlay_runtime_arm.h";
  struct stat st {};
  const char* missing = exe.empty()                        ? "the program's folder is unknown"
                        : ::stat(header.c_str(), &st) != 0 ? std::strerror(errno)
                        : !S_ISREG(st.st_mode)             ? "not a regular file"
                                                           : nullptr;
  if (missing) {
    if (why) *why = "no overlay header beside the program (" + header + ": " + missing + ")";
    return false;
  }
  if (uint64_t(st.st_size) != kOverlayHeaderLength) {
    if (why) *why = "the overlay header " + header + " is not the one this program was built with";
    return false;
  }
  t.include_dirs.push_back(dir);
  t.header = header;
  return true;
}

std::string tcc_compiler(std::string* error) {
  std::string c;
  if (switch_compiler("VELMORANT_HEAL_TCC", platform::switches().heal_tcc, c, error)) return c;
  c = local_tcc();
  if (!c.empty()) return c;
  return find_on_path("tcc", std::getenv("PATH"));
}

std::string gcc_compiler(std::string* error) {
  std::string c;
  if (switch_compiler("VELMORANT_HEAL_CXX", platform::switches().heal_cxx, c, error)) return c;
  for (const char* name : {"g++", "gcc", "cc", "clang++", "clang"}) {
    c = find_on_path(name, std::getenv("PATH"));
    if (!c.empty()) return c;
  }
  return {};
}

}  // namespace

std::string_view overlay_header_digest() {
#ifdef VELMORANT_OVERLAY_HEADER_SHA1
  return VELMORANT_OVERLAY_HEADER_SHA1;
#else
  return {};
#endif
}

const char* heal_backend_name(int backend) { return backend == kBackendTcc ? "tcc" : "gcc"; }

std::string find_on_path(const std::string& name, const char* path_list) {
  if (!path_list) return {};
  const std::string list = path_list;
  size_t start = 0;
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    const std::string dir = list.substr(start, colon - start);
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + "/" + name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = colon + 1;
  }
  return {};
}

Toolchain choose_toolchain(std::string* error) {
  Toolchain t;
  std::string header_why;
  const bool have_header = header_beside_program(t, &header_why);
  const platform::HealBackend choice = platform::switches().heal_backend;
  if (choice == platform::HealBackend::kGcc) {
    t.backend = kBackendGcc;
  } else if (choice == platform::HealBackend::kTcc) {
    t.backend = kBackendTcc;
  } else if (!local_tcc().empty()) {
    t.backend = kBackendTcc;
  } else {
    t.compiler = gcc_compiler(error);
    t.backend = t.compiler.empty() ? kBackendTcc : kBackendGcc;
  }
  if (t.compiler.empty()) t.compiler = t.backend == kBackendTcc ? tcc_compiler(error) : gcc_compiler(error);
  if (!have_header) {
    // Every compile would fail on the missing include: compile nothing.
    t.compiler.clear();
    if (error) *error += (error->empty() ? "" : "; ") + header_why;
  }
  return t;
}

bool overlay_header_ready(const Toolchain& toolchain, std::string* why) {
  if (toolchain.header.empty()) return true;
  // Compiles run on the worker and, synchronous, on the guest's thread.
  // Never destroyed: a compile worker may still ask while the process exits.
  static std::mutex& mutex = *new std::mutex;
  static std::string& checked = *new std::string;
  static std::string& verdict = *new std::string;
  std::lock_guard<std::mutex> lock(mutex);
  if (checked != toolchain.header) {
    std::string text, error;
    if (!platform::read_file(toolchain.header, text, error, size_t(4) << 20))
      verdict = "no overlay header beside the program (" + error + ")";
    else if (text.size() != kOverlayHeaderLength || std::memcmp(text.data(), kOverlayHeaderText, text.size()) != 0)
      verdict = "the overlay header " + toolchain.header + " is not the one this program was built with";
    else
      verdict.clear();
    checked = toolchain.header;
  }
  if (!verdict.empty() && why) *why = verdict;
  return verdict.empty();
}

namespace {

// The quick level's passes beyond -O1 are GCC's own; clang takes -O1 alone.
constexpr const char* kQuickGccPasses[] = {
    "-fstrict-aliasing", "-foptimize-sibling-calls",      "-fipa-ra", "-fpeephole2", "-fcaller-saves",
    "-fstore-merging",   "-freorder-blocks-algorithm=stc"};
// Every gcc-family compile's language and output flags.
constexpr const char* kCommonGccFlags[] = {"-std=gnu++17", "-fno-exceptions", "-fno-rtti", "-fPIC"};
// GCC's passes left out at both levels: they cost compile time and change
// nothing in the emitted code, whose memory is the guest's through a few
// globals (points-to analysis: measured 3.6 % of cc1plus's instructions on
// arm.gba's functions, at -O1 and -O2 alike, the assembly byte for byte the
// same).
constexpr const char* kSkippedGccPasses[] = {"-fno-tree-pta"};

bool is_clang(const std::string& compiler) {
  return fs::path(compiler).filename().string().find("clang") != std::string::npos;
}

}  // namespace

std::string_view overlay_flags_fingerprint() {
  // Never destroyed: a compile worker may still key a function while the
  // process exits.
  static const std::string& text = *[] {
    auto* made = new std::string;
    std::string& t = *made;
    t = "full:-O2 quick:-O1";
    for (const char* pass : kQuickGccPasses) t += std::string(" ") + pass;
    t += " common:";
    const char* separator = "";
    for (const char* flag : kCommonGccFlags) t += std::string(std::exchange(separator, " ")) + flag;
    t += " skipped:";
    separator = "";
    for (const char* flag : kSkippedGccPasses) t += std::string(std::exchange(separator, " ")) + flag;
    return made;
  }();
  return text;
}

std::vector<std::string> overlay_compile_args(const Toolchain& toolchain, const std::string& output,
                                              const std::string& source, CompileLevel level) {
  std::vector<std::string> args{toolchain.compiler};
  if (toolchain.backend == kBackendTcc) {
    args.insert(args.end(), {"-shared", "-fPIC"});
  } else {
    args.push_back(level == CompileLevel::Quick ? "-O1" : "-O2");
    if (level == CompileLevel::Quick && !is_clang(toolchain.compiler))
      args.insert(args.end(), std::begin(kQuickGccPasses), std::end(kQuickGccPasses));
    args.insert(args.end(), std::begin(kCommonGccFlags), std::end(kCommonGccFlags));
    if (!is_clang(toolchain.compiler))
      args.insert(args.end(), std::begin(kSkippedGccPasses), std::end(kSkippedGccPasses));
    args.insert(args.end(), {"-shared", "-w"});
  }
  for (const std::string& dir : toolchain.include_dirs) args.insert(args.end(), {"-I", dir});
  args.insert(args.end(), {"-o", output});
  if (toolchain.backend != kBackendTcc) args.insert(args.end(), {"-x", "c++"});
  args.push_back(source);
  return args;
}

namespace {
std::atomic<uint64_t> g_compiler_ns{0};
std::atomic<uint64_t> g_compiler_cpu_ns{0};

// The shell that bounds each process of a run by CPU time, removes the
// run's own temporary folder once the compiler has ended and, given a
// finished name, renames the output once the compiler succeeded: "$1" the
// CPU seconds (0: none), "$2" the output, "$3" the finished name, "$4" the
// temporary folder (empty: none), then the compiler's argument vector. A
// compiler ended by a signal leaves the shell's status 128 and more.
constexpr const char kRunScript[] =
    "[ \"$1\" = 0 ] || ulimit -t \"$1\"; o=$2; d=$3; t=$4; shift 4; "
    "\"$@\"; s=$?; [ -z \"$t\" ] || rm -rf -- \"$t\"; [ \"$s\" = 0 ] || exit \"$s\"; "
    "[ -z \"$d\" ] || exec mv -f -- \"$o\" \"$d\"";

std::vector<std::string> wrapped_argv(const std::vector<std::string>& argv, const CompilerRun& run,
                                      const std::string& temp_folder) {
  std::vector<std::string> w{"/bin/sh",  "-c",         kRunScript, "sh", std::to_string(run.cpu_seconds),
                             run.output, run.finished, temp_folder};
  w.insert(w.end(), argv.begin(), argv.end());
  return w;
}

// A folder of the run's own for the compiler driver's temporary files (its
// assembly and objects between passes): a run killed with its process group
// cannot remove them, and they would stay in the system's temporary folder
// for good. Empty when none can be made (the run then uses TMPDIR as it is).
std::string make_run_temp_folder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      (base && base[0] == '/' ? std::string(base) : std::string("/tmp")) + "/velmorant-compile-XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

uint64_t cpu_ns(const rusage& r) {
  const auto ns = [](const timeval& t) { return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_usec) * 1000u; };
  return ns(r.ru_utime) + ns(r.ru_stime);
}

// Reaps a run left to finish on its own while this process lives on.
void reap_later(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

uint64_t compiler_time_total_ns() { return g_compiler_ns.load(std::memory_order_relaxed); }
uint64_t compiler_cpu_total_ns() { return g_compiler_cpu_ns.load(std::memory_order_relaxed); }

int run_compiler(const std::vector<std::string>& argv, const std::string& log_path, uint32_t timeout_ms,
                 std::string* error, const std::atomic<uint64_t>* kill_at_ns) {
  CompilerRun run;
  run.timeout_ms = timeout_ms;
  run.stop_at_ns = kill_at_ns;
  return run_compiler(argv, log_path, run, error);
}

int run_compiler(const std::vector<std::string>& argv, const std::string& log_path, const CompilerRun& run,
                 std::string* error) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
    if (error) *error = "compiler path \"" + (argv.empty() ? std::string() : argv[0]) + "\" is not absolute";
    return -1;
  }
  // Removed whenever this process sees the run end; a run left to finish on
  // its own removes it itself (kRunScript).
  struct TempFolder {
    std::string path = make_run_temp_folder();
    bool kept = false;
    ~TempFolder() {
      if (path.empty() || kept) return;
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } temp;
  const std::vector<std::string> spawned = wrapped_argv(argv, run, temp.path);
  std::vector<char*> args;
  for (const std::string& a : spawned) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The compiler's own folder first on PATH, so that its driver finds the
  // assembler and linker that belong to it.
  std::vector<std::string> env_storage;
  const std::string folder = fs::path(argv[0]).parent_path().string();
  const char* old_path = std::getenv("PATH");
  env_storage.push_back("PATH=" + folder + (old_path && *old_path ? std::string(":") + old_path : ""));
  if (!temp.path.empty()) env_storage.push_back("TMPDIR=" + temp.path);
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "PATH=", 5) != 0 && (temp.path.empty() || std::strncmp(*e, "TMPDIR=", 7) != 0))
      env_storage.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (run.hold_fd >= 0) posix_spawn_file_actions_adddup2(&actions, run.hold_fd, 3);
  // A run may outlive the program: it holds none of its files, sockets or
  // locks (the battery save's among them).
  posix_spawn_file_actions_addclosefrom_np(&actions, run.hold_fd >= 0 ? 4 : 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session, and so its own process group (a stuck run is killed
  // with every child the driver started) and, where the scheduler groups
  // tasks by session, its own share of the CPU: on a busy machine a compile
  // then takes its time from the machine's other work, not from the
  // guest's thread, which would otherwise share one group's CPU with it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return -1;
  }

  const uint64_t started = platform::monotonic_ns();
  const uint64_t deadline = started + uint64_t(run.timeout_ms) * 1000000u;
  // Counted however the run ends.
  struct Timed {
    uint64_t started;
    ~Timed() { g_compiler_ns.fetch_add(platform::monotonic_ns() - started, std::memory_order_relaxed); }
  } timed{started};
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t r = ::wait4(pid, &status, WNOHANG, &usage);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      if (error) *error = std::string("waitpid(compiler) failed: ") + std::strerror(errno);
      return -1;
    }
    const uint64_t now = platform::monotonic_ns();
    const uint64_t stop_at = run.stop_at_ns ? run.stop_at_ns->load() : 0;
    // A signal that asks the program to end ends its compiles too: nothing
    // is left running behind it, and a compile on the guest's thread holds
    // the frame (and so the run's end) no longer.
    const int signalled = platform::ending_signal();
    const bool stopping = signalled != 0 || (stop_at != 0 && now >= stop_at);
    if (stopping && run.leave && signalled == 0) {
      temp.kept = true;
      reap_later(pid);
      if (error) *error = argv[0] + " was left to finish on its own: the program is ending";
      return -3;
    }
    if (stopping || (run.timeout_ms != 0 && now >= deadline)) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (stopping) {
        if (error)
          *error = argv[0] + " was killed: the program is ending" +
                   (signalled != 0 ? std::string(" on ") + platform::ending_signal_name(signalled) : std::string());
        return -3;
      }
      if (error) *error = argv[0] + " ran past " + std::to_string(run.timeout_ms) + " ms and was killed";
      return -2;
    }
    const timespec pause{0, 2000000};  // 2 ms: short next to any compile
    ::nanosleep(&pause, nullptr);
  }
  g_compiler_cpu_ns.fetch_add(cpu_ns(usage), std::memory_order_relaxed);
  // The shell around the compiler passes on a signal's end as status 128
  // and more.
  int ended_on = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) > 128) ended_on = WEXITSTATUS(status) - 128;
  if (ended_on == 0) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (error) *error = argv[0] + " ended on signal " + std::to_string(ended_on);
  return -1;
}

std::string first_compiler_error(const std::string& log_path) {
  std::string text, why;
  if (!platform::read_file(log_path, text, why, size_t(1) << 20)) return {};
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.find("error") == std::string::npos) continue;
    // The source's path is the cache's own name for it; the message is what tells.
    if (const size_t colon = line.find(": "); colon != std::string::npos && line.compare(0, 1, "/") == 0)
      line = line.substr(colon + 2);
    constexpr size_t kLongest = 240;
    if (line.size() > kLongest) line = line.substr(0, kLongest) + "...";
    return line;
  }
  return {};
}

}  // namespace selfheal
