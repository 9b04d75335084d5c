#include "overlay_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "machine/wait_states.h"
#include "runtime/banked_registers.h"
#include "runtime/cpu_state.h"
#include "runtime/exceptions.h"
#include "runtime/memory_interface.h"
#include "runtime/time_base.h"
#include "selfheal/buffer_chain.h"

#define OVERLAY_RUNTIME_ARM_HOST
#include "runtime/include/overlay_runtime_arm.h"

extern char** environ;

namespace codegen_test {

using testsupport::FakeBusTiming;

namespace {

FakeBus* g_memory = nullptr;
HostLog* g_log = nullptr;
uint32_t g_trace_enabled = 0;
OverlayEntryHook g_hook = nullptr;
GbaOverlayCallbacks g_table{};
uint32_t g_memory_generation = 1;

// The bytes the table's memory map serves in place at `address` for an
// access of `width`, or null. The bus sees the same memory the overlay's
// plain accesses do, as the runtime's bus does: a store made in place is
// what a later load through the bus reads, and the other way round.
uint8_t* in_place(const OverlayMemoryArea* areas, uint32_t address, uint32_t width) {
  if (!areas || (address >> 28) != 0u) return nullptr;
  const OverlayMemoryArea& a = areas[(address >> 24) & 15u];
  const uint32_t offset = address & a.mask;
  return a.base && offset - a.low < a.span && offset + width <= a.low + a.span ? a.base + offset : nullptr;
}

template <int W>
uint32_t bus_read(uint32_t a) {
  selfheal::break_buffer_chain();
  if (const uint8_t* p = in_place(g_table.memory ? g_table.memory->read : nullptr, a, W)) {
    uint32_t v = 0;
    std::memcpy(&v, p, W);
    return v;
  }
  return W == 4 ? g_memory->read_u32(a) : W == 2 ? g_memory->read_u16(a) : g_memory->read_u8(a);
}

// A store goes to the test memory, which logs it, and to the bytes served in
// place where the map has them.
template <int W>
void bus_write(uint32_t a, uint32_t v) {
  selfheal::break_buffer_chain();
  const OverlayMemoryMap* m = g_table.memory;
  if (uint8_t* p = in_place(m ? (W == 1 ? m->write8 : m->write) : nullptr, a, W)) std::memcpy(p, &v, W);
  if (W == 4)
    g_memory->write_u32(a, v);
  else if (W == 2)
    g_memory->write_u16(a, uint16_t(v));
  else
    g_memory->write_u8(a, uint8_t(v));
}

void fill_table() {
  GbaOverlayCallbacks& t = g_table;
  t.abi_version = OVERLAY_ABI_VERSION;
  t.cpu = &g_cpu;
  t.insn_trace = &g_runtime_insn_trace;
  t.bus_read_u32 = [](uint32_t a) -> uint32_t { return bus_read<4>(a); };
  t.bus_read_u16 = [](uint32_t a) -> uint32_t { return bus_read<2>(a); };
  t.bus_read_u8 = [](uint32_t a) -> uint32_t { return bus_read<1>(a); };
  t.bus_write_u32 = [](uint32_t a, uint32_t v) { bus_write<4>(a, v); };
  t.bus_write_u16 = [](uint32_t a, uint32_t v) { bus_write<2>(a, v); };
  t.bus_write_u8 = [](uint32_t a, uint32_t v) { bus_write<1>(a, v); };
  t.arm_cond_passes = [](uint32_t c) -> int { return int(arm_cond_passes(c)); };
  t.arm_set_nz = [](uint32_t r) -> uint32_t { return arm_set_nz(r); };
  t.arm_set_nzc_logic = [](uint32_t r, int c) -> uint32_t { return arm_set_nzc_logic(r, uint32_t(c)); };
  t.arm_set_nzcv_add = [](uint32_t a, uint32_t b, uint32_t r) -> uint32_t { return arm_set_nzcv_add(a, b, r); };
  t.arm_set_nzcv_adc = [](uint32_t a, uint32_t b, uint32_t c, uint32_t r) -> uint32_t {
    return arm_set_nzcv_adc(a, b, c, r);
  };
  t.arm_set_nzcv_sub = [](uint32_t a, uint32_t b, uint32_t r) -> uint32_t { return arm_set_nzcv_sub(a, b, r); };
  t.arm_set_nzcv_sbc = [](uint32_t a, uint32_t b, uint32_t c, uint32_t r) -> uint32_t {
    return arm_set_nzcv_sbc(a, b, c, r);
  };
  t.runtime_dispatch = [](uint32_t target) -> uint64_t {
    g_log->dispatches.push_back(target);
    return 0;
  };
  t.runtime_dispatch_exchange = t.runtime_dispatch;
  t.runtime_call_push_return = [](uint32_t r) { g_log->pushed_returns.push_back(r); };
  t.runtime_call_should_return = [](uint32_t) -> int { return 0; };
  t.runtime_call_cancel_return = [](uint32_t r) { g_log->cancelled_returns.push_back(r); };
  t.runtime_tick = [](uint32_t c) {
    selfheal::break_buffer_chain();
    g_log->cycles += c;
    g_runtime_cycles += c;  // as the program's tick, which moves the clock
    if (g_log->on_tick) g_log->on_tick();
  };
  // Each instruction of a case runs once: code that comes round to one
  // again (a branch to itself) stops at its poll.
  t.runtime_should_yield = []() -> uint32_t {
    for (uint32_t pc : g_log->polled)
      if (pc == g_cpu.R[15]) return 1;
    g_log->polled.push_back(g_cpu.R[15]);
    return 0;
  };
  t.runtime_mem_cycles = [](uint32_t a, uint32_t w, int s) -> uint32_t {
    return uint32_t(g_runtime_waits.access_cycles(a, int(w), s != 0));
  };
  t.runtime_mul_cycles = [](uint32_t m, int s, uint32_t base) -> uint32_t {
    return runtime_mul_cycles(m, uint32_t(s), base);
  };
  t.runtime_swi = [](uint32_t comment) -> uint64_t {
    g_log->swis.push_back(comment);
    return 0;
  };
  t.runtime_mrs_cpsr = []() -> uint32_t { return runtime_mrs_cpsr(); };
  t.runtime_mrs_spsr = []() -> uint32_t { return runtime_mrs_spsr(); };
  t.runtime_msr_cpsr = [](uint32_t v, uint32_t f) { runtime_msr_cpsr(v, f); };
  t.runtime_msr_spsr = [](uint32_t v, uint32_t f) { runtime_msr_spsr(v, f); };
  t.runtime_read_user_reg = [](uint32_t r) -> uint32_t { return runtime_read_user_reg(r); };
  t.runtime_write_user_reg = [](uint32_t r, uint32_t v) { runtime_write_user_reg(r, v); };
  // The status restore and the pc, without the runtime's interrupt and SWI
  // bookkeeping, which these one-instruction runs do not set up.
  t.runtime_exception_return = [](uint32_t pc) {
    if (!runtime_is_user_or_system(g_cpu.cpsr))
      runtime_switch_bank(g_cpu.cpsr, g_cpu.spsr_bank[runtime_bank_index(g_cpu.cpsr)]);
    g_cpu.R[15] = pc;
  };
  t.runtime_restore_cpsr_from_spsr = []() -> uint32_t {
    runtime_restore_cpsr_from_spsr();
    return g_cpu.cpsr;
  };
  t.runtime_insn_fp = [] {};
  t.runtime_trace_event = [](int, uint32_t, uint32_t, uint32_t, uint32_t) {};
  t.runtime_unimplemented_op = [](const char* what, uint32_t) { g_log->unimplemented.emplace_back(what); };
  t.entry_hook = &g_hook;
  t.runtime_idle_backedge = [](uint32_t pc) { g_log->idle_backedges.push_back(pc); };
  t.gba_mod_function_entry = [](uint32_t, int, RuntimeCpuState*) -> int { return 0; };
  t.trace_enabled = &g_trace_enabled;
  t.waits = reinterpret_cast<OverlayWaitStateTable*>(&g_runtime_waits);
  t.resume_pc = &g_runtime_resume_pc;
  t.native_ram_base = &g_runtime_native_ram_base;
  // Every poll and every tick goes through the table, which logs them.
  static uint32_t poll_armed = 1, tick_direct = 0;
  static int64_t next_event = 0;
  // The clock is the runtime's, as in the program: emitted code times the
  // buffer's common fetches by it, the runtime the rest.
  static uint64_t pending = 0;
  t.poll_armed = &poll_armed;
  t.tick_direct = &tick_direct;
  t.next_event = &next_event;
  t.clock = &g_runtime_cycles;
  t.pending_cycles = &pending;
  // No plain memory: every access reaches the recording bus functions.
  static const OverlayMemoryArea none[16] = {};
  static uint64_t activity = 0;
  static const OverlayMemoryMap memory = {none, none, none, &activity, {}};
  t.memory = &memory;
  t.runtime_tail_dispatch = [](uint32_t target, int) { g_log->dispatches.push_back(target); };
  t.memory_generation = &g_memory_generation;
  // Every push and pop of the call stack goes through the table, which logs
  // them: the stack stays full, all of it below the floor.
  static OverlayCallStack calls{{}, 1024u, 1024u, 1024u};
  t.call_stack = &calls;
  static const uint32_t mods_installed = 1;
  t.mod_entry_installed = &mods_installed;
  // No link ever holds: every call reaches the recording dispatch.
  static OverlayLinks links{OVERLAY_LINKS_OFF, 0, 0, 0, nullptr, nullptr};
  t.links = &links;
  t.runtime_call_link = [](uint32_t target, OverlayLink*) { g_log->dispatches.push_back(target); };
  t.runtime_call_pending = [] {};
  t.runtime_tail_link = [](uint32_t target, OverlayLink*) { g_log->dispatches.push_back(target); };
  // The buffer's, the chain broken as the program's table breaks it (and by
  // every entry from outside: host_enter).
  selfheal::fill_buffer_entries(t);
  t.runtime_tick_internal = [](uint32_t c, uint32_t, uint32_t) { g_table.runtime_tick(c); };
}

static_assert(sizeof(GbaOverlayCallbacks) == 608, "the table is 76 fields");
static_assert(sizeof(OverlayWaitStateTable) == sizeof(gba::WaitStateTable), "wait tables agree");

}  // namespace

void memory_map_changed() { ++g_memory_generation; }

FakeBus::Options shared_memory_options() {
  FakeBusTiming timing;
  timing.access = [](uint32_t address, int width, bool sequential) {
    return g_runtime_waits.access_cycles(address, width, sequential);
  };
  timing.wait = [](uint32_t address, bool halfword, bool sequential) {
    return address > 0x0FFFFFFFu ? 0 : g_runtime_waits.wait_cycles(address, halfword, sequential);
  };
  timing.buffer = &g_runtime_waits;
  timing.clock = &g_runtime_cycles;
  return {.fill = FakeBus::Fill::AddressHash, .log_writes = true, .timing = timing};
}

void set_test_waits(uint32_t seed) {
  gba::WaitStateTable& w = g_runtime_waits;
  w = gba::WaitStateTable{};
  for (uint32_t r : {2u, 8u, 9u, 10u, 11u, 12u, 13u, 14u}) {
    w.n16[r] = uint8_t(FakeBus::address_hash(seed + r) % 5);
    w.s16[r] = uint8_t(FakeBus::address_hash(seed + r + 100) % 3);
    w.n32[r] = uint8_t(w.n16[r] + w.s16[r] + 1);
    w.s32[r] = uint8_t(2 * w.s16[r] + 1);
  }
  w.n32[5] = w.s32[5] = w.n32[6] = w.s32[6] = 1;
  // The buffer on in half of the states: cartridge code is timed by it then.
  w.prefetch_enabled = FakeBus::address_hash(seed + 200) & 1;
  host_enter();
}

void host_enter() { selfheal::break_buffer_chain(); }

const void* host_callbacks(FakeBus& memory, HostLog& log) {
  g_memory = &memory;
  g_log = &log;
  log = HostLog{};
  if (g_table.abi_version == 0) fill_table();
  host_enter();
  return &g_table;
}

OverlayLibrary::~OverlayLibrary() {
  if (handle_) dlclose(handle_);
}

namespace {

int run(const std::vector<std::string>& args, const std::string& log_path) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool OverlayLibrary::build(const std::string& compiler, const std::string& dir, const std::string& source,
                           std::string& error) {
  const bool tcc = compiler == "tcc";
  const std::string stem = dir + "/overlay-" + compiler;
  const std::string src = stem + (tcc ? ".c" : ".cpp");
  const std::string lib = stem + ".so";
  const std::string log = stem + ".log";
  {
    std::ofstream out(src, std::ios::binary | std::ios::trunc);
    out << source;
    if (!out) {
      error = "cannot write " + src;
      return false;
    }
  }
  std::vector<std::string> args;
  if (tcc)
    args = {"tcc", "-shared", "-fPIC", "-I", overlay_header_dir(), "-o", lib, src};
  else
    args = {"g++", "-std=c++17", "-shared", "-fPIC", "-O1", "-w", "-I", overlay_header_dir(), "-o", lib, src};
  if (run(args, log) != 0) {
    std::ifstream in(log);
    error = compiler + " failed on " + src + ": " + std::string(std::istreambuf_iterator<char>(in), {});
    return false;
  }
  handle_ = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error = std::string("dlopen ") + lib + ": " + dlerror();
    return false;
  }
  return true;
}

bool OverlayLibrary::init(const void* table) {
  using Abi = uint32_t (*)();
  using Init = void (*)(const void*);
  auto abi = reinterpret_cast<Abi>(dlsym(handle_, "overlay_abi"));
  auto init = reinterpret_cast<Init>(dlsym(handle_, "overlay_init"));
  if (!abi || !init || abi() != OVERLAY_ABI_VERSION) return false;
  init(table);
  return true;
}

OverlayLibrary::Function OverlayLibrary::function(const std::string& name) const {
  return reinterpret_cast<Function>(dlsym(handle_, name.c_str()));
}

std::string overlay_source_head() {
  return "#include \"overlay_runtime_arm.h\"\n"
         "const GbaOverlayCallbacks* g_ovl = 0;\n"
         "OVL_EXPORT uint32_t overlay_abi(void) { return OVERLAY_ABI_VERSION; }\n"
         "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n";
}

std::string overlay_header_dir() { return std::string(VELMORANT_SOURCE_DIR) + "/runtime/include"; }

bool compiler_available(const std::string& program) { return run({program, "-v"}, "/dev/null") >= 0; }

}  // namespace codegen_test
