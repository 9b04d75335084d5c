#include "selfheal/batch_build.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/hash.h"
#include "selfheal/cache_files.h"

namespace selfheal {

namespace fs = std::filesystem;

namespace {

void set(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// The function at pc planned as one object, its text emitted; false when
// the finder finds none there or the emitter cannot carry it.
bool plan_object(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size, uint32_t base, const BuiltCode& built,
                 bool buffered, PlannedObject& out) {
  OverlaySourceResult source = write_overlay_source(pc, thumb, image, size, base, true, nullptr, built, buffered);
  if (source.text.empty() || source.end <= pc || uint64_t(source.end - base) > size) return false;
  GuestRanges ranges{{pc, source.end}};
  ranges.insert(ranges.end(), source.further_ranges.begin(), source.further_ranges.end());
  const std::vector<uint8_t> bytes = function_bytes(image, size, base, ranges);
  out.pc = pc;
  out.thumb = thumb;
  out.crc = overlay_key_crc(image, size, base, ranges);
  out.stem = object_stem(pc, out.crc, thumb);
  out.origin = {sha1_digest(bytes.data(), bytes.size()), kOverlayEmitterVersion, overlay_header_digest(), ranges};
  out.origin.buffered = buffered;
  out.source = std::move(source);
  return true;
}

// A source's text after its exports: its helpers and its function.
std::string source_body(const std::string& text) {
  const size_t at = text.find("OVL_EXPORT void overlay_init");
  const size_t line = at == std::string::npos ? std::string::npos : text.find('\n', at);
  return line == std::string::npos ? std::string() : text.substr(line + 1);
}

std::string shell_quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

namespace {

// One batched compiler run's files and commands: the unit holding every
// member's body (each in a namespace of its own), each member's temporaries
// ("<stem><tag>") and export map, and the shell text that links each
// member's object from the unit's.
struct BatchRun {
  std::string unit;
  std::vector<std::string> prefixes;
  std::string links;
  std::vector<std::string> compile;

  void clean() const {
    std::error_code ec;
    for (const std::string& p : prefixes)
      for (const char* suffix : {".map", ".so.tmp", ".c"}) fs::remove(p + suffix, ec);
    for (const char* suffix : {".c", ".o", ".log", ".lock"}) fs::remove(unit + suffix, ec);
  }
};

// Writes the unit and the export maps and makes the commands: compiled once
// with a section per function, then one link per member that keeps only its
// function, the exports and what they reach. False, with the reason and
// nothing left, when a file cannot be written.
bool prepare_batch(const std::string& dir, const std::vector<PlannedObject>& members, const CompileSetup& setup,
                   BatchRun& run, std::string* error) {
  if (!overlay_header_ready(*setup.toolchain, error)) return false;
  std::error_code ec;
  fs::create_directories(dir, ec);
  run.unit = (fs::path(dir) / "batch").string() + unique_suffix();
  const std::string& first = members[0].source.text;
  std::string text = first.substr(0, first.size() - source_body(first).size());
  bool written = true;
  for (size_t i = 0; i < members.size(); ++i) {
    text += "namespace batch_member_" + std::to_string(i) + " {\n" + source_body(members[i].source.text) + "}\n";
    run.prefixes.push_back((fs::path(dir) / members[i].stem).string() + unique_suffix());
    char exports[96];
    std::snprintf(exports, sizeof exports, "{ global: func_%08X; overlay_abi; overlay_init; local: *; };\n",
                  members[i].pc);
    written &= write_new_file(run.prefixes[i] + ".map", exports);
    run.links += "\"$ld\" -shared --gc-sections --version-script " + shell_quoted(run.prefixes[i] + ".map") + " -o " +
                 shell_quoted(run.prefixes[i] + ".so.tmp") + " " + shell_quoted(run.unit + ".o") + " || exit 1; ";
  }
  if (!written || !write_new_file(run.unit + ".c", text)) {
    set(error, "cannot write " + run.unit + ".c: " + std::strerror(errno));
    run.clean();
    return false;
  }
  // The quick level (see CompileLevel): a batch holds many functions.
  run.compile = overlay_compile_args(*setup.toolchain, run.unit + ".o", run.unit + ".c", CompileLevel::Quick);
  const auto shared = std::find(run.compile.begin(), run.compile.end(), "-shared");
  if (shared != run.compile.end()) *shared = "-c";
  run.compile.insert(run.compile.begin() + 1, {"-ffunction-sections", "-fdata-sections"});
  return true;
}

// The run's shell text: the compiler (its argument vector the script's),
// then the links with the linker of the compiler's own installation.
std::string batch_script(const BatchRun& run) {
  return "\"$@\" || exit 1; ld=$(\"$1\" -print-prog-name=ld) || exit 1; " + run.links;
}

std::vector<std::string> batch_argv(const BatchRun& run, const std::string& script) {
  std::vector<std::string> argv{"/bin/sh", "-c", script, "sh"};
  argv.insert(argv.end(), run.compile.begin(), run.compile.end());
  return argv;
}

}  // namespace

// Builds every member's object in one compiler run (prepare_batch). Each
// object is sealed with its member's record and renamed into the member's
// name beside its own source. False, with the reason, when the run fails
// (no member's object is kept then).
bool build_batch(const std::string& dir, const std::vector<PlannedObject>& members, const CompileSetup& setup,
                 std::string* error) {
  BatchRun batch;
  if (!prepare_batch(dir, members, setup, batch, error)) return false;
  const std::string& unit = batch.unit;
  const std::vector<std::string>& prefixes = batch.prefixes;
  std::error_code ec;
  CompilerRun run;
  run.timeout_ms = setup.timeout_ms;
  run.cpu_seconds = setup.cpu_seconds;
  run.stop_at_ns = setup.stop_at_ns;
  std::string run_error;
  const int code = run_compiler(batch_argv(batch, batch_script(batch)), unit + ".log", run, &run_error);
  if (code != 0) {
    if (error) {
      *error = std::string(heal_backend_name(setup.toolchain->backend)) + " exit " + std::to_string(code) +
               " compiling " + std::to_string(members.size()) + " functions in " + unit + ".c";
      const std::string reason = first_compiler_error(unit + ".log");
      if (!reason.empty()) *error += ": " + reason;
      if (!run_error.empty()) *error += " (" + run_error + ")";
    }
    batch.clean();
    return false;
  }
  std::string log;
  {
    std::ifstream in(unit + ".log", std::ios::binary);
    log.assign(std::istreambuf_iterator<char>(in), {});
  }
  bool ok = true;
  for (size_t i = 0; i < members.size(); ++i) {
    const std::string built = prefixes[i] + ".so.tmp";
    const std::string base = (fs::path(dir) / members[i].stem).string();
    ::chmod(built.c_str(), 0700);  // the linker follows the umask; the cache stays private
    std::string why;
    if (!seal_object(built, members[i].origin, &why)) {
      if (i == 0) set(error, why);
      ok &= i != 0;
      continue;
    }
    // Its own source and the run's log beside it, as a compile of its own leaves them.
    if (write_new_file(prefixes[i] + ".c", members[i].source.text)) fs::rename(prefixes[i] + ".c", base + ".c", ec);
    if (write_new_file(prefixes[i] + ".log", log)) fs::rename(prefixes[i] + ".log", base + ".log", ec);
    if (::rename(built.c_str(), (base + ".so").c_str()) != 0 && !path_exists(base + ".so") && i == 0) {
      set(error, "rename " + built + " -> " + base + ".so failed: " + std::strerror(errno));
      ok = false;
    }
  }
  batch.clean();
  sync_folder(dir);
  return ok;
}

bool start_batch(const std::string& dir, const std::vector<PlannedObject>& members, const CompileSetup& setup,
                 std::string* error) {
  BatchRun batch;
  if (!prepare_batch(dir, members, setup, batch, error)) return false;
  const std::vector<std::string>& prefixes = batch.prefixes;
  std::error_code ec;
  const auto give_up = [&](const std::string& why, int lock) {
    set(error, why);
    if (lock >= 0) ::close(lock);
    for (const std::string& p : prefixes)
      for (const char* suffix : {".origin", ".lock"}) fs::remove(p + suffix, ec);
    batch.clean();
    return false;
  };
  // Each member's source and record, as a compile of its own writes them.
  for (size_t i = 0; i < members.size(); ++i) {
    const std::vector<uint8_t> record = origin_record(members[i].origin);
    if (!write_new_file(prefixes[i] + ".c", members[i].source.text) ||
        !write_new_file(prefixes[i] + ".origin", std::string(record.begin(), record.end())))
      return give_up("cannot write " + prefixes[i] + ".c: " + std::strerror(errno), -1);
  }
  // One lock for all: each member's lock is a name of the first's, taken
  // before the others exist, so that any member's look finds it held.
  const std::string first_lock = prefixes[0] + ".lock";
  const int lock = ::open(first_lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
    return give_up("cannot lock " + first_lock + ": " + std::strerror(errno), lock);
  for (size_t i = 1; i < members.size(); ++i)
    if (::link(first_lock.c_str(), (prefixes[i] + ".lock").c_str()) != 0)
      return give_up("cannot link " + prefixes[i] + ".lock: " + std::strerror(errno), lock);
  // The unit's files are the run's as well: a lock of their name keeps the
  // next start from taking them for an ended session's leftovers while the
  // run, left running past this session's end, still compiles and links
  // them.
  if (::link(first_lock.c_str(), (batch.unit + ".lock").c_str()) != 0)
    return give_up("cannot link " + batch.unit + ".lock: " + std::strerror(errno), lock);
  // Every object linked before any is finished; the unit's files go
  // whatever the run's end.
  std::string script = "( " + batch_script(batch) + "s=0; ";
  for (const std::string& p : prefixes)
    script += "mv -f -- " + shell_quoted(p + ".so.tmp") + " " + shell_quoted(p + ".so.done") + " || s=1; ";
  script += "exit $s ); s=$?; rm -f -- " + shell_quoted(batch.unit + ".o") + " " + shell_quoted(batch.unit + ".c") +
            " " + shell_quoted(batch.unit + ".lock") + "; exit $s";
  CompilerRun run;
  run.timeout_ms = setup.timeout_ms;
  run.cpu_seconds = setup.cpu_seconds;
  run.stop_at_ns = &kLeaveCompileAtOnce;
  run.leave = true;
  run.hold_fd = lock;
  std::string run_error;
  // The run's output in the first member's log, where its failure is read.
  const int code = run_compiler(batch_argv(batch, script), prefixes[0] + ".log", run, &run_error);
  ::close(lock);
  if (code == -3) return true;
  set(error, run_error.empty() ? "the batched compile ended at once (exit " + std::to_string(code) + ")" : run_error);
  return false;
}

std::vector<PlannedObject> batch_members(PlannedObject main, const std::vector<std::pair<uint32_t, bool>>& found,
                                         const uint8_t* image, uint64_t size, uint32_t base, const std::string& dir,
                                         const std::function<bool(uint32_t, bool)>& built, bool buffered,
                                         const std::function<bool()>& stopping) {
  std::vector<PlannedObject> planned;
  size_t text = main.source.text.size();
  planned.push_back(std::move(main));
  // A member's stretch ends where one planned before it, or one built, begins.
  const BuiltCode built_or_planned = [&](uint32_t at, bool in_thumb) {
    for (const PlannedObject& m : planned)
      if (m.thumb == in_thumb && at >= m.pc && at < m.source.end) return true;
    return built && built(at, in_thumb);
  };
  for (const auto& [pc, thumb] : found) {
    if (planned.size() >= 2 * kBatchMembers || text >= 2 * kBatchTextBytes || (stopping && stopping())) break;
    if (pc < base || uint64_t(pc - base) >= size || built_or_planned(pc, thumb)) continue;
    PlannedObject p;
    if (!plan_object(pc, thumb, image, size, base, built_or_planned, buffered, p)) continue;
    bool known = path_exists((fs::path(dir) / (p.stem + ".so")).string());
    for (const PlannedObject& m : planned) known |= m.stem == p.stem;
    if (known) continue;
    text += p.source.text.size();
    planned.push_back(std::move(p));
  }
  const auto inside_another = [&](const PlannedObject& p) {
    for (const PlannedObject& m : planned) {
      if (&m == &p) continue;
      if (p.pc > m.pc && p.pc < m.source.end) return true;
    }
    return false;
  };
  std::vector<PlannedObject> members;
  text = 0;
  for (PlannedObject& p : planned) {
    if (!members.empty() && (members.size() >= kBatchMembers || text >= kBatchTextBytes || inside_another(p))) continue;
    text += p.source.text.size();
    members.push_back(std::move(p));
  }
  return members;
}

}  // namespace selfheal
