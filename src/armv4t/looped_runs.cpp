#include "armv4t/looped_runs.h"

#include <algorithm>

#include "armv4t/disassembler.h"

namespace armv4t {

namespace {

constexpr uint32_t kCartridgeStart = 0x08000000u;
constexpr uint32_t kCartridgeLast = 0x0DFFFFFFu;

// The marker a run's entry stubs replace (see add_looped_run_entries).
std::string entries_marker(uint32_t start) {
  std::string marker;
  append_format(marker, "    /* entries of the run at %08X */\n", start);
  return marker;
}

// The run that holds `pc` past its first instruction, null for none.
const LoopedRun* run_inside(const std::vector<LoopedRun>& runs, uint32_t pc) {
  const auto it =
      std::upper_bound(runs.begin(), runs.end(), pc, [](uint32_t a, const LoopedRun& r) { return a < r.start; });
  if (it == runs.begin()) return nullptr;
  const LoopedRun& r = *(it - 1);
  return pc > r.start && pc < r.end ? &r : nullptr;
}

uint32_t hex_at(const std::string& text, size_t at, bool& ok) {
  uint32_t v = 0;
  ok = at + 8 <= text.size();
  for (size_t i = 0; ok && i < 8; ++i) {
    const char c = text[at + i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    ok = digit >= 0;
    v = v << 4 | uint32_t(digit < 0 ? 0 : digit);
  }
  return v;
}

}  // namespace

bool loops_in_place(const DecodedInstruction& d) {
  if (d.undefined || d.is_branch || d.writes_pc || d.cond == 15 || !is_data_processing(d.kind)) return false;
  const bool uses_rn = d.kind != kind_value(InstructionKind::Mov) && d.kind != kind_value(InstructionKind::Mvn);
  if (d.rd == 15 || (uses_rn && d.rn == 15)) return false;
  const ShifterOperand& op = d.operand2;
  return !op.is_register || (op.rm != 15 && !(op.shift_by_register && op.amount == 15));
}

uint32_t looped_run_end(const FunctionReader& reader, uint32_t pc, uint32_t limit, const AddressSet* stop_pcs) {
  if (pc < kCartridgeStart || pc > kCartridgeLast) return pc;
  const uint32_t size = reader.thumb ? 2u : 4u;
  DecodedInstruction first;
  if (!reader.read(pc, first) || !loops_in_place(first)) return pc;
  // The instruction pays for the fetch two opcodes on; at a block's start
  // that fetch is non-sequential, which the straight text times.
  const auto opens_block = [&](uint64_t a) { return ((a + 2 * size) & 0x1FFFFu) == 0; };
  uint64_t end = pc;
  for (; end + size <= limit && end + size - 1 <= kCartridgeLast; end += size) {
    if (opens_block(end) || (stop_pcs && stop_pcs->count(uint32_t(end)))) break;
    DecodedInstruction d;
    if (end != pc && (!reader.read(uint32_t(end), d) || d.raw != first.raw)) break;
  }
  return (end - pc) / size >= kShortestLoopedRun ? uint32_t(end) : pc;
}

std::vector<LoopedRun> find_looped_runs(const FunctionReader& reader,
                                        const std::vector<std::pair<uint32_t, uint32_t>>& ranges,
                                        const AddressSet* stop_pcs) {
  std::vector<LoopedRun> runs;
  const uint32_t size = reader.thumb ? 2u : 4u;
  for (const auto& [s, e] : ranges)
    for (uint32_t pc = s; pc < e;) {
      const uint32_t end = looped_run_end(reader, pc, e, stop_pcs);
      if (end > pc) runs.push_back({pc, end});
      pc = end > pc ? end : pc + size;
    }
  std::sort(runs.begin(), runs.end(), [](const LoopedRun& x, const LoopedRun& y) { return x.start < y.start; });
  return runs;
}

std::string looped_run_pc_declaration() { return std::string("    uint32_t ") + kLoopedRunPc + " = 0u;\n"; }

std::string looped_run_resumes(const LoopedRun& run, const std::vector<uint32_t>& resume_points, bool thumb,
                               const std::string& resume_var, const std::string& indent) {
  const uint32_t size = thumb ? 2u : 4u;
  std::vector<uint32_t> inside;
  for (uint32_t p : resume_points)
    if (p >= run.start && p < run.end) inside.push_back(p);
  std::sort(inside.begin(), inside.end());
  inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
  std::string out;
  const std::string go = std::string(kLoopedRunPc) + " = " + resume_var + "; goto R_" + hex_suffix(run.start).substr(1);
  // One test for each stretch of consecutive resume points (most often the
  // whole run, or all of it past its first instruction).
  for (size_t i = 0; i < inside.size();) {
    size_t j = i + 1;
    while (j < inside.size() && inside[j] == inside[j - 1] + size) ++j;
    if (j - i == 1)
      append_format(out, "%sif (%s == 0x%08Xu) { %s; }\n", indent.c_str(), resume_var.c_str(), inside[i], go.c_str());
    else
      append_format(out, "%sif (%s - 0x%08Xu < 0x%Xu && !(%s & %uu)) { %s; }\n", indent.c_str(), resume_var.c_str(),
                    inside[i], inside[j - 1] + size - inside[i], resume_var.c_str(), size - 1, go.c_str());
    i = j;
  }
  return out;
}

std::string emit_looped_run(const LoopedRun& run, const DecodedInstruction& first, const EmitterState& outer) {
  EmitterState state = outer;
  state.pc_base = kLoopedRunPc;
  state.base_pc = run.start;
  state.end_pc = run.end;
  state.stop_pcs = nullptr;  // a run ends before any stop pc
  state.is_return = 0;
  state.live_immediate = 0;
  const uint32_t size = first.thumb ? 2u : 4u;
  const std::string id = hex_suffix(run.start).substr(1);
  std::string out;
  append_format(out, "    /* %08X..%08X  %u x  %s */\n", run.start, run.end - size, (run.end - run.start) / size,
                disassemble(first).c_str());
  append_format(out, "    %s = 0x%08Xu;\n    goto R_%s;\n", kLoopedRunPc, run.start, id.c_str());
  out += entries_marker(run.start);
  // One pass an instruction: the straight text's own frame, fetch timing
  // and tick, at the pc the local holds.
  append_format(out, "R_%s:;\n    do {\n    {\n", id.c_str());
  out += emit_instruction(first, state, nullptr);
  append_format(out, "    }\n    %s += %uu;\n    } while (%s != 0x%08Xu);\n", kLoopedRunPc, size, kLoopedRunPc,
                run.end);
  return out;
}

void add_looped_run_entries(std::string& text, const std::vector<LoopedRun>& runs, bool thumb) {
  if (runs.empty()) return;
  std::vector<std::vector<uint32_t>> entries(runs.size());
  const std::string jump = "goto L_";
  const uint32_t size = thumb ? 2u : 4u;
  for (size_t at = text.find(jump); at != std::string::npos; at = text.find(jump, at + jump.size())) {
    bool ok = false;
    const uint32_t target = hex_at(text, at + jump.size(), ok);
    if (!ok || text.compare(at + jump.size() + 8, 1, ";") != 0) continue;
    if (const LoopedRun* r = run_inside(runs, target); r && (target - r->start) % size == 0)
      entries[size_t(r - runs.data())].push_back(target);
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    std::vector<uint32_t>& e = entries[i];
    std::sort(e.begin(), e.end());
    e.erase(std::unique(e.begin(), e.end()), e.end());
    std::string stubs;
    const std::string id = hex_suffix(runs[i].start).substr(1);
    for (uint32_t t : e) append_format(stubs, "L_%08X: %s = 0x%08Xu; goto R_%s;\n", t, kLoopedRunPc, t, id.c_str());
    const std::string marker = entries_marker(runs[i].start);
    if (const size_t at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), stubs);
  }
}

}  // namespace armv4t
