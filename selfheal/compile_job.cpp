#include "selfheal/compile_job.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "armv4t/arm_decoder.h"
#include "armv4t/thumb_decoder.h"
#include "platform/ending_signals.h"
#include "platform/hash.h"
#include "platform/log.h"
#include "platform/switches.h"
#include "selfheal/batch_build.h"
#include "selfheal/cache_files.h"
#include "selfheal/object_seal.h"
#include "selfheal/overlay_source.h"

namespace selfheal {

namespace fs = std::filesystem;

namespace {

void set(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

std::string self_heal_cache_dir(const std::string& cache_root, int backend) {
  return cache_root + "/" + heal_backend_name(backend) + "/linux-x64/abi" + std::to_string(kOverlayAbiVersion) +
         "-ram3";
}

namespace {

// The files of one compile, "<stem><tag><suffix>": the source (".c"), the
// compiler's log (".log") and output (".so.tmp"), the output renamed once the
// compiler succeeded (".so.done"), the record it is to be sealed with
// (".origin") and a lock held by every process of the compile (".lock").
// A compile the program's end left running finishes alone; the next start
// (or the next compile of its function) seals its object and puts it in
// place: work done is never lost to a short session.
constexpr const char* kCompileSuffixes[] = {".so.tmp", ".so.done", ".c", ".log", ".origin", ".lock", ".o", ".map"};

struct CompileFiles {
  std::string dir, stem, prefix;  // prefix: <dir>/<stem><tag>
  std::string at(const char* suffix) const { return prefix + suffix; }
  std::string object() const { return (fs::path(dir) / (stem + ".so")).string(); }
};

void remove_compile_files(const CompileFiles& files) {
  std::error_code ec;
  for (const char* suffix : kCompileSuffixes) fs::remove(files.at(suffix), ec);
}

// Seals the finished output with the record written before the compile and
// renames it, its source and its log into the stem's names. The caller holds
// the compile's lock, so that no other session finishes the same one.
bool finish_compile(const CompileFiles& files, std::string* error) {
  ObjectRecord record;
  std::string why;
  bool ok = read_object_trailer(files.at(".origin"), record, &why);
  if (ok && (record.emitter != kOverlayEmitterVersion || record.header != overlay_header_digest())) {
    ok = false;
    why = "built by another emitter or against another overlay header";
  }
  const std::string done = files.at(".so.done");
  if (ok) {
    const ObjectOrigin origin{record.function, record.emitter, overlay_header_digest(),
                              record.ranges,   record.slower,  record.buffered};
    ::chmod(done.c_str(), 0700);  // the linker follows the umask; the cache stays private
    ok = seal_object(done, origin, &why);
  }
  std::error_code ec;
  const std::string base = (fs::path(files.dir) / files.stem).string();
  fs::rename(files.at(".c"), base + ".c", ec);
  fs::rename(files.at(".log"), base + ".log", ec);
  if (ok && ::rename(done.c_str(), files.object().c_str()) != 0 && !path_exists(files.object())) {
    why = "rename " + done + " -> " + files.object() + " failed: " + std::strerror(errno);
    ok = false;
  }
  remove_compile_files(files);
  sync_folder(files.dir);
  if (!ok) set(error, "cannot finish " + files.object() + ": " + why);
  return ok;
}

enum class CompileState { Running, Finished, Gone };

pid_t temporary_owner(const std::string& name, std::string* prefix = nullptr);

// How long a free lock of a live session's compile may be young enough to
// be in the instant between its creation and its taking (or its owner's
// tidying after a failed compile). An older one is judged free: a process id
// reused by another program holds no compile up for good.
constexpr int64_t kLockTakingSeconds = 30;

bool lock_is_being_taken(const CompileFiles& files, int fd) {
  const pid_t owner = temporary_owner(fs::path(files.prefix).filename().string() + ".lock");
  if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) != 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - st.st_mtim.tv_sec < kLockTakingSeconds;
}

// An earlier compile of `files`, whose process is not this one's to wait
// for: still running (its lock held), finished and now sealed in place, or
// gone (it failed or was killed; what it left is removed, its source and
// log kept under the stem's names as a failed compile leaves them).
CompileState settle_compile(const CompileFiles& files) {
  const int fd = ::open(files.at(".lock").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return CompileState::Gone;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return CompileState::Running;
  }
  CompileState state = CompileState::Gone;
  if (path_exists(files.at(".so.done")) && finish_compile(files, nullptr)) {
    state = CompileState::Finished;
  } else if (lock_is_being_taken(files, fd)) {
    // Another live session between creating the lock and taking it, or
    // tidying up after its own failed compile: its files are its own.
    state = CompileState::Running;
  } else {
    // A function's source and log stay; a batched run's unit (no
    // function's stem) leaves nothing.
    std::error_code ec;
    const std::string base = (fs::path(files.dir) / files.stem).string();
    uint32_t pc = 0, crc = 0;
    bool thumb = false;
    if (object_stem_parts(files.stem.data(), files.stem.size(), pc, crc, thumb)) {
      fs::rename(files.at(".c"), base + ".c", ec);
      fs::rename(files.at(".log"), base + ".log", ec);
    }
    remove_compile_files(files);
  }
  ::close(fd);
  return state;
}

// Calls `visit(name, length)` for each regular file in `dir` (links
// followed, as directory_entry::is_regular_file does): the library's
// iterator costs thousands of instructions an entry, and a name is copied
// only where the caller keeps it.
template <typename Visit>
void for_each_regular_file(const std::string& dir, Visit&& visit) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    bool regular = e->d_type == DT_REG;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) visit(e->d_name, std::strlen(e->d_name));
  }
  ::closedir(d);
}

// The process id of a temporary named "<stem>.<pid>.<counter><suffix>"
// (unique_suffix()), or 0 when `name` is not one; `prefix` is then its name
// without the suffix.
pid_t temporary_owner(const std::string& name, std::string* prefix) {
  for (const char* suffix : kCompileSuffixes) {
    const size_t n = std::strlen(suffix);
    if (name.size() <= n || name.compare(name.size() - n, n, suffix) != 0) continue;
    const std::string head = name.substr(0, name.size() - n);
    const size_t counter_dot = head.rfind('.');
    if (counter_dot == std::string::npos || counter_dot + 1 == head.size()) return 0;
    const size_t pid_dot = head.rfind('.', counter_dot - 1);
    if (pid_dot == std::string::npos || pid_dot + 1 == counter_dot) return 0;
    const std::string pid = head.substr(pid_dot + 1, counter_dot - pid_dot - 1);
    const std::string counter = head.substr(counter_dot + 1);
    const auto digits = [](const std::string& t) {
      return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(pid) || !digits(counter)) return 0;
    if (prefix) *prefix = head;
    return pid_t(std::stoul(pid));
  }
  return 0;
}

// The compiles of `stem` in `dir` that hold a lock (this session's or an
// earlier one's).
std::vector<CompileFiles> compiles_of(const std::string& dir, const std::string& stem) {
  std::vector<CompileFiles> found;
  for_each_regular_file(dir, [&](const char* name, size_t length) {
    if (length <= stem.size() + 6 || std::memcmp(name, stem.data(), stem.size()) != 0 || name[stem.size()] != '.' ||
        std::memcmp(name + length - 5, ".lock", 5) != 0)
      return;
    found.push_back({dir, stem, (fs::path(dir) / std::string(name, length - 5)).string()});
  });
  return found;
}

// Whether the program is ending (see CompileSetup::stop_at_ns): nothing new
// is written or started then.
bool program_ending(const CompileSetup& setup) {
  return (setup.stop_at_ns && setup.stop_at_ns->load() != 0) || platform::ending_signal() != 0;
}

// Compiles `text` into the stem's object through temporaries of its own
// (CompileFiles), seals it with `origin` and renames it into place. An
// object that another compile of the same function put there first is kept;
// one that an earlier session's compile is still building is waited for.
bool build_object(const std::string& dir, const std::string& stem, const std::string& text, const ObjectOrigin& origin,
                  const CompileSetup& setup, bool& left, std::string* error) {
  left = false;
  if (!overlay_header_ready(*setup.toolchain, error)) return false;
  std::error_code ec;
  fs::create_directories(dir, ec);
  const auto stopping = [&] { return program_ending(setup); };
  for (const CompileFiles& earlier : compiles_of(dir, stem)) {
    while (settle_compile(earlier) == CompileState::Running) {
      if (stopping()) {
        set(error, "an earlier session still compiles it; the program is ending");
        return false;
      }
      const timespec pause{0, 50000000};
      ::nanosleep(&pause, nullptr);
    }
  }
  const CompileFiles files{dir, stem, (fs::path(dir) / stem).string() + unique_suffix()};
  if (path_exists(files.object())) return true;
  const std::vector<uint8_t> record = origin_record(origin);
  if (!write_new_file(files.at(".c"), text) ||
      !write_new_file(files.at(".origin"), std::string(record.begin(), record.end()))) {
    set(error, "cannot write " + files.at(".c") + ": " + std::strerror(errno));
    remove_compile_files(files);
    return false;
  }
  // Waited for: another session that lists the folder in the instant
  // before it is taken holds it a moment, and leaves it be (settle_compile).
  const int lock = ::open(files.at(".lock").c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    set(error, "cannot lock " + files.at(".lock") + ": " + std::strerror(errno));
    if (lock >= 0) ::close(lock);
    remove_compile_files(files);
    return false;
  }
  CompilerRun run;
  run.timeout_ms = setup.timeout_ms;
  run.cpu_seconds = setup.cpu_seconds;
  // Detached: left at once, as at the end.
  run.stop_at_ns = setup.detach ? &kLeaveCompileAtOnce : setup.stop_at_ns;
  run.leave = true;
  run.output = files.at(".so.tmp");
  run.finished = files.at(".so.done");
  run.hold_fd = lock;
  std::string run_error;
  const CompileLevel level = text.size() > kQuickCompileText ? CompileLevel::Quick : CompileLevel::Full;
  const int code = run_compiler(overlay_compile_args(*setup.toolchain, run.output, files.at(".c"), level),
                                files.at(".log"), run, &run_error);
  if (code == -3) {
    // Left to finish on its own: its lock and files stay for the next look
    // (this session's, when detached, or the next start's).
    ::close(lock);
    left = setup.detach && !stopping();
    set(error, left ? "compiling in the background" : run_error);
    return false;
  }
  if (code == 0 && path_exists(run.finished) && stopping()) {
    // Sealing flushes the object to disk: the next start does it, as for a
    // compile left running (settle_compile), so that the end waits for no disk.
    ::close(lock);
    set(error, "finished as the program ends; the next start seals it");
    return false;
  }
  if (code == 0 && path_exists(run.finished)) {
    const bool ok = finish_compile(files, error);
    ::close(lock);
    return ok;
  }
  const std::string base = (fs::path(dir) / stem).string();
  fs::rename(files.at(".c"), base + ".c", ec);
  fs::rename(files.at(".log"), base + ".log", ec);
  remove_compile_files(files);
  ::close(lock);
  if (error) {
    *error = std::string(heal_backend_name(setup.toolchain->backend)) + " exit " + std::to_string(code) +
             " compiling " + base + ".c \xE2\x80\x94 see " + base + ".log";
    if (!run_error.empty()) *error += " (" + run_error + ")";
    const std::string reason = first_compiler_error(base + ".log");
    if (!reason.empty()) *error += ": " + reason;
  }
  return false;
}

}  // namespace

std::vector<GuestLoop> code_loops(const uint8_t* image, uint64_t size, uint32_t base, const GuestRanges& ranges,
                                  bool thumb) {
  const uint32_t step = thumb ? 2u : 4u;
  const auto decode = [&](uint32_t pc) {
    const uint8_t* p = image + (pc - base);
    return thumb ? armv4t::decode_thumb(uint32_t(p[0] | p[1] << 8), pc)
                 : armv4t::decode_arm(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24), pc);
  };
  std::vector<GuestLoop> loops;
  for (const auto& [start, end] : ranges) {
    for (uint32_t pc = start; pc + step <= end; pc += step) {
      if (pc < base || uint64_t(pc - base) + step > size) break;
      const armv4t::DecodedInstruction d = decode(pc);
      if (!d.is_branch || d.is_call || d.is_indirect || d.link || d.target > pc || d.target < start) continue;
      GuestLoop loop{d.target, pc, false};
      for (uint32_t at = d.target; at < pc && !loop.calls; at += step) loop.calls = decode(at).is_call != 0;
      loops.push_back(loop);
    }
  }
  return loops;
}

bool object_does_not_pay(int backend, const std::string& source, const std::vector<GuestLoop>& loops) {
  if (backend != kBackendTcc || loops.empty()) return false;
  // The runtime's idle-loop test, which the emitter calls at the back-edge
  // of a loop that may wait, naming the loop's head.
  if (source.find("runtime_idle_backedge(") == std::string::npos) return true;
  // Code run from RAM names its addresses from its base: there any idle
  // loop keeps it.
  if (source.find("runtime_idle_backedge((_ram_base") != std::string::npos) return false;
  for (const GuestLoop& loop : loops) {
    if (!loop.calls) continue;
    char call[48];
    std::snprintf(call, sizeof call, "runtime_idle_backedge(0x%08Xu)", loop.head);
    if (source.find(call) == std::string::npos) return true;
  }
  return false;
}

namespace {

armv4t::DecodedInstruction decode_at(const uint8_t* image, uint32_t base, uint32_t pc, bool thumb) {
  const uint8_t* p = image + (pc - base);
  return thumb ? armv4t::decode_thumb(uint32_t(p[0] | p[1] << 8), pc)
               : armv4t::decode_arm(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24), pc);
}

// A loop that walks memory and leaves at a compare: a start-up's copy or
// fill (a program's data copied into RAM, its zeroed data cleared): a few
// instructions without a call or another branch, ending at a conditional
// branch back, with a store that moves its own address on. Its passes are
// bounded by the memory it walks and it runs once a session, where a
// compile costs hundreds of milliseconds of compiler time for nothing.
bool walks_memory_once(const uint8_t* image, uint32_t base, const GuestLoop& loop, bool thumb) {
  constexpr uint32_t kLongestBody = 6;  // instructions, the branch back among them
  const uint32_t step = thumb ? 2u : 4u;
  if (loop.calls || loop.back_edge < loop.head || (loop.back_edge - loop.head) / step + 1 > kLongestBody) return false;
  if (decode_at(image, base, loop.back_edge, thumb).cond == 0xE) return false;
  bool moving_store = false;
  for (uint32_t at = loop.head; at < loop.back_edge; at += step) {
    const armv4t::DecodedInstruction d = decode_at(image, base, at, thumb);
    if (d.is_branch || d.writes_pc || d.kind == armv4t::kind_value(armv4t::InstructionKind::Swi)) return false;
    const auto kind = armv4t::InstructionKind(d.kind);
    const bool store = kind == armv4t::InstructionKind::Str || kind == armv4t::InstructionKind::Strb ||
                       kind == armv4t::InstructionKind::Strh;
    if ((store && d.writeback) || (kind == armv4t::InstructionKind::Stm && d.list_writeback)) moving_store = true;
  }
  return moving_store;
}

}  // namespace

bool self_heal_may_pay_once(const HealRequest& request, const std::function<bool(uint32_t pc, bool thumb)>& built) {
  const bool thumb = request.thumb != 0;
  const uint8_t* image = request.snapshot.empty() ? request.image : request.snapshot.data();
  const uint64_t size = request.snapshot.empty() ? request.image_size : request.snapshot.size();
  const uint32_t step = thumb ? 2u : 4u;
  // The function's ranges, and whether they loop; false with `found` unset
  // when the finder finds no function there.
  const auto loops_at = [&](uint32_t pc, uint32_t* end, std::vector<uint32_t>* calls) {
    *end = 0;
    if (!image || pc < request.base || uint64_t(pc - request.base) + step > size) return false;
    OverlaySourceResult found = write_overlay_source(pc, thumb, image, size, request.base, false, nullptr, built);
    if (found.end <= pc || uint64_t(found.end - request.base) > size) return false;
    *end = found.end;
    if (calls) *calls = std::move(found.calls);
    GuestRanges ranges{{pc, found.end}};
    ranges.insert(ranges.end(), found.further_ranges.begin(), found.further_ranges.end());
    // A start-up's copy and fill loops run once, however the session goes.
    const std::vector<GuestLoop> loops = code_loops(image, size, request.base, ranges, thumb);
    return std::any_of(loops.begin(), loops.end(),
                       [&](const GuestLoop& loop) { return !walks_memory_once(image, request.base, loop, thumb); });
  };
  // Whether the stretch [start, end) goes on into code that already runs
  // natively: its last instruction falls through to end there, or one of
  // its direct branches jumps there.
  const auto runs_into_built = [&](uint32_t start, uint32_t end) {
    if (!built) return false;
    for (uint32_t at = start; at + step <= end; at += step) {
      const armv4t::DecodedInstruction d = decode_at(image, request.base, at, thumb);
      if (d.is_branch && !d.is_call && !d.is_indirect && !d.link && (d.target < start || d.target >= end) &&
          built(d.target & ~1u, thumb))
        return true;
    }
    const armv4t::DecodedInstruction last = decode_at(image, request.base, end - step, thumb);
    const bool leaves = last.cond == 0xE && !last.link && (last.writes_pc || (last.is_branch && !last.is_call));
    return !leaves && built(end, thumb);
  };
  uint32_t pc = request.pc & ~1u;
  // One jump onward is followed: a chain of them is straight code too.
  for (int hops = 0; hops < 2; ++hops) {
    uint32_t end = 0;
    std::vector<uint32_t> calls;
    const bool loops = loops_at(pc, &end, &calls);
    if (end == 0) return true;  // the finder cannot tell; the compile says why
    // Code that goes on into native code (a main's set-up, run once before
    // its loop, which an earlier compile built) hands the rest of the
    // session to that code: its own loops are start-up loops, its calls
    // set-up calls, and the interpreter hands over where it runs on.
    if (runs_into_built(pc, end)) return false;
    if (loops) return true;
    // Code that calls a function that loops (a main that sets up, then
    // calls its loop) leads there only through its own native code.
    constexpr size_t kCalleesLooked = 8;
    if (calls.size() > kCalleesLooked) calls.resize(kCalleesLooked);
    for (const uint32_t callee : calls) {
      uint32_t callee_end = 0;
      if (callee != pc && loops_at(callee, &callee_end, nullptr)) return true;
    }
    if (end - pc != step) return false;
    const armv4t::DecodedInstruction d = decode_at(image, request.base, pc, thumb);
    if (!d.is_branch || d.is_call || d.is_indirect || d.link || d.cond != 0xE || d.target == pc) return false;
    pc = d.target & ~1u;
  }
  return false;
}

uint32_t overlay_key_crc(const uint8_t* image, uint64_t size, uint32_t base,
                         const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
  std::vector<uint8_t> bytes = function_bytes(image, size, base, ranges);
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(kOverlayEmitterVersion >> (8 * i)));
  const std::string_view header = overlay_header_digest();
  bytes.insert(bytes.end(), header.begin(), header.end());
  const std::string_view flags = overlay_flags_fingerprint();
  bytes.insert(bytes.end(), flags.begin(), flags.end());
  return crc32_buffer(bytes.data(), bytes.size());
}

namespace {

// Starts the run that builds, beside the compile of `main`, the functions
// `found` around it that have no object yet (CompileSetup::ahead); what it
// builds, or nothing when it does not start.
std::vector<HealedFunction::Ahead> start_ahead(const HealRequest& request, const CompileSetup& setup,
                                               PlannedObject main,
                                               const std::vector<std::pair<uint32_t, bool>>& found) {
  const uint8_t* image = request.image;
  const uint64_t size = request.image_size;
  // Each built for the prefetch buffer as the game has it (with a copy of
  // its runs timed by it while it is on). Most games turn it on at their
  // start, often after their first misses: a member built for it off would
  // run its runs one by one for good, so the run starts only where the
  // buffer stayed as it was planned for; otherwise each member's own miss
  // builds it.
  const auto buffer_now = [&] {
    return request.buffered != 0 || (setup.buffer_on && setup.buffer_on->load(std::memory_order_relaxed));
  };
  const bool buffered = buffer_now();
  const uint32_t pc = main.pc;
  const bool thumb = main.thumb;
  const auto ending = [&] { return program_ending(setup); };
  std::vector<PlannedObject> members =
      batch_members(std::move(main), found, image, size, request.base, setup.cache_dir, setup.built, buffered, ending);
  members.erase(members.begin());
  if (members.empty() || buffer_now() != buffered) return {};
  for (PlannedObject& m : members)
    m.origin.slower = object_does_not_pay(setup.toolchain->backend, m.source.text,
                                          code_loops(image, size, request.base, m.origin.ranges, m.thumb));
  std::string why = "the program is ending";
  if (ending() || !start_batch(setup.cache_dir, members, setup, &why)) {
    if (platform::switches().selfheal_verbose)
      platform::self_heal_log.err("0x%08X (%s): the functions it reaches are not built beside it: %s\n", pc,
                                  thumb ? "thumb" : "arm", why.c_str());
    return {};
  }
  std::vector<HealedFunction::Ahead> ahead;
  for (const PlannedObject& m : members) ahead.push_back({m.pc, uint8_t(m.thumb ? 1 : 0), m.crc});
  return ahead;
}

}  // namespace

bool self_heal_compile(const HealRequest& request, const CompileSetup& setup, HealedFunction& out, std::string* error) {
  const bool thumb = request.thumb != 0;
  const uint8_t* image = request.snapshot.empty() ? request.image : request.snapshot.data();
  const uint64_t size = request.snapshot.empty() ? request.image_size : request.snapshot.size();
  const uint32_t pc = request.pc & ~1u;
  if (!image || size == 0) {
    set(error, "no code image for the overlay function");
    return false;
  }
  if (pc < request.base || uint64_t(pc - request.base) >= size) {
    set(error, "overlay PC is outside the supplied code image");
    return false;
  }
  // The text only when there is something to compile.
  OverlaySourceResult source =
      write_overlay_source(pc, thumb, image, size, request.base, false, nullptr, setup.built, request.buffered != 0);
  if (source.end <= pc) {
    set(error, "function finder found no entry at the miss PC");
    return false;
  }
  if (uint64_t(source.end - request.base) > size) {
    set(error, "overlay function extends past the supplied code image");
    return false;
  }
  std::vector<std::pair<uint32_t, uint32_t>> ranges{{pc, source.end}};
  ranges.insert(ranges.end(), source.further_ranges.begin(), source.further_ranges.end());
  const uint32_t crc = overlay_key_crc(image, size, request.base, ranges);
  const std::vector<uint8_t> bytes = function_bytes(image, size, request.base, ranges);
  const ObjectOrigin origin{sha1_digest(bytes.data(), bytes.size()), kOverlayEmitterVersion, overlay_header_digest(),
                            ranges};
  const std::string stem = object_stem(pc, crc, thumb);
  const std::string dir = setup.cache_dir;
  const std::string object = (fs::path(dir) / (stem + ".so")).string();

  // A cached object is checked against what it would be built from now
  // before anything of it is mapped; one that is refused, or that the loader
  // refuses, is removed and built again, so that it never blocks its
  // function in a later run.
  void* module = nullptr;
  OverlayFunction native = nullptr;
  bool built = false;
  bool record_buffered = false;
  // The answer for a function whose compile runs on without this call:
  // another session's, or one this call started and left running.
  const auto compiling_elsewhere = [&](bool started_here) {
    out = HealedFunction{};
    out.pc = pc;
    out.thumb = thumb ? 1 : 0;
    out.crc = crc;
    out.compiling_elsewhere = true;
    out.started_here = started_here;
  };
  for (;;) {
    if (!path_exists(object)) {
      if (!setup.toolchain) {
        set(error, "no cached DLL (load-only)");
        return false;
      }
      // Another session's compile of it, still running, is not waited for
      // here when the caller has other work (see CompileSetup); one that
      // finished is sealed into place by the look.
      if (!setup.wait_for_earlier) {
        bool running = false;
        for (const CompileFiles& earlier : compiles_of(dir, stem))
          running |= settle_compile(earlier) == CompileState::Running;
        if (running) {
          compiling_elsewhere(false);
          set(error, "an earlier session still compiles it");
          return false;
        }
        if (path_exists(object)) continue;
      }
      // The text only now that there is something to compile.
      std::vector<std::pair<uint32_t, bool>> found;
      if (source.text.empty())
        source = write_overlay_source(pc, thumb, image, size, request.base, true, &found, setup.built,
                                      request.buffered != 0);
      if (source.text.empty()) {
        set(error, "the emitter cannot carry the function at the miss PC");
        return false;
      }
      if (program_ending(setup)) {
        // The end came while the source was emitted: nothing is written.
        set(error, "the program is ending");
        return false;
      }
      ObjectOrigin built_origin = origin;
      built_origin.buffered = request.buffered != 0;
      built_origin.slower = object_does_not_pay(setup.toolchain->backend, source.text,
                                                code_loops(image, size, request.base, ranges, thumb));
      bool batched = false;
      if (setup.batch && setup.toolchain->backend != kBackendTcc && request.snapshot.empty() && !found.empty()) {
        PlannedObject main{pc, thumb, stem, crc, built_origin, source};
        const std::vector<PlannedObject> members =
            batch_members(std::move(main), found, image, size, request.base, dir, setup.built, request.buffered != 0);
        // A batch that fails leaves its function to a compile of its own.
        batched = members.size() > 1 && build_batch(dir, members, setup, nullptr) && path_exists(object);
        if (batched && setup.built_beside)
          for (size_t i = 1; i < members.size(); ++i)
            if (path_exists((fs::path(dir) / (members[i].stem + ".so")).string()))
              setup.built_beside(members[i].pc, members[i].thumb, members[i].crc);
      }
      bool left = false;
      if (!batched && !build_object(dir, stem, source.text, built_origin, setup, left, error)) {
        if (!left) return false;
        compiling_elsewhere(true);
        // The functions it reaches, built beside its compile in one run of
        // their own: their misses, each a session's compile and usually a
        // session later, find them built.
        if (setup.ahead && setup.toolchain->backend != kBackendTcc && request.snapshot.empty() && !found.empty())
          out.ahead = start_ahead(request, setup, PlannedObject{pc, thumb, stem, crc, built_origin, source}, found);
        return false;
      }
      built = true;
    }
    std::string why;
    ObjectRecord record;
    if (!read_object_record(object, record, &why) || !record_matches(record, origin, &why)) {
      std::error_code ec;
      fs::remove(object, ec);
      set(error, "cached object " + object + " refused: " + why + "; removed");
      if (built || !setup.toolchain) return false;
      continue;
    }
    // Built while the game had the prefetch buffer off, and asked for with
    // it on: built again with the copy of its runs the buffer times (the
    // object without it runs them one by one), in its place.
    if (request.buffered != 0 && !record.buffered && !built && setup.toolchain && request.snapshot.empty()) {
      std::error_code ec;
      fs::remove(object, ec);
      continue;
    }
    if (record.slower && setup.decline_slower) {
      out = HealedFunction{};
      out.pc = pc;
      out.thumb = thumb ? 1 : 0;
      out.crc = crc;
      out.end = source.end;
      out.slower = true;
      set(error, kDoesNotPayReason);
      return false;
    }
    if (self_heal_load_overlay(object, pc, setup.table, &module, &native, error)) {
      record_buffered = record.buffered;
      break;
    }
    std::error_code ec;
    fs::remove(object, ec);
    if (built || !setup.toolchain) return false;
  }
  out.pc = pc;
  out.thumb = thumb ? 1 : 0;
  out.crc = crc;
  out.end = source.end;
  out.buffered = record_buffered;
  out.module = module;
  out.native = native;
  out.ranges = std::move(ranges);
  return true;
}

bool self_heal_compile_running(const std::string& cache_dir, const HealedFunction& function) {
  const std::string stem = object_stem(function.pc, function.crc, function.thumb != 0);
  bool running = false;
  for (const CompileFiles& earlier : compiles_of(cache_dir, stem))
    running |= settle_compile(earlier) == CompileState::Running;
  return running;
}

std::string self_heal_compile_failure(const std::string& cache_dir, const HealedFunction& function) {
  const std::string stem = object_stem(function.pc, function.crc, function.thumb != 0);
  const std::string base = (fs::path(cache_dir) / stem).string();
  std::string why = "its compile ended without an object \xE2\x80\x94 see " + base + ".log";
  if (const std::string reason = first_compiler_error(base + ".log"); !reason.empty()) why += ": " + reason;
  return why;
}

int self_heal_remove_stale_temporaries(const std::string& cache_dir, std::vector<RunningCompile>* running) {
  std::error_code ec;
  int removed = 0;
  std::vector<std::pair<std::string, std::string>> unlocked;  // {name, prefix}
  std::vector<CompileFiles> locked;
  for_each_regular_file(cache_dir, [&](const char* text, size_t length) {
    // "<stem>.<pid>.<counter><suffix>": a name with fewer dots (a cached
    // object, source or log) is none.
    int dots = 0;
    for (size_t i = 0; i < length && dots < 3; ++i) dots += text[i] == '.';
    if (dots < 3) return;
    const std::string name(text, length);
    std::string prefix;
    const pid_t owner = temporary_owner(name, &prefix);
    if (owner <= 0) return;
    if (name.ends_with(".lock")) {
      locked.push_back({cache_dir, prefix.substr(0, prefix.find('.')), (fs::path(cache_dir) / prefix).string()});
      return;
    }
    if (owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH) unlocked.emplace_back(name, prefix);
  });
  // A compile with a lock is its lock's to judge: one still running (left by
  // an ended session, or another session's) is kept, one finished is sealed
  // into place, one that died is removed.
  for (const CompileFiles& files : locked) {
    const CompileState state = settle_compile(files);
    removed += state == CompileState::Gone;
    // The stem "%08X_%08X_%c" names the function.
    uint32_t pc = 0, crc = 0;
    bool thumb = false;
    if (state == CompileState::Running && running && files.stem.size() == 19 &&
        object_stem_parts(files.stem.data(), files.stem.size(), pc, crc, thumb))
      running->push_back({heal_key(pc, thumb), crc});
  }
  // Without one, a running owner (this process, or another session on the
  // same cache) may still be writing its files.
  for (const auto& [name, prefix] : unlocked)
    if (!path_exists((fs::path(cache_dir) / (prefix + ".lock")).string()) && fs::remove(fs::path(cache_dir) / name, ec))
      ++removed;
  return removed;
}

namespace {

// The object `name` ("%08X_%08X_%c.so") of `dir` checked for the function
// at the request's pc without finding it again: its record names the ranges
// it was built from, and those bytes of the code image now must give the
// name's key CRC and the recorded digest. An object whose record is broken
// or does not match is removed, so that the next miss builds it again; one
// whose CRC is another's (older bytes, another emitter) is left alone.
bool check_recorded(const std::string& dir, const std::string& name, const HealRequest& request, bool decline_slower,
                    HealedFunction& out) {
  const std::string object = (fs::path(dir) / name).string();
  uint32_t named_pc = 0, crc = 0;
  bool thumb = false;
  if (!object_stem_parts(name.data(), name.size(), named_pc, crc, thumb)) return false;
  std::error_code ec;
  ObjectRecord record;
  std::string why;
  if (!read_object_trailer(object, record, &why) || !overlay_file_trusted(object, &why)) {
    fs::remove(object, ec);
    return false;
  }
  const uint32_t pc = request.pc & ~1u;
  if (record.ranges.empty() || record.ranges[0].first != pc || record.ranges[0].second <= pc ||
      uint64_t(record.ranges[0].second - request.base) > request.image_size)
    return false;
  if (overlay_key_crc(request.image, request.image_size, request.base, record.ranges) != crc) return false;
  if (record.emitter != kOverlayEmitterVersion || record.header != overlay_header_digest()) {
    fs::remove(object, ec);
    return false;
  }
  if (record.slower && decline_slower) {
    out.slower = true;
    return false;
  }
  out.pc = pc;
  out.thumb = request.thumb;
  out.crc = crc;
  out.buffered = record.buffered;
  out.end = record.ranges[0].second;
  out.ranges = std::move(record.ranges);
  out.deferred = object;
  out.image = request.image;
  out.image_size = request.image_size;
  out.base = request.base;
  return true;
}

}  // namespace

namespace {

// What the function's object must have been built from, by its bytes in the
// code image now.
ObjectOrigin origin_of(const HealedFunction& function) {
  const std::vector<uint8_t> bytes =
      function_bytes(function.image, function.image_size, function.base, function.ranges);
  return {sha1_digest(bytes.data(), bytes.size()), kOverlayEmitterVersion, overlay_header_digest(), {}};
}

}  // namespace

bool self_heal_load_deferred(HealedFunction& function, const GbaOverlayCallbacks* table, std::string* error) {
  const std::string object = function.deferred;
  ObjectRecord record;
  std::string why;
  if (!read_object_record(object, record, &why)) {
    why = "refused: " + why;
  } else if (record.ranges != function.ranges) {
    why = "refused: its record changed since the start";
  } else if (!record_matches(record, origin_of(function), &why)) {
    why = "refused: " + why;
  } else if (self_heal_load_overlay(object, function.pc, table, &function.module, &function.native, &why)) {
    function.deferred.clear();
    return true;
  }
  std::error_code ec;
  fs::remove(object, ec);
  set(error, "cached object " + object + " " + why + "; removed");
  function.native = nullptr;
  function.module = nullptr;
  return false;
}

std::vector<CachedObject> self_heal_list_cached(const std::vector<std::string>& folders) {
  std::vector<CachedObject> all;
  for (uint32_t folder = 0; folder < folders.size(); ++folder) {
    // The functions with objects, "%08X_%08X_%c.so"; sorted, so that the
    // order does not hang on the folder's.
    const size_t before = all.size();
    for_each_regular_file(folders[folder], [&](const char* name, size_t length) {
      uint32_t pc = 0, crc = 0;
      bool thumb = false;
      if (length != 22 || std::memcmp(name + 19, ".so", 3) != 0 || !object_stem_parts(name, length, pc, crc, thumb))
        return;
      all.push_back({heal_key(pc, thumb), crc, folder});
    });
    const auto by_name = [](const CachedObject& a, const CachedObject& b) {
      return a.key != b.key ? a.key < b.key : a.crc < b.crc;
    };
    std::sort(all.begin() + long(before), all.end(), by_name);
    // A function listed in an earlier folder keeps to that folder.
    if (before != 0) {
      const auto earlier = [&](const CachedObject& o) {
        return std::binary_search(all.begin(), all.begin() + long(before), CachedObject{o.key, 0, 0},
                                  [](const CachedObject& a, const CachedObject& b) { return a.key < b.key; });
      };
      all.erase(std::remove_if(all.begin() + long(before), all.end(), earlier), all.end());
      std::inplace_merge(all.begin(), all.begin() + long(before), all.end(), by_name);
    }
  }
  return all;
}

CachedCheck self_heal_check_cached(const std::vector<std::string>& folders, const CachedObject* first,
                                   const CachedObject* last, const HealRequest& request, bool decline_slower,
                                   HealedFunction& out) {
  // Of two that match (one built before the game turned the prefetch buffer
  // on, one after), the one with the buffer's copy of its runs: games run
  // with the buffer on once their start is over.
  bool found = false;
  for (const CachedObject* o = first; o != last; ++o) {
    const std::string name = object_stem(uint32_t(o->key >> 1) & ~1u, o->crc, (o->key & 1) != 0) + ".so";
    HealedFunction healed;
    if (check_recorded(folders[o->folder], name, request, decline_slower, healed)) {
      if (!found || healed.buffered) out = std::move(healed);
      found = true;
      if (out.buffered) break;
      continue;
    }
    if (healed.slower && !found) return CachedCheck::Slower;
  }
  return found ? CachedCheck::Found : CachedCheck::None;
}

int self_heal_warm_load(const std::string& cache_dir, std::unordered_set<uint64_t>& tried,
                        const ImageFinder& find_image, const EntryInstaller& install, bool decline_slower,
                        const SlowerNote& slower) {
  const std::vector<std::string> folders{cache_dir};
  const std::vector<CachedObject> listed = self_heal_list_cached(folders);
  int count = 0;
  for (size_t i = 0; i < listed.size();) {
    size_t end = i;
    while (end < listed.size() && listed[end].key == listed[i].key) ++end;
    const uint64_t key = listed[i].key;
    const CachedObject* first = listed.data() + i;
    const CachedObject* last = listed.data() + end;
    i = end;
    if (!tried.insert(key).second) continue;
    HealRequest request;
    request.pc = uint32_t(key >> 1) & ~1u;
    request.thumb = uint8_t(key & 1u);
    if (!find_image(request.pc, request) || request.image == nullptr) continue;
    HealedFunction healed;
    const CachedCheck check = self_heal_check_cached(folders, first, last, request, decline_slower, healed);
    if (check == CachedCheck::Slower && slower) slower(key);
    if (check != CachedCheck::Found) continue;
    install(key, std::move(healed));
    ++count;
  }
  return count;
}

}  // namespace selfheal
