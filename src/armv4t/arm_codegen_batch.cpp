// The batched form of a run of instructions (straight, or with branches
// forward inside it or out of it): the guest registers,
// flags, owed cycles and memory activity in locals, one check of the next
// event per loop pass while a whole pass fits before it, memory through a
// window of plain memory per access.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "armv4t/arm_codegen.h"
#include "armv4t/disassembler.h"

namespace armv4t {

// In one pass: replacing each in place moved the rest of the text every
// time, which made long runs' texts most of their emission.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at == std::string::npos || from.empty()) return;
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  for (; at != std::string::npos; at = text.find(from, done)) {
    out.append(text, done, at - done);
    out += to;
    done = at + from.size();
  }
  out.append(text, done, std::string::npos);
  text = std::move(out);
}

namespace {

bool starts_with(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

bool token_start(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; }

size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// The line of `text` that holds `at`: {begin, end past its newline}.
std::pair<size_t, size_t> line_around(const std::string& text, size_t at) {
  const size_t begin = text.rfind('\n', at);
  const size_t end = text.find('\n', at);
  return {begin == std::string::npos ? 0 : begin + 1, end == std::string::npos ? text.size() : end + 1};
}

// Drops every line that contains `needle`.
void drop_lines(std::string& text, const std::string& needle) {
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at)) {
    const auto [from, stop] = line_around(text, at);
    text.erase(from, stop - from);
  }
}

// An instruction's cycle declaration as the batched run reads it: the wait
// table as it was when the run began.
std::string batch_cycles(const BatchPiece& p) {
  std::string cycles = p.cycles;
  replace_all(cycles, "g_runtime_waits.", "_wt.");
  return cycles;
}

// The key of a single transfer's address: accesses with one key reach one
// address while the registers it is made of hold the same values. "" for a
// transfer under a condition, one that writes its base back, or one whose
// address reads the pc or C.
// The bytes a single transfer moves, 0 for another kind.
unsigned transfer_width(const DecodedInstruction& d) {
  using K = InstructionKind;
  switch (K(d.kind)) {
    case K::Ldr:
    case K::Str: return 4;
    case K::Ldrh:
    case K::Strh:
    case K::Ldrsh: return 2;
    case K::Ldrb:
    case K::Strb:
    case K::Ldrsb: return 1;
    default: return 0;
  }
}

std::string same_address_key(const DecodedInstruction& d) {
  const unsigned width = transfer_width(d);
  if (width == 0 || d.cond != 14 || d.writeback || !d.pre_index || d.base == 15) return {};
  char key[64];
  if (!d.register_offset) {
    std::snprintf(key, sizeof key, "w%u b%u %c i%u", width, unsigned(d.base), d.up ? '+' : '-', unsigned(d.offset_imm));
    return key;
  }
  // The carry-in shift (RRX) reads C, which may change in between.
  if (d.offset_rm == 15 || d.offset_shift_by_register || d.offset_shift == uint8_t(ShiftType::Rrx) ||
      (d.offset_shift == uint8_t(ShiftType::Ror) && d.offset_amount == 0))
    return {};
  std::snprintf(key, sizeof key, "w%u b%u %c r%u s%u a%u", width, unsigned(d.base), d.up ? '+' : '-',
                unsigned(d.offset_rm), unsigned(d.offset_shift), unsigned(d.offset_amount));
  return key;
}

// The registers a single transfer's address is made of.
uint32_t address_registers(const DecodedInstruction& d) {
  return (1u << d.base) | (d.register_offset ? 1u << d.offset_rm : 0u);
}

// How many low bits of its destination an instruction leaves clear whatever
// its inputs (an AND, BIC or MOV of an immediate, a shift left); 0 where not
// known.
unsigned result_zero_bits(const DecodedInstruction& d) {
  using K = InstructionKind;
  const K k = K(d.kind);
  if (d.cond != 14 || d.rd >= 15) return 0;
  const ShifterOperand& op = d.operand2;
  if ((k == K::And || k == K::Mov) && !op.is_register) return unsigned(std::countr_zero(op.imm));
  if (k == K::Bic && !op.is_register) return unsigned(std::countr_one(op.imm));
  if (k == K::Mov && op.is_register && !op.shift_by_register && op.shift == uint8_t(ShiftType::Lsl) && op.rm != 15)
    return op.amount;
  return 0;
}

// The instruction's own tick that ends `text`, either form (see own_tick),
// without its indent and line end; "" where the text ends otherwise.
std::string ending_tick(const std::string& text, const std::string& var) {
  if (text.empty() || text.back() != '\n') return {};
  const size_t start = text.rfind('\n', text.size() - 2);
  const std::string line = text.substr(start == std::string::npos ? 0 : start + 1);
  const std::string plain = "    runtime_tick(" + var + ");\n";
  const std::string internal = "    runtime_tick_internal(" + var + ", ";
  if (line != plain && !starts_with(line, internal)) return {};
  return line.substr(4, line.size() - 5);
}

bool in_cartridge(uint32_t pc) { return (pc >> 24) >= 8 && (pc >> 24) <= 13; }

// The arguments of the call that opens at `open` (past its parenthesis) up
// to its closing one, split at the commas outside inner parentheses; false
// where it does not close.
bool call_arguments(const std::string& text, size_t open, std::vector<std::string>& args) {
  int depth = 0;
  std::string arg;
  for (size_t i = open; i < text.size(); ++i) {
    const char ch = text[i];
    if (depth == 0 && (ch == ',' || ch == ')')) {
      const size_t first = arg.find_first_not_of(' ');
      args.push_back(first == std::string::npos ? std::string() : arg.substr(first));
      arg.clear();
      if (ch == ')') return true;
      continue;
    }
    if (ch == '(') ++depth;
    if (ch == ')') --depth;
    arg += ch;
  }
  return false;
}

// Cartridge code's buffer lines in the forms a batched run times them by
// (the header's OVERLAY_RUN_*, at the clock and what the run owes), and the
// lines for the buffer off dropped. False for a buffer line of another
// shape.
bool buffer_lines_for_run(std::string& text) {
  // Never destroyed: a compile worker may still emit while the process exits.
  static const std::regex& opcode = *new std::regex(
      R"(^( *)(else )?if \(g_runtime_waits\.prefetch_enabled\) (\w+) = (?:(\w+) \+ )?runtime_buffer_opcode\((.+), (\w+)\);$)");
  static const std::regex& load = *new std::regex(
      R"(^( *)if \(g_runtime_waits\.prefetch_enabled && (.+) - 0x08000000u < 0x06000000u\) \{ uint32_t _bw = )"
      R"(runtime_buffer_data_access\((.+), (\w+)\); (\w+) \+= _bw; (\w+) \+= _bw; \}$)");
  static const std::regex& data =
      *new std::regex(R"(^( *)if \(g_runtime_waits\.prefetch_enabled && (.+) - 0x08000000u < 0x06000000u\) (\w+) \+= )"
                      R"(runtime_buffer_data_access\((.+), (\w+)\);$)");
  static const std::regex& refill = *new std::regex(
      R"(^( *)if \(g_runtime_waits\.prefetch_enabled\) (\w+) \+= runtime_buffer_refill\((.+), (.+), (\w+)\);$)");
  std::string out;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(from, end - from - (text[end - 1] == '\n' ? 1 : 0));
    from = end;
    std::smatch m;
    if (line.find(kBufferCall) != std::string::npos) {
      if (std::regex_match(line, m, opcode))
        out += m.str(1) + m.str(2) + "OVERLAY_RUN_OPCODE(" + m.str(3) + ", " + (m[4].matched ? m.str(4) : "0u") + ", " +
               m.str(5) + ", " + m.str(6) + ");\n";
      else if (std::regex_match(line, m, load) && m.str(2) == m.str(3))
        out += m.str(1) + "OVERLAY_RUN_LOAD(" + m.str(5) + ", " + m.str(6) + ", " + m.str(3) + ", " + m.str(4) + ");\n";
      else if (std::regex_match(line, m, data) && m.str(2) == m.str(4))
        out += m.str(1) + "OVERLAY_RUN_DATA(" + m.str(3) + ", " + m.str(4) + ", " + m.str(5) + ");\n";
      else if (std::regex_match(line, m, refill) && m.str(2) == m.str(5))
        out += m.str(1) + "OVERLAY_RUN_REFILL(" + m.str(2) + ", " + m.str(3) + ", " + m.str(4) + ");\n";
      else
        return false;
    } else if (line.find("prefetch_enabled") != std::string::npos) {
      if (line.find("!g_runtime_waits.prefetch_enabled") == std::string::npos) return false;
    } else {
      out += line + "\n";
    }
  }
  text = std::move(out);
  return true;
}

// A batched run times an instruction's opcode fetch once the instruction
// can no longer leave for the one-by-one path (which would fetch again):
// where its access may miss its window, the fetch moves behind the access,
// its cycles set where it stood. False where the two are not in one block
// or other buffer lines come before the access.
bool fetch_after_access(std::string& body, uint32_t pc) {
  char bail[16];
  std::snprintf(bail, sizeof bail, "F_%08X", pc);
  const size_t at = body.rfind(bail);
  if (at == std::string::npos) return true;
  const auto [access_begin, access_end] = line_around(body, at);
  const size_t indent = body.find_first_not_of(' ', access_begin) - access_begin;
  std::string head = body.substr(0, access_begin);
  for (const char* later : {"OVERLAY_RUN_REFILL(", "OVERLAY_RUN_LOAD(", "OVERLAY_RUN_DATA("})
    if (head.find(later) != std::string::npos) return false;
  const std::string marker = "OVERLAY_RUN_OPCODE(";
  const std::string pad(indent, ' ');
  std::string moved;
  for (size_t m = head.find(marker); m != std::string::npos; m = head.find(marker, m)) {
    const auto [begin, end] = line_around(head, m);
    std::vector<std::string> args;
    if (m != begin + indent || !call_arguments(head, m + marker.size(), args) || args.size() != 4) return false;
    // Every line up to the access in the marker's block.
    for (size_t q = end; q < head.size(); q = head.find('\n', q) + 1)
      if (head.find_first_not_of(' ', q) - q < indent) return false;
    const std::string set = pad + args[0] + " = " + args[1] + ";\n";
    moved += pad + args[0] + " += OVERLAY_RUN_FETCH(" + args[2] + ", " + args[3] + ");\n";
    head.replace(begin, end - begin, set);
    m = begin + set.size();
  }
  body = head + body.substr(access_begin, access_end - access_begin) + moved + body.substr(access_end);
  return true;
}

// split_for_batch() of `text`, the instruction's text with its buffer
// lines dropped or rewritten; `timed_text` the whole of it.
bool split_text_for_batch(const std::string& comment, std::string text, const std::string& timed_text, uint32_t pc,
                          BatchPiece& piece) {
  char line[96];
  std::snprintf(line, sizeof line, "    g_cpu.R[15] = 0x%08Xu;\n", pc);
  const std::string frame = line + std::string(kInstructionPoll);
  const std::string var = cycle_var_name(pc);
  const std::string decl = "    uint32_t " + var + " = ";
  if (!starts_with(text, frame)) return false;
  size_t at = frame.size();
  if (text.compare(at, decl.size(), decl) != 0) return false;
  const size_t decl_end = text.find('\n', at);
  if (decl_end == std::string::npos) return false;
  std::string body = text.substr(decl_end + 1);
  // The end: the next pc, then the tick of the cycle variable.
  const std::string own = ending_tick(body, var);
  if (own.empty()) return false;
  body.resize(body.size() - own.size() - 5);
  piece.tick = own;
  const size_t last = body.rfind("    g_cpu.R[15] = ");
  if (last == std::string::npos || body.find('\n', last) != body.size() - 1) return false;
  piece.next_pc = body.substr(last + 18, body.size() - last - 18 - 2);
  body.resize(last);

  // A branch back to the start of its run ends the run: in the batched form
  // it goes round again without leaving (nothing it would poll or check can
  // change there). A branch forward goes on at a later piece of the run or
  // leaves it (see emit_batched_run). Its trace is off while the run is
  // batched.
  for (const char* indent : {"        ", "    "}) {
    const std::string tick_goto = std::string(indent) + "runtime_tick(" + var + ");\n" + indent + "goto L_";
    const size_t at_tick = body.find(tick_goto);
    if (at_tick == std::string::npos) continue;
    const size_t name = at_tick + tick_goto.size();
    const size_t end = body.find(";\n", name);
    if (end != name + 8) return false;
    const uint32_t target = uint32_t(std::stoul(body.substr(name, 8), nullptr, 16));
    char store[64];
    std::snprintf(store, sizeof store, "%sg_cpu.R[15] = 0x%08Xu;\n", indent, target);
    const size_t at_store = body.rfind(store, at_tick);
    if (at_store == std::string::npos) return false;
    const bool forward = target > pc;
    body.replace(at_tick, end + 2 - at_tick,
                 std::string(indent) + (forward ? "OVERLAY_JUMP;\n" : "OVERLAY_LOOP_BACK;\n"));
    body.erase(at_store, std::strlen(store));
    drop_lines(body, "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH");
    (forward ? piece.jump_to : piece.loop_to) = target;
    break;
  }
  // A branch into another range of the function leaves the run, backward
  // or forward, and goes on as its own text does.
  for (const char* indent : {"        ", "    "}) {
    const std::string tick_jump =
        std::string(indent) + "runtime_tick(" + var + ");\n" + indent + "if (overlay_range_jump_ready()) goto L_";
    const size_t at_tick = body.find(tick_jump);
    if (at_tick == std::string::npos || piece.jump_to || piece.loop_to) continue;
    const size_t name = at_tick + tick_jump.size();
    const size_t end = body.find(";\n", name);
    if (end != name + 8) return false;
    const uint32_t target = uint32_t(std::stoul(body.substr(name, 8), nullptr, 16));
    char store[64], tail[96];
    std::snprintf(store, sizeof store, "%sg_cpu.R[15] = 0x%08Xu;\n", indent, target);
    std::snprintf(tail, sizeof tail, "%sVELMORANT_TAIL_LINKED(0x%08Xu);\n", indent, target);
    const size_t at_store = body.rfind(store, at_tick);
    if (at_store == std::string::npos || body.compare(end + 2, std::strlen(tail), tail) != 0) return false;
    append_format(piece.leave,
                  "        if (overlay_range_jump_ready()) goto L_%08X;\n        VELMORANT_TAIL_LINKED(0x%08Xu);\n",
                  target, target);
    body.replace(at_tick, end + 2 + std::strlen(tail) - at_tick, std::string(indent) + "OVERLAY_JUMP;\n");
    body.erase(at_store, std::strlen(store));
    piece.jump_to = target;
    break;
  }

  // Memory: one access at most, in place or not at all. The fast form of the
  // access leaves for the instruction-by-instruction path (at this
  // instruction, before anything of it happened) when the address is not
  // plain memory. Store traces need the run to be untraced.
  drop_lines(body, "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE");
  const size_t accesses = count_of(body, "bus_read_") + count_of(body, "bus_write_");
  if (accesses > 1) return false;
  piece.memory = accesses == 1;
  std::string check = body;
  for (const char* allowed : {"bus_read_u32(", "bus_read_u16(", "bus_read_u8(", "bus_write_u32(", "bus_write_u16(",
                              "bus_write_u8(", "runtime_mem_cycles(", "runtime_mul_cycles("})
    replace_all(check, allowed, "(");
  replace_all(check, "g_runtime_waits.", "");
  replace_all(check, var, "");
  for (const char* reach : {"_cyc_", "return", "goto", "bus_", "runtime_", "VELMORANT", "g_runtime", "gba_", "R[15]"})
    if (check.find(reach) != std::string::npos) return false;
  // The guest registers by number only: the run keeps them in locals.
  for (size_t r = body.find("g_cpu."); r != std::string::npos; r = body.find("g_cpu.", r + 6)) {
    if (body.compare(r, 10, "g_cpu.cpsr") == 0) continue;
    if (body.compare(r, 8, "g_cpu.R[") != 0) return false;
    const size_t close = body.find(']', r);
    if (close == std::string::npos || close == r + 8 || body.find_first_not_of("0123456789", r + 8) != close)
      return false;
  }
  // The access's bail label, its window of plain memory and its width.
  for (const auto& [bits, bytes] : {std::pair{"32", "4u"}, std::pair{"16", "2u"}, std::pair{"8", "1u"}}) {
    char head[80];
    std::snprintf(head, sizeof head, "(OVERLAY_BATCH_WINDOW, F_%08X, _w_%08X, %s, ", pc, pc, bytes);
    replace_all(body, std::string("bus_read_u") + bits + "(", std::string("OVERLAY_BATCH_READ") + head);
    replace_all(body, std::string("bus_write_u") + bits + "(", std::string("OVERLAY_BATCH_WRITE") + head);
  }
  piece.pc = pc;
  piece.comment = comment;
  piece.cycles = text.substr(at, decl_end + 1 - at);
  piece.body = body;
  // One by one, the code keeps its timing by the buffer.
  piece.rest = timed_text.substr(frame.size());
  piece.text = timed_text;
  piece.cycle_var = var;
  return true;
}

}  // namespace

bool split_for_batch(const std::string& comment, const std::string& timed_text, uint32_t pc, BatchPiece& piece) {
  // The run's copy for the prefetch buffer off drops the lines that time
  // the code by it; the copy for the buffer on (cartridge code) times them
  // at the run's own time.
  std::string text = timed_text;
  drop_lines(text, kBufferCall);
  if (!split_text_for_batch(comment, text, timed_text, pc, piece)) return false;
  piece.body_on.clear();
  std::string marked = timed_text;
  BatchPiece on;
  if (in_cartridge(pc) && buffer_lines_for_run(marked) && split_text_for_batch(comment, marked, timed_text, pc, on) &&
      on.memory == piece.memory && on.jump_to == piece.jump_to && on.loop_to == piece.loop_to &&
      on.leave == piece.leave && on.next_pc == piece.next_pc && on.tick == piece.tick && on.cycles == piece.cycles &&
      fetch_after_access(on.body, pc))
    piece.body_on = std::move(on.body);
  return true;
}

bool split_block_for_batch(const std::string& comment, const std::string& timed_text, const DecodedInstruction& d,
                           const EmitterState& state, BatchPiece& piece, uint32_t return_to) {
  std::string text = timed_text;
  drop_lines(text, kBufferCall);
  using K = InstructionKind;
  const bool load = d.kind == kind_value(K::Ldm);
  const uint32_t list = d.register_list;
  // A load of the pc returns: only to `return_to`.
  const bool returns = load && return_to != 0 && (list & 0x8000u);
  if ((!load && d.kind != kind_value(K::Stm)) || d.cond != 14 || d.user_bank || list == 0 ||
      ((list & 0x8000u) && !returns) || d.list_base == 15 || !state.pc_base.empty())
    return false;
  const uint32_t pc = d.address;
  // The frame, the cycle declaration and the pc stored at the end, as in
  // every instruction's text.
  char line[96];
  std::snprintf(line, sizeof line, "    g_cpu.R[15] = 0x%08Xu;\n", pc);
  const std::string frame = line + std::string(kInstructionPoll);
  const std::string var = cycle_var_name(pc);
  const std::string decl = "    uint32_t " + var + " = ";
  const std::string own = ending_tick(text, var);
  if (!starts_with(text, frame) || text.compare(frame.size(), decl.size(), decl) != 0 || (!returns && own.empty()))
    return false;
  const std::string tick = "    " + own + "\n";
  const size_t decl_end = text.find('\n', frame.size());
  // A return's text ends in its way out of the function; the pc it goes on
  // at is `return_to`.
  const std::string ending = returns
                                 ? text.substr(0, decl_end + 1) + "    g_cpu.R[15] = " + hex_literal(return_to) + ";\n"
                                 : text.substr(0, text.size() - tick.size());
  const size_t last = ending.rfind("    g_cpu.R[15] = ");
  if (decl_end == std::string::npos || last == std::string::npos || last <= decl_end) return false;
  // A store's own fetch waits, read after it (see the instruction's text).
  std::string late;
  if (const size_t prev = ending.rfind('\n', last - 2); prev != std::string::npos) {
    const std::string l = ending.substr(prev + 1, last - prev - 1);
    if (starts_with(l, "    " + var + " += (uint32_t)g_runtime_waits.")) late = l;
  }

  const std::string sx = hex_suffix(pc);
  const std::string b = "_b" + sx, a = "_a" + sx, fb = "_fb" + sx, ba = "_ba" + sx, w = "_w" + sx;
  const unsigned rn = d.list_base, n = unsigned(std::popcount(list));
  std::string body;
  append_format(body, "    uint32_t %s = g_cpu.R[%u];\n", b.c_str(), rn);
  if (d.list_up)
    body += "    uint32_t " + a + " = " + b + (d.list_pre ? " + 4u" : "") + ";\n";
  else
    append_format(body, "    uint32_t %s = %s - %uu;\n", a.c_str(), b.c_str(), (d.list_pre ? n : n - 1) * 4);
  append_format(body, "    uint32_t %s = %s %c %uu;\n", fb.c_str(), b.c_str(), d.list_up ? '+' : '-', 4 * n);
  // Every word inside the window, checked before the first moves.
  append_format(body, "    OVERLAY_BATCH_SPAN(OVERLAY_BATCH_WINDOW, F_%08X, %s, %d, %s & ~3u, %uu);\n", pc, w.c_str(),
                load ? 0 : 1, a.c_str(), 4 * n);
  // The pc's word is the last; any other address leaves before a word moves.
  if (returns)
    append_format(body,
                  "    if (OVERLAY_UNLIKELY((OVERLAY_BATCH_WORD_IN(%s, (%s & ~3u) + %uu) & ~1u) != %s)) goto F_%08X;\n",
                  w.c_str(), a.c_str(), 4 * (n - 1), hex_literal(return_to).c_str(), pc);
  // The first word non-sequential, the rest sequential, all in one region.
  body += "    uint32_t " + ba + " = " + w + ".cycles";
  // Sequential waits of the region (bit 2 set: never where a cartridge
  // block opens; the window keeps the words inside one block).
  if (n > 1) append_format(body, " + %uu * runtime_mem_cycles((%s & ~3u) | 4u, 4u, 1u)", n - 1, a.c_str());
  body += ";\n    " + var + " += " + ba + ";\n";
  unsigned k = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if (!((list >> i) & 1u)) continue;
    char at[64];
    std::snprintf(at, sizeof at, "(%s & ~3u) + %uu", a.c_str(), 4 * k++);
    if (load) {
      if (i != 15) append_format(body, "    g_cpu.R[%u] = OVERLAY_BATCH_WORD_IN(%s, %s);\n", i, w.c_str(), at);
    } else {
      // The base stored after a lower register holds its written-back value.
      const std::string v =
          d.list_writeback && i == rn && (list & ((1u << rn) - 1u)) ? fb : "g_cpu.R[" + std::to_string(i) + "]";
      append_format(body, "    OVERLAY_BATCH_PUT_WORD_IN(%s, %s, %s);\n", w.c_str(), at, v.c_str());
    }
  }
  if (load)
    append_format(body, "    _act += %uu * (uint64_t)%s.activity;\n", n, w.c_str());
  else
    append_format(body, "    _act += %uu;\n", n);
  if (d.list_writeback && !(load && ((list >> rn) & 1u)))
    append_format(body, "    g_cpu.R[%u] = %s;\n", rn, fb.c_str());
  body += late;
  if (returns)
    append_format(body, "    %s += runtime_refill_cycles(%s, %s);\n", var.c_str(), hex_literal(return_to).c_str(),
                  d.thumb ? "1u" : "0u");

  piece.pc = pc;
  piece.comment = comment;
  piece.cycles = text.substr(frame.size(), decl_end + 1 - frame.size());
  piece.body = body;
  // One by one, the code keeps its timing by the buffer.
  piece.rest = timed_text.substr(frame.size());
  piece.text = timed_text;
  piece.next_pc = ending.substr(last + 18, ending.size() - last - 18 - 2);
  piece.cycle_var = var;
  piece.memory = true;
  piece.loop_to = 0;
  piece.tick = returns ? std::string() : own;

  // Timed by the buffer: its opcode fetch once every word is known to be in
  // the window; words in the cartridge go one by one (the buffer stops).
  piece.body_on.clear();
  std::string marked = timed_text;
  if (in_cartridge(pc) && late.empty() && buffer_lines_for_run(marked)) {
    const size_t fetch = marked.find("    OVERLAY_RUN_OPCODE(");
    std::string on = body;
    const size_t span = on.find("    OVERLAY_BATCH_SPAN(");
    if (fetch != std::string::npos && span != std::string::npos) {
      const auto [begin, end] = line_around(marked, fetch);
      const size_t span_end = line_around(on, span).second;
      char check[160];
      std::snprintf(check, sizeof check,
                    "    if (OVERLAY_UNLIKELY((%s & ~3u) - 0x08000000u < 0x06000000u)) goto F_%08X;\n", a.c_str(), pc);
      on.insert(span_end, check);
      on.insert(0, marked.substr(begin, end - begin));
      if (returns)
        append_format(on, "    OVERLAY_RUN_REFILL(%s, %s, %s);\n", var.c_str(), hex_literal(return_to).c_str(),
                      d.thumb ? "1u" : "0u");
      if (fetch_after_access(on, pc)) piece.body_on = std::move(on);
    }
  }
  return true;
}

namespace {

// The width of the one access of a batched body, 0 for none.
unsigned access_width(const std::string& body) {
  for (const char* kind : {"OVERLAY_BATCH_READ(", "OVERLAY_BATCH_WRITE("}) {
    const size_t at = body.find(kind);
    if (at == std::string::npos) continue;
    // (check, bail, window, width, ...
    size_t w = at;
    for (int comma = 0; comma < 3 && w != std::string::npos; ++comma) w = body.find(", ", w + 1);
    if (w == std::string::npos) return 0;
    return unsigned(body[w + 2] - '0');
  }
  return 0;
}

// An access's cycles come with its window, once it is known to be plain:
// the cycle line moves behind the access.
void cycles_from_window(std::string& body, uint32_t pc) {
  const unsigned width = access_width(body);
  if (width == 0) return;
  const std::string sx = hex_suffix(pc);
  const std::string mc = "_mc" + sx;
  const std::string decl = "uint32_t " + mc + " = runtime_mem_cycles(";
  const size_t at = body.find(decl);
  if (at == std::string::npos) return;
  const auto [begin, end] = line_around(body, at);
  const std::string tail = ", " + std::to_string(width) + "u, 0u);\n";
  if (end - begin < tail.size() || body.compare(end - tail.size(), tail.size(), tail) != 0) return;
  const std::string indent = body.substr(begin, at - begin);
  const std::string charge = indent + cycle_var_name(pc) + " += " + mc + ";\n";
  if (body.compare(end, charge.size(), charge) != 0) return;
  // A store's cycle lines follow its access, a load's precede it: the
  // declaration goes before the access either way.
  body.erase(begin, end + charge.size() - begin);
  const size_t access = body.find("OVERLAY_BATCH_");
  if (access == std::string::npos) return;
  const auto [access_begin, access_end] = line_around(body, access);
  body.insert(access_end, indent + mc + " = _w" + sx + ".cycles;\n" + charge);
  body.insert(access_begin, indent + "uint32_t " + mc + ";\n");
}

// The condition `cond` on a run's flags (see the overlay header), as an
// expression.
std::string batch_condition(unsigned cond) {
  const std::string n = "(_fn >> 31)", z = "(_fz == 0u)", nz = "(_fz != 0u)", c = "(_fc != 0u)", nc = "(_fc == 0u)",
                    v = "(_fv >> 31)";
  switch (cond & 15u) {
    case 0: return z;
    case 1: return nz;
    case 2: return c;
    case 3: return nc;
    case 4: return "(" + n + " != 0u)";
    case 5: return "(" + n + " == 0u)";
    case 6: return "(" + v + " != 0u)";
    case 7: return "(" + v + " == 0u)";
    case 8: return "(" + c + " && " + nz + ")";
    case 9: return "(" + nc + " || " + z + ")";
    case 10: return "(" + n + " == " + v + ")";
    case 11: return "(" + n + " != " + v + ")";
    case 12: return "(" + nz + " && " + n + " == " + v + ")";
    case 13: return "(" + z + " || " + n + " != " + v + ")";
    case 14: return "1";
    default: return "0";
  }
}

// The flags of a run in locals: false (and `body` unchanged) when the body
// reaches the status word other than through the flag helpers.
bool flags_in_locals(std::string& body) {
  std::string out = body;
  // Conditions written out: tcc would call a helper.
  const std::string test = "arm_cond_passes(0x";
  for (size_t at = out.find(test); at != std::string::npos; at = out.find(test, at)) {
    const size_t close = out.find("u)", at);
    if (close == std::string::npos) return false;
    const unsigned cond = unsigned(std::stoul(out.substr(at + test.size(), close - at - test.size()), nullptr, 16));
    out.replace(at, close + 2 - at, batch_condition(cond));
  }
  static constexpr std::pair<const char*, const char*> kHelpers[] = {{"arm_set_nzcv_add(", "OVERLAY_BATCH_ADD("},
                                                                     {"arm_set_nzcv_adc(", "OVERLAY_BATCH_ADC("},
                                                                     {"arm_set_nzcv_sub(", "OVERLAY_BATCH_SUB("},
                                                                     {"arm_set_nzcv_sbc(", "OVERLAY_BATCH_SBC("},
                                                                     {"arm_set_nzc_logic(", "OVERLAY_BATCH_LOGIC("},
                                                                     {"arm_set_nz(", "OVERLAY_BATCH_NZ("},
                                                                     {"cpsr_c()", "_fc"}};
  for (const auto& [from, to] : kHelpers) replace_all(out, from, to);
  if (out.find("g_cpu.cpsr") != std::string::npos || out.find("arm_") != std::string::npos) return false;
  body = std::move(out);
  return true;
}

// The fast form of a run's body: guest registers in locals, the wait table
// as it was when the run began.
std::string fast_body(std::string body, uint32_t pc, uint32_t& registers_used) {
  std::string out;
  size_t from = 0;
  for (size_t r = body.find("g_cpu.R["); r != std::string::npos; r = body.find("g_cpu.R[", from)) {
    const size_t close = body.find(']', r);
    const unsigned n = unsigned(std::stoul(body.substr(r + 8, close - r - 8)));
    registers_used |= 1u << n;
    out.append(body, from, r - from);
    out += "_gr" + std::to_string(n);
    from = close + 1;
  }
  out.append(body, from, std::string::npos);
  replace_all(out, "g_runtime_waits.", "_wt.");
  cycles_from_window(out, pc);
  replace_all(out, "runtime_mem_cycles(", "overlay_mem_cycles_in(&_wt, ");
  return out;
}

// Whether `text` is made of numbers, casts and wait-table entries only: the
// same all through a run.
bool invariant_cycles(const std::string& text) {
  // Never destroyed: a compile worker may still emit while the process exits.
  static const auto& kWords = *new std::unordered_set<std::string>{"uint32_t", "_wt", "n16", "s16", "n32", "s32"};
  for (size_t i = 0; i < text.size();) {
    const char ch = text[i];
    size_t j = i + 1;
    if (ch >= '0' && ch <= '9') {
      while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j]))) ++j;
      if (j < text.size() && text[j] == 'u') ++j;
    } else if (token_start(ch)) {
      while (j < text.size() && (token_start(text[j]) || (text[j] >= '0' && text[j] <= '9'))) ++j;
      if (!kWords.count(text.substr(i, j - i))) return false;
    } else if (std::strchr(" +()[].", ch) == nullptr) {
      return false;
    }
    i = j;
  }
  return true;
}

// Whether `text` is invariant as above but for pipeline refills of fixed
// addresses, which read the live wait table: no run changes it (a write to
// the wait control is no plain memory and leaves the run).
bool invariant_in_run(std::string text) {
  const std::string refill = "runtime_refill_cycles(0x";
  for (size_t at = text.find(refill); at != std::string::npos; at = text.find(refill, at)) {
    const size_t comma = text.find("u, ", at), close = text.find(')', at);
    if (comma == std::string::npos || close == std::string::npos || comma > close) return false;
    const std::string address = text.substr(at + refill.size(), comma - at - refill.size());
    const std::string thumb = text.substr(comma + 3, close - comma - 3);
    if (address.empty() || address.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos ||
        (thumb != "0u" && thumb != "1u"))
      return false;
    text.replace(at, close + 1 - at, "0u");
  }
  return invariant_cycles(text);
}

// The check a call's piece opens with, before any of its work: the whole
// call ends before the next event and callees may run in place. The
// unchecked pass, whose bound holds the call's cycles, drops it.
std::string call_check(uint32_t pc) {
  return "!_inline_calls || (int64_t)(_owed + " + cycle_var_name(pc) + ") >= _limit";
}

// An upper bound of an instruction's cycles (`var`, set in `cycles` and
// `body`) as an expression of the run's start (the wait table, the longest
// access), or empty when its cycles have a shape the bound does not know.
std::string cycle_bound(uint32_t pc, const std::string& var, const std::string& cycles, const std::string& body) {
  const std::string text = cycles + body;
  const std::string sx = hex_suffix(pc);
  std::string bound;
  size_t statements = 0;
  for (const std::string& head : {var + " = ", var + " += "}) {
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + head.size())) {
      const size_t e = at + head.size();
      const size_t stop = text.find(";\n", e);
      if (stop == std::string::npos) return {};
      const std::string term = text.substr(e, stop - e);
      ++statements;
      std::string b;
      if (term == "_mc" + sx) {
        b = "_w" + sx + ".cycles";  // the access's window, or a miss that leaves the pass
      } else if (term == "_ba" + sx) {
        // A block transfer's words, all in its window's region; written
        // with no spaces around its plus, as the bound is split at those.
        const size_t at = text.find("_ba" + sx + " = _w" + sx + ".cycles");
        if (at == std::string::npos) return {};
        const size_t times = text.find(" + ", at), stop = text.find(";\n", at);
        const std::string rest =
            times < stop ? text.substr(times + 3, text.find("u * ", times) + 4 - (times + 3)) : std::string();
        b = "((uint64_t)_w" + sx + ".cycles" +
            (rest.empty()
                 ? std::string()
                 : "+" + rest.substr(0, rest.size() - 3) + "*overlay_mem_cycles_in(&_wt,_w" + sx + ".lo|4u,4u,1u)") +
            ")";
      } else if (term == "_mw" + sx) {
        b = "7u";  // a multiply's extra cycles and its multiplier's bytes
      } else if (const size_t minus = term.find(" - _wt.s16[");
                 starts_with(term, "(uint32_t)_wt.n16[") && minus != std::string::npos &&
                 invariant_cycles(term.substr(0, minus)) && invariant_cycles(term.substr(minus + 3))) {
        // The refetch after a load from the cartridge: at most its N waits.
        b = "(" + term.substr(0, minus) + ")";
      } else if (invariant_in_run(term)) {
        b = "(" + term + ")";
      } else {
        return {};
      }
      bound += (bound.empty() ? "" : " + ") + b;
    }
  }
  if (statements == 0 || count_of(text, var) != statements) return {};
  return bound;
}

// Whether a body's one data access runs whenever the body does: nothing
// before it branches.
bool access_always_runs(const std::string& body) {
  const size_t read = body.find("OVERLAY_BATCH_READ("), write = body.find("OVERLAY_BATCH_WRITE(");
  const size_t at = std::min(read, write);
  if (at == std::string::npos || count_of(body, "OVERLAY_BATCH_READ(") + count_of(body, "OVERLAY_BATCH_WRITE(") != 1)
    return false;
  const std::string before = body.substr(0, at);
  return before.find("if (") == std::string::npos && before.find("for (") == std::string::npos &&
         before.find("while (") == std::string::npos;
}

// The cycles of an instruction of an unchecked pass that are the same on
// every pass: its declared wait-table terms and, for an access that always
// runs, its window's cycles. They are taken out of `cycles` and `body`
// (which then add only the rest) and returned as an expression, "" for
// none: the pass adds them all in one step.
std::string take_fixed_cycles(const BatchPiece& p, std::string& cycles, std::string& body) {
  const std::string& var = p.cycle_var;
  const std::string sx = hex_suffix(p.pc);
  std::string fixed;
  const std::string decl = "    uint32_t " + var + " = ";
  if (starts_with(cycles, decl) && cycles.size() > decl.size() + 2 &&
      cycles.compare(cycles.size() - 2, 2, ";\n") == 0 && body.find(var + " = ") == std::string::npos) {
    const std::string term = cycles.substr(decl.size(), cycles.size() - 2 - decl.size());
    if (invariant_in_run(term)) {
      fixed = "(" + term + ")";
      cycles = decl + "0u;\n";
    }
  }
  const std::string take = "_mc" + sx + " = _w" + sx + ".cycles;\n";
  const size_t at = body.find(take);
  if (at != std::string::npos && count_of(body, take) == 1) {
    const auto [begin, end] = line_around(body, at);
    const std::string indent = body.substr(begin, at - begin);
    const std::string charge = indent + var + " += _mc" + sx + ";\n";
    // The access is the line before; it must run whenever the line does.
    const size_t access = begin < 2 ? 0 : line_around(body, begin - 2).first;
    const std::string access_line = body.substr(access, begin - access);
    if (indent.find_first_not_of(' ') == std::string::npos && body.compare(end, charge.size(), charge) == 0 &&
        access_line.find("OVERLAY_BATCH_") != std::string::npos && access_always_runs(body)) {
      body.erase(end, charge.size());
      fixed += (fixed.empty() ? "" : " + ") + std::string("(uint64_t)_w") + sx + ".cycles";
    }
  }
  return fixed;
}

// Replaces each `name` that stands as a word of its own.
void replace_word(std::string& text, const std::string& name, const std::string& to) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
    const size_t end = at + name.size();
    const bool word =
        (at == 0 || !(token_start(text[at - 1]) || std::isdigit(static_cast<unsigned char>(text[at - 1])))) &&
        (end == text.size() || !(token_start(text[end]) || std::isdigit(static_cast<unsigned char>(text[end]))));
    if (!word) {
      at = end;
      continue;
    }
    text.replace(at, name.size(), to);
    at += to.size();
  }
}

// How a run keeps C and V: "" as words of their own, else "SUB" (or "ADD")
// when every instruction of the run that sets them is a subtraction (or
// every one an addition): the last one's result and second operand are
// kept and C and V are worked out only where they are read. The bodies are rewritten for it.
std::string kept_carry_form(std::vector<std::string>& bodies) {
  size_t subs = 0, adds = 0;
  for (const std::string& b : bodies) {
    if (b.find("OVERLAY_BATCH_ADC(") != std::string::npos || b.find("OVERLAY_BATCH_SBC(") != std::string::npos)
      return {};
    subs += count_of(b, "OVERLAY_BATCH_SUB(");
    adds += count_of(b, "OVERLAY_BATCH_ADD(");
    // A logical operation that sets C to the shifter's carry out.
    for (size_t at = b.find("OVERLAY_BATCH_LOGIC("); at != std::string::npos;
         at = b.find("OVERLAY_BATCH_LOGIC(", at + 1))
      if (b.compare(line_around(b, at).second - 8, 8, ", _fc);\n") != 0) return {};
  }
  if ((subs == 0) == (adds == 0)) return {};
  const std::string form = subs ? "SUB" : "ADD";
  for (std::string& b : bodies) {
    for (size_t at = b.find("OVERLAY_BATCH_LOGIC("); at != std::string::npos; at = b.find("OVERLAY_BATCH_LOGIC(", at)) {
      const size_t end = line_around(b, at).second;
      b.replace(end - 8, 8, ");\n");
      b.replace(at, std::strlen("OVERLAY_BATCH_LOGIC("), "OVERLAY_BATCH_NZ(");
    }
    replace_all(b, "OVERLAY_BATCH_" + form + "(", "OVERLAY_BATCH_" + form + "_KEEP(");
    replace_word(b, "_fc", "OVERLAY_BATCH_" + form + "_C()");
    replace_word(b, "_fv", "OVERLAY_BATCH_" + form + "_V()");
  }
  return form;
}

// The header's macro that loads or stores (`what`) a run's flags in the
// form `carry_form` keeps them.
std::string flags_macro(const std::string& carry_form, const char* what) {
  return "OVERLAY_BATCH_" + carry_form + (carry_form.empty() ? "" : "_") + "FLAGS_" + what;
}

// The access of a batched body: the macro's name, where its arguments
// begin (past its parenthesis) and the arguments; false when the body makes
// none in its checked form.
struct BatchAccess {
  std::string macro;
  size_t args_at = 0;
  std::vector<std::string> args;
};
bool batch_access(const std::string& body, BatchAccess& access) {
  for (const char* macro : {"OVERLAY_BATCH_READ(", "OVERLAY_BATCH_WRITE(", "OVERLAY_BATCH_SPAN("}) {
    const size_t at = body.find(std::string(macro) + "OVERLAY_BATCH_WINDOW, ");
    if (at == std::string::npos) continue;
    access.macro = macro;
    access.args_at = at + std::strlen(macro);
    return call_arguments(body, access.args_at, access.args);
  }
  return false;
}

// An access whose window misses takes the window of the nearest access
// before it in the run of the same kind and width when that holds its
// address: the same plain memory, cycles and activity, without asking the
// memory map (accesses of one run often reach one structure). Only the
// checked pass moves windows.
void share_windows(const std::vector<BatchPiece>& run, std::vector<std::string>& bodies) {
  std::vector<std::string> shapes(run.size()), windows(run.size());
  for (size_t j = 0; j < run.size(); ++j) {
    if (!run[j].memory) continue;
    BatchAccess a;
    if (!batch_access(bodies[j], a)) continue;
    // (check, bail, window, width, address...) or, spanning, (check, bail, window, kind, address, bytes)
    std::string address, shape;
    if (a.macro == "OVERLAY_BATCH_SPAN(" && a.args.size() == 6) {
      shape = "k" + a.args[3] + " w4u";
      address = a.args[4];
    } else if (a.args.size() >= 5) {
      const bool read = a.macro == "OVERLAY_BATCH_READ(";
      shape = std::string(read ? "k0" : a.args[3] == "1u" ? "k2" : "k1") + " w" + a.args[3];
      address = a.args[4];
    } else {
      continue;
    }
    windows[j] = a.args[2];
    for (size_t i = j; i-- > 0;) {
      if (shapes[i] != shape) continue;
      const size_t line = bodies[j].rfind('\n', a.args_at) + 1;
      bodies[j].insert(line, "    OVERLAY_WINDOW_SHARE(" + windows[j] + ", " + windows[i] + ", " + address + ");\n");
      break;
    }
    shapes[j] = shape;
  }
}

std::string store_state(uint32_t used, bool flags, const std::string& carry_form, bool memory) {
  std::string out;
  for (unsigned n = 0; n < 15; ++n)
    if ((used >> n) & 1u) append_format(out, "    g_cpu.R[%u] = _gr%u;\n", n, n);
  if (flags) out += "    " + flags_macro(carry_form, "STORE") + "();\n";
  if (memory) out += "    *g_ovl->memory->activity += _act;\n";
  return out;
}

// What the steps of a batched run share: the bodies as the checked pass
// runs them, and the plan of the unchecked pass (empty `bound` where there
// is none), each vector one entry a piece.
struct RunPlan {
  uint32_t id = 0;
  uint32_t used = 0;  // the guest registers kept in locals
  std::vector<std::string> bodies;
  // The bodies timed by the prefetch buffer, for the run's copy that runs
  // while it is on (cartridge code); empty where the run has none.
  std::vector<std::string> bodies_on;
  bool flags = false;
  std::string carry_form;
  bool memory = false;
  // What a way out stores: `store` the registers any piece writes (where the
  // run ends), `stores` those written up to each piece (where it leaves at
  // that piece). A register no piece before the way out writes still holds
  // in the machine what its local holds.
  std::string store;
  std::vector<std::string> stores;
  // Forward branches.
  std::vector<int> jump_piece;
  std::vector<bool> always, jump_target, resumes;
  // The unchecked pass: its bodies, bound, activity, fixed cycles, shared
  // windows and aligned words.
  std::vector<std::string> unchecked;
  bool checks_calls = false;
  std::string bound;
  std::string pass_activity;
  std::vector<std::string> activity_before;
  std::vector<std::string> fast_cycles, fast_bodies, fixed_before;
  std::string pass_fixed;
  std::vector<std::string> keys;
  std::vector<int> same_as;
  std::string windows_hold;
  std::vector<bool> aligned;
  // The bound's window cycles, and the text that ends a pass and a string
  // of passes.
  std::string windows;
  std::string pass_end, passes_done;
};

// The bodies of the copy for the buffer on, in the form of the others; none
// where a piece has no such body or may leave before its work other than
// by a miss (a call taken in place).
void plan_buffered_bodies(const std::vector<BatchPiece>& run, RunPlan& plan) {
  if (!in_cartridge(plan.id)) return;
  std::vector<std::string> bodies;
  for (const BatchPiece& p : run) {
    if (p.body_on.empty() || (p.bails && !p.bails_timed)) return;
    bodies.push_back(fast_body(p.body_on, p.pc, plan.used));
    if (plan.flags && !flags_in_locals(bodies.back())) return;
  }
  if (plan.flags && kept_carry_form(bodies) != plan.carry_form) return;
  plan.bodies_on = std::move(bodies);
}

// The checked bodies: registers in locals, and flags too when every body
// reaches them through the helpers (with the carry kept where it can be).
void plan_bodies(const std::vector<BatchPiece>& run, RunPlan& plan, bool buffered) {
  plan.id = run.front().pc;
  for (const BatchPiece& p : run) plan.bodies.push_back(fast_body(p.body, p.pc, plan.used));
  bool flags = true;
  std::vector<std::string> flagged = plan.bodies;
  for (std::string& b : flagged) flags = flags && flags_in_locals(b);
  if (flags) plan.bodies = std::move(flagged);
  plan.flags = flags;
  plan.carry_form = flags ? kept_carry_form(plan.bodies) : std::string();
  if (buffered) plan_buffered_bodies(run, plan);
  for (const BatchPiece& p : run) plan.memory = plan.memory || p.memory;
  // A run that goes round may leave at a piece after any other has run;
  // one that does not has run only earlier pieces (forward branches skip,
  // never go back).
  const bool loops = std::any_of(run.begin(), run.end(), [](const BatchPiece& p) { return p.loop_to != 0; });
  uint32_t written = 0;
  for (const BatchPiece& p : run) written |= p.writes;
  plan.store = store_state(plan.used & written, plan.flags, plan.carry_form, plan.memory);
  // So with the flags (a piece that names them or sets them may change
  // them) and the count of accesses (only a piece that makes one adds to it).
  const auto touches_flags = [](const std::string& body) {
    for (const char* name : {"_fn", "_fz", "_fc", "_fv", "_fr", "_fb", "OVERLAY_BATCH_ADD", "OVERLAY_BATCH_SUB",
                             "OVERLAY_BATCH_ADC", "OVERLAY_BATCH_SBC", "OVERLAY_BATCH_NZ", "OVERLAY_BATCH_LOGIC"})
      if (body.find(name) != std::string::npos) return true;
    return false;
  };
  uint32_t written_so_far = 0;
  bool flags_so_far = false, memory_so_far = false;
  for (size_t i = 0; i < run.size(); ++i) {
    written_so_far |= run[i].writes;
    flags_so_far = flags_so_far || touches_flags(plan.bodies[i]);
    memory_so_far = memory_so_far || run[i].memory;
    plan.stores.push_back(
        loops ? plan.store
              : store_state(plan.used & written_so_far, plan.flags && flags_so_far, plan.carry_form, memory_so_far));
  }
}

// Forward branches: one to a later piece of the run goes on there, the
// pieces it passes over do not run on every pass; one to elsewhere leaves.
void plan_forward_branches(const std::vector<BatchPiece>& run, RunPlan& plan) {
  plan.jump_piece.assign(run.size(), -1);
  plan.always.assign(run.size(), true);
  plan.jump_target.assign(run.size(), false);
  plan.resumes.assign(run.size(), false);
  for (size_t i = 0; i < run.size(); ++i) {
    if (!run[i].jump_to) continue;
    for (size_t k = i + 1; k < run.size(); ++k)
      if (run[k].pc == run[i].jump_to) {
        plan.jump_piece[i] = int(k);
        plan.jump_target[k] = true;
        for (size_t j = i + 1; j < k; ++j) plan.always[j] = false;
        break;
      }
  }
}

// A pass that cannot reach the next event runs with no check between its
// instructions: the run's bound is the sum of theirs. A piece that may
// leave before its work (a call taken in place, a return) keeps its other
// checks in that pass, and they leave as a miss does; one that would still
// look at the next event itself keeps the run to the checked pass.
void plan_unchecked_bound(const std::vector<BatchPiece>& run, RunPlan& plan) {
  plan.unchecked = plan.bodies;
  std::string& bound = plan.bound;
  for (size_t i = 0; i < run.size(); ++i) {
    std::string& unchecked = plan.unchecked[i];
    if (run[i].bails) {
      const std::string check = call_check(run[i].pc);
      plan.checks_calls = plan.checks_calls || unchecked.find(check) != std::string::npos;
      drop_lines(unchecked, "    if (OVERLAY_UNLIKELY(" + check + ")) goto F" + hex_suffix(run[i].pc) + ";\n");
      replace_all(unchecked, check + " || ", "");
    }
    const std::string b = cycle_bound(run[i].pc, run[i].cycle_var, batch_cycles(run[i]), unchecked);
    if (b.empty() || unchecked.find("_limit") != std::string::npos) {
      bound.clear();
      break;
    }
    bound += (bound.empty() ? "" : " + ") + b;
  }
  const bool loops = run.back().loop_to != 0;
  if (!loops) bound.clear();  // one pass: the checks are all there is
}

// When every access of the run happens on every pass, the unchecked pass
// counts its activity once at its end, and a miss adds the accesses before
// it: their windows cannot move in that pass.
void plan_pass_activity(const std::vector<BatchPiece>& run, RunPlan& plan) {
  plan.activity_before.assign(run.size(), std::string());
  if (plan.bound.empty() || !plan.memory) return;
  bool every_pass = true;
  std::string sum;
  for (size_t i = 0; i < run.size() && every_pass; ++i) {
    plan.activity_before[i] = sum;
    if (!run[i].memory) continue;
    const std::string& b = plan.bodies[i];
    const size_t read = b.find("OVERLAY_BATCH_READ("), write = b.find("OVERLAY_BATCH_WRITE(");
    every_pass = plan.always[i] && access_always_runs(b);
    const std::string term = read < write ? "(uint64_t)_w" + hex_suffix(run[i].pc) + ".activity" : "1u";
    sum += (sum.empty() ? "" : " + ") + term;
  }
  if (every_pass && !sum.empty()) plan.pass_activity = sum;
}

// The unchecked pass adds the cycles that are the same on every pass in
// one step at its end; a miss adds those of the instructions before it.
void plan_fixed_cycles(const std::vector<BatchPiece>& run, RunPlan& plan) {
  plan.fast_cycles.assign(run.size(), std::string());
  plan.fast_bodies.assign(run.size(), std::string());
  plan.fixed_before.assign(run.size(), std::string());
  for (size_t i = 0; i < run.size() && !plan.bound.empty(); ++i) {
    plan.fixed_before[i] = plan.pass_fixed;
    plan.fast_cycles[i] = batch_cycles(run[i]);
    plan.fast_bodies[i] = plan.unchecked[i];
    if (!plan.always[i] || run[i].jump_to) continue;
    const std::string fixed = take_fixed_cycles(run[i], plan.fast_cycles[i], plan.fast_bodies[i]);
    if (!fixed.empty()) plan.pass_fixed += (plan.pass_fixed.empty() ? "" : " + ") + fixed;
  }
}

// An access at the address an earlier access of the same pass checked
// (the registers that make it unchanged since) goes through that one's
// window with no check of its own: the unchecked pass runs only while its
// own window holds all of the earlier one's.
void plan_same_windows(const std::vector<BatchPiece>& run, RunPlan& plan) {
  plan.keys.assign(run.size(), std::string());
  for (size_t i = 0; i < run.size(); ++i)
    if (run[i].memory) plan.keys[i] = same_address_key(run[i].instruction);
  plan.same_as.assign(run.size(), -1);
  const std::vector<std::string>& keys = plan.keys;
  for (size_t j = 0; j < run.size() && !plan.bound.empty(); ++j) {
    if (keys[j].empty() || !access_always_runs(plan.bodies[j])) continue;
    const uint32_t key_regs = address_registers(run[j].instruction);
    for (size_t i = j; i-- > 0;) {
      if (run[i].writes & key_regs) break;
      if (keys[i] == keys[j] && plan.always[i] && access_always_runs(plan.bodies[i])) {
        plan.same_as[j] = plan.same_as[i] >= 0 ? plan.same_as[i] : int(i);
        append_format(plan.windows_hold, " || !OVERLAY_WINDOW_HOLDS(_w_%08X, _w_%08X)", run[j].pc,
                      run[plan.same_as[j]].pc);
        break;
      }
    }
  }
}

// Word accesses whose address is known to be aligned in the unchecked
// pass take no rotation and no masking: an offset's low bits are known
// clear from an earlier instruction of the pass (an AND of an immediate,
// say) or the immediate itself, and a base (or offset) register that the
// run never writes is checked once, where the pass's room is worked out.
void plan_aligned_words(const std::vector<BatchPiece>& run, RunPlan& plan) {
  plan.aligned.assign(run.size(), false);
  uint32_t checked_aligned = 0;
  uint32_t written_in_run = 0;
  for (const BatchPiece& p : run) written_in_run |= p.writes;
  // The low bits of `reg` known clear at piece `j`: from its last writer
  // before it in the pass, else in the pass before (every unchecked pass
  // follows a whole pass); a register the run never writes counts as
  // aligned and joins `needs`.
  auto clear_bits = [&](unsigned reg, size_t j, uint32_t& needs) -> unsigned {
    if (!((written_in_run >> reg) & 1u)) {
      needs |= 1u << reg;
      return 2u;
    }
    for (size_t step = 1; step <= run.size(); ++step) {
      const size_t i = (j + run.size() - step) % run.size();
      if ((run[i].writes >> reg) & 1u)
        return plan.always[i] && run[i].instruction.rd == reg ? result_zero_bits(run[i].instruction) : 0u;
    }
    return 0u;
  };
  for (size_t j = 0; j < run.size() && !plan.bound.empty(); ++j) {
    const DecodedInstruction& d = run[j].instruction;
    if (plan.keys[j].empty() || transfer_width(d) != 4) continue;
    uint32_t needs = 0;
    unsigned offset_bits = 0;
    if (!d.register_offset)
      offset_bits = unsigned(std::countr_zero(d.offset_imm));
    else if (d.offset_shift == uint8_t(ShiftType::Lsl))  // a shift by 2 or more aligns any register
      offset_bits = d.offset_amount >= 2 ? d.offset_amount : clear_bits(d.offset_rm, j, needs) + d.offset_amount;
    if (offset_bits < 2 || clear_bits(d.base, j, needs) < 2) continue;
    plan.aligned[j] = true;
    checked_aligned |= needs;
  }
  for (unsigned n = 0; n < 15; ++n)
    if ((checked_aligned >> n) & 1u) append_format(plan.windows_hold, " || (_gr%u & 3u)", n);
  if (plan.checks_calls && !plan.bound.empty()) plan.windows_hold += " || !_inline_calls";
}

// The run's entry: the pc, the poll, and the locals every pass reads (the
// wait table, the windows, flags and registers).
// `alone`: the copy for the buffer on is the run's only one (see
// emit_batched_run), and opens the run.
void emit_run_locals(const std::vector<BatchPiece>& run, const RunPlan& plan, std::string& out, bool buffered,
                     bool alone = false) {
  const uint32_t id = plan.id;
  if (buffered && !alone) {
    // After the copy for the buffer off, which always leaves by a jump.
    out += "    if (overlay_batch_ready()) {\n";
  } else {
    out += run.front().label + run.front().comment;
    append_format(out, "    g_cpu.R[15] = 0x%08Xu;\n", id);
    out += kInstructionPoll;
    // Cartridge code has a copy of the run for the prefetch buffer on (or
    // while it is on runs instruction by instruction, each timed by it).
    out += !in_cartridge(id) ? "    if (overlay_batch_ready()) {\n"
           : alone           ? "    if (overlay_batch_ready() && g_ovl->waits->prefetch_enabled) {\n"
                             : "    if (overlay_batch_ready() && !g_ovl->waits->prefetch_enabled) {\n";
  }
  if (buffered) {
    // The same for the copy for the buffer on, which also hands on its
    // time and the buffer's chain (JP_).
    out += "    _chain_limit = overlay_batch_left();\n    _chain_owed = 0u;\n";
    out += "    _chain_clock = *g_ovl->clock;\n    OVERLAY_RUN_CHAIN_TAKE();\n";
    append_format(out, "    JP_%08X:;\n", id);
    out += "    const int64_t _limit = _chain_limit;\n    uint64_t _owed = _chain_owed;\n";
    out += "    const uint64_t _run_clock = _chain_clock;\n    uint32_t _lead = 0u;\n";
  } else {
    // Another run of the function that leaves for this one's start, where
    // nothing happens before the next event, comes in at J_ with what it
    // owes and its bound (see chain_line): no tick, poll or check between.
    out += "    _chain_limit = overlay_batch_left();\n    _chain_owed = 0u;\n";
    append_format(out, "    J_%08X:;\n", id);
    out += "    const int64_t _limit = _chain_limit;\n    uint64_t _owed = _chain_owed;\n";
  }
  // Only the copy for the buffer on has its sites (and takes their chain).
  out += buffered ? "    OVERLAY_RUN_CHAINED_LOCALS();\n" : "    OVERLAY_RUN_OFF_LOCALS();\n";
  out += "    const OverlayWaitStateTable _wt = *g_ovl->waits;\n";
  // Whether the callees a piece takes in place may run so: nothing the run
  // does can change it.
  bool inline_calls = false;
  for (const BatchPiece& p : run) inline_calls = inline_calls || p.bails;
  if (inline_calls) out += "    const int _inline_calls = overlay_inline_calls_ready();\n";
  if (plan.memory) {
    out += "    uint64_t _act = 0u;\n";
    for (const BatchPiece& p : run)
      if (p.memory) append_format(out, "    OverlayWindow _w_%08X = OVERLAY_WINDOW_EMPTY;\n", p.pc);
  }
  if (plan.flags)
    out += std::string(plan.carry_form.empty() ? "    uint32_t _fn, _fz, _fc, _fv;\n"
                                               : "    uint32_t _fn, _fz, _fr, _fb;\n") +
           "    " + flags_macro(plan.carry_form, "LOAD") + "();\n";
  for (unsigned n = 0; n < 15; ++n)
    if ((plan.used >> n) & 1u) append_format(out, "    uint32_t _gr%u = g_cpu.R[%u];\n", n, n);
}

// The bound's part that stays the same through the run goes in a local; the
// rest, the cycles of the accesses' windows which the checked pass fills,
// into `plan.windows`. The first pass is a checked one.
void emit_bound_locals(RunPlan& plan, std::string& out) {
  std::string fixed;
  const std::string& bound = plan.bound;
  size_t from = 0;
  for (size_t at = bound.find(" + ", from);; at = bound.find(" + ", from)) {
    const std::string term = bound.substr(from, at == std::string::npos ? std::string::npos : at - from);
    std::string& part = term.find(".cycles") != std::string::npos ? plan.windows : fixed;
    part += (part.empty() ? "" : " + ") + term;
    if (at == std::string::npos) break;
    from = at + 3;
  }
  out += "    const int64_t _bound = (int64_t)(" + (fixed.empty() ? std::string("0u") : fixed) + ");\n";
  out += "    int64_t _room;\n";
  if (!plan.pass_fixed.empty()) out += "    uint64_t _pass_cyc;\n";
  // Passes counted, their activity added where the unchecked passes end.
  if (!plan.pass_activity.empty()) out += "    uint64_t _passes = 0u;\n";
  append_format(out, "    goto C_%08X;\n", plan.id);
}

// How one copy of the unchecked pass is written out. Its instructions go
// round at `head`; its ways out go to the G_ labels. Jumps inside the pass
// go to labels after `labels` (the head where empty).
struct PassForm {
  std::string head;
  std::string labels;
};

// Piece `i`'s body in the unchecked pass: aligned words unrotated, shared
// windows, accesses that trust their window and leave by the pass's own
// ways, and its branches going round or on inside the pass.
std::string unchecked_body(const std::vector<BatchPiece>& run, const RunPlan& plan, size_t i, const PassForm& form) {
  const BatchPiece& p = run[i];
  const std::string& inside = form.labels.empty() ? form.head : form.labels;
  const char exit = 'G';
  std::string body = plan.fast_bodies[i];
  if (plan.aligned[i]) {
    const std::string sx = hex_suffix(p.pc), ea = "_ea" + sx, v = "_v" + sx;
    replace_all(body,
                "uint32_t _rot = (" + ea + " & 3u) * 8u; " + v + " = (_w >> _rot) | (_w << ((32u - _rot) & 31u));",
                v + " = _w;");
    replace_all(body, ea + " & ~3u", ea);
  }
  if (plan.same_as[i] >= 0) {
    const std::string uncounted = plan.pass_activity.empty() ? "" : "_UNCOUNTED";
    char from[64], to[64];
    std::snprintf(from, sizeof from, "(OVERLAY_BATCH_WINDOW, F_%08X, _w_%08X, ", p.pc, p.pc);
    std::snprintf(to, sizeof to, "_SAME%s(_w_%08X, _w_%08X, ", uncounted.c_str(), run[plan.same_as[i]].pc, p.pc);
    replace_all(body, std::string("OVERLAY_BATCH_READ") + from, std::string("OVERLAY_BATCH_READ") + to);
    replace_all(body, std::string("OVERLAY_BATCH_WRITE") + from, std::string("OVERLAY_BATCH_WRITE") + to);
  }
  replace_all(body, "(OVERLAY_BATCH_WINDOW, ", "(OVERLAY_BATCH_WINDOW_HIT, ");
  if (p.memory) {
    const std::string f = "F" + hex_suffix(p.pc), g = exit + hex_suffix(p.pc);
    const char* read = plan.pass_activity.empty() ? "OVERLAY_BATCH_READ(" : "OVERLAY_BATCH_READ_UNCOUNTED(";
    const char* write = plan.pass_activity.empty() ? "OVERLAY_BATCH_WRITE(" : "OVERLAY_BATCH_WRITE_UNCOUNTED(";
    replace_all(body, "OVERLAY_BATCH_READ(OVERLAY_BATCH_WINDOW_HIT, " + f,
                std::string(read) + "OVERLAY_BATCH_WINDOW_HIT, " + g);
    replace_all(body, "OVERLAY_BATCH_WRITE(OVERLAY_BATCH_WINDOW_HIT, " + f,
                std::string(write) + "OVERLAY_BATCH_WINDOW_HIT, " + g);
    replace_all(body, "OVERLAY_BATCH_SPAN(OVERLAY_BATCH_WINDOW_HIT, " + f,
                "OVERLAY_BATCH_SPAN(OVERLAY_BATCH_WINDOW_HIT, " + g);
  }
  if (p.bails)
    replace_all(body, "goto F" + hex_suffix(p.pc) + ";", std::string("goto ") + exit + hex_suffix(p.pc) + ";");
  if (p.loop_to) {
    std::string back = "{\n    _owed += OVERLAY_PASS_CYCLES(" + p.cycle_var + ");\n" + plan.pass_end;
    back += "    goto " + form.head + ";\n    }";
    replace_all(body, "OVERLAY_LOOP_BACK", back);
  }
  if (p.jump_to) {
    // On at the target in this pass; out of the run, the branch again
    // in the checked pass, as a miss goes on there.
    std::string jump = "{\n";
    if (plan.jump_piece[i] >= 0)
      jump += "    _owed += OVERLAY_PASS_CYCLES(" + p.cycle_var + ");\n    goto " + inside + hex_suffix(p.jump_to) +
              ";\n    }";
    else
      append_format(jump, "    goto %c_%08X;\n    }", exit, p.pc);
    replace_all(body, "OVERLAY_JUMP", jump);
  }
  return body;
}

// One copy of the unchecked pass, in the form `form` gives.
std::string unchecked_pass_text(const std::vector<BatchPiece>& run, const RunPlan& plan, const PassForm& form) {
  const std::string& inside = form.labels.empty() ? form.head : form.labels;
  std::string text;
  for (size_t i = 0; i < run.size(); ++i) {
    const BatchPiece& p = run[i];
    const std::string body = unchecked_body(run, plan, i, form);
    if (plan.jump_target[i]) text += "    " + inside + hex_suffix(p.pc) + ":;\n";
    text += p.comment + "    {\n" + plan.fast_cycles[i] + body + "    _owed += OVERLAY_PASS_CYCLES(" + p.cycle_var +
            ");\n    }\n";
  }
  return text + plan.pass_end + plan.passes_done;
}

// A miss goes on in the checked pass at its own instruction, which moves
// the window (or leaves where the memory is not plain): the rest of the
// pass cannot reach the next event either way. So does a branch out of
// the run, which the checked pass takes again, and a call or a return
// that does not go on in place, which leaves from there with the cycles
// owed up to it. Marks the pieces resumed so.
void emit_miss_exits(const std::vector<BatchPiece>& run, RunPlan& plan, std::string& out) {
  for (size_t i = 0; i < run.size(); ++i) {
    const bool leaves = run[i].jump_to && plan.jump_piece[i] < 0;
    const bool bails =
        run[i].bails && plan.fast_bodies[i].find("goto F" + hex_suffix(run[i].pc) + ";") != std::string::npos;
    if ((!run[i].memory || plan.same_as[i] >= 0) && !leaves && !bails) continue;
    append_format(out, "    G_%08X:\n", run[i].pc);
    out += plan.passes_done;
    if (!plan.pass_activity.empty() && !plan.activity_before[i].empty())
      out += "    _act += " + plan.activity_before[i] + ";\n";
    if (!plan.fixed_before[i].empty()) out += "    _owed += " + plan.fixed_before[i] + ";\n";
    append_format(out, "    goto K_%08X;\n", run[i].pc);
    plan.resumes[i] = true;
  }
}

// The unchecked passes and their ways out, ahead of the checked pass. The
// unchecked pass never moves a window, so what it may owe before the next
// event is fixed once it starts: one compare per pass (none passes while
// an access that shares another's window finds its own not holding that
// one, or while a register taken as aligned is not, as nothing owed is
// below INT64_MIN).
void emit_unchecked_passes(const std::vector<BatchPiece>& run, RunPlan& plan, std::string& out) {
  const uint32_t id = plan.id;
  const std::string room = "_limit - _bound" + (plan.windows.empty() ? "" : " - (int64_t)(" + plan.windows + ")");
  out += "    _room = " + (plan.windows_hold.empty() ? room : plan.windows_hold.substr(4) + " ? INT64_MIN : " + room) +
         ";\n";
  if (!plan.pass_fixed.empty()) out += "    _pass_cyc = " + plan.pass_fixed + ";\n";
  plan.pass_end = std::string(plan.pass_fixed.empty() ? "" : "    _owed += _pass_cyc;\n") +
                  (plan.pass_activity.empty() ? "" : "    ++_passes;\n");
  plan.passes_done = std::string(
      plan.pass_activity.empty() ? "" : "    _act += _passes * (" + plan.pass_activity + ");\n    _passes = 0u;\n");
  const std::string head = "U" + hex_suffix(id);
  out += "    " + head + ":;\n    if (OVERLAY_LIKELY((int64_t)_owed < _room)) {\n" +
         unchecked_pass_text(run, plan, {head, ""});
  append_format(out, "    goto E_%08X;\n", id);
  emit_miss_exits(run, plan, out);
  out += "    }\n" + plan.passes_done;
  append_format(out, "    C_%08X:;\n", id);
}

// A checked branch back: round again with the branch's own tick where it
// reaches the next event, then the run's first instruction.
std::string checked_loop_back(const BatchPiece& p, const RunPlan& plan, const std::string& reaches) {
  const std::string& v = p.cycle_var;
  std::string back = "{\n" + reaches + plan.store + "        overlay_batch_tick(_owed);\n";
  append_format(back, "        g_cpu.R[15] = 0x%08Xu;\n", p.loop_to);
  back += "        runtime_tick(" + v + ");\n";
  append_format(back, "        goto L_%08X;\n    }\n", p.loop_to);
  back += "    _owed += " + v + ";\n";
  append_format(back, "    goto T_%08X;\n    }", plan.id);
  return back;
}

// Opens a line of a run's way into another run, followed by the label it
// goes to and "*/" (see resolve_run_chains).
constexpr char kChainMark[] = "/*chain ";

// A way out of a run into the start of another batched run of the function
// (`target`): where `when` holds, the other run goes on at once with the
// cycles `owed` and this run's bound. Resolved once the whole function is
// written (resolve_run_chains): a line whose target starts no such run goes.
// `buffered`: the copy for the buffer on, which goes on in that copy of the
// other run with its time and the buffer's chain.
std::string chain_to(uint32_t target, const std::string& when, const std::string& owed, bool buffered) {
  const char* label = buffered ? "JP_" : "J_";
  std::string line;
  append_format(line, "        %s%s%08X*/ %s{ _chain_owed = %s; _chain_limit = _limit; %sgoto %s%08X; }\n", kChainMark,
                label, target, when.empty() ? "" : ("if (" + when + ") ").c_str(), owed.c_str(),
                buffered ? "_chain_clock = _run_clock; OVERLAY_RUN_CHAIN_PASS(); " : "", label, target);
  return line;
}

// A branch's way out (its cycles `cycles` on top of what the run owes): where
// they end before the next event and, for a jump between ranges, the jump
// may be made in place.
std::string chain_line(uint32_t target, const std::string& cycles, bool range_jump, bool buffered) {
  return chain_to(target, "!OVERLAY_REACHES(" + cycles + ")" + (range_jump ? " && overlay_range_jump_ready()" : ""),
                  "_owed + " + cycles, buffered);
}

// A run falling out of its last piece into the run after it: what is owed
// ends before the next event (the last piece checked it).
std::string chain_fall_line(const std::string& next_pc, bool buffered) {
  unsigned next = 0;
  if (std::sscanf(next_pc.c_str(), "0x%8Xu", &next) != 1) return {};
  return chain_to(next, "", "_owed", buffered);
}

// A checked forward branch taken: the branch's own tick where it reaches
// the next event or leaves the run, then the one-by-one path at the
// target; else on at the target's piece.
// `buffered`: the copy for the buffer on (see chain_line).
std::string checked_jump(const BatchPiece& p, const RunPlan& plan, size_t i, const std::string& reaches,
                         bool buffered) {
  const std::string& v = p.cycle_var;
  std::string jump = "{\n";
  const bool inside = plan.jump_piece[i] >= 0;
  if (inside) jump += reaches;
  jump += plan.stores[i];
  if (!inside) jump += chain_line(p.jump_to, v, !p.leave.empty(), buffered);
  jump += "        overlay_batch_tick(_owed);\n";
  append_format(jump, "        g_cpu.R[15] = 0x%08Xu;\n", p.jump_to);
  jump += "        runtime_tick(" + v + ");\n";
  if (!p.leave.empty())
    jump += p.leave;
  else
    append_format(jump, "        goto %c_%08X;\n", inside ? 'S' : 'L', p.jump_to);
  if (inside) {
    jump += "    }\n    _owed += " + v + ";\n";
    append_format(jump, "    goto K_%08X;\n", p.jump_to);
  }
  jump += "    }";
  return jump;
}

// The checked pass: every instruction looks at the next event and moves
// the windows it misses. A tick that reaches the next event is the
// instruction's own, as it would be one by one; the rest of the run then
// goes one by one.
void emit_checked_pass(const std::vector<BatchPiece>& run, RunPlan& plan, std::vector<std::string>& bodies,
                       std::string& out, bool buffered) {
  share_windows(run, bodies);
  for (size_t i = 0; i < run.size(); ++i) {
    const BatchPiece& p = run[i];
    const std::string v = p.cycle_var;
    const std::string reaches = "    if (OVERLAY_UNLIKELY((int64_t)(_owed + " + v + ") >= _limit)) {\n";
    if (p.loop_to) replace_all(bodies[i], "OVERLAY_LOOP_BACK", checked_loop_back(p, plan, reaches));
    if (p.jump_to) replace_all(bodies[i], "OVERLAY_JUMP", checked_jump(p, plan, i, reaches, buffered));
    if (plan.jump_target[i] || plan.resumes[i]) append_format(out, "    K_%08X:;\n", p.pc);
    replace_all(bodies[i], kCalleeStore, plan.stores[i]);
    out += p.comment + "    {\n" + batch_cycles(p) + bodies[i];
    out += reaches;
    out += plan.stores[i];
    out += "        overlay_batch_tick(_owed);\n";
    out += "        g_cpu.R[15] = " + p.next_pc + ";\n";
    out += "        " + (p.tick.empty() ? "runtime_tick(" + v + ");" : p.tick) + "\n";
    if (i + 1 < run.size())
      append_format(out, "        goto S_%08X;\n", run[i + 1].pc);
    else
      append_format(out, "        goto B_%08X;\n", plan.id);
    out += "    }\n";
    out += "    _owed += " + v + ";\n    }\n";
  }
}

// The run's instructions one by one, where it leaves or does not start.
void emit_one_by_one(const std::vector<BatchPiece>& run, std::string& out) {
  const uint32_t id = run.front().pc;
  append_format(out, "S_%08X:;\n    {\n", id);
  out += run.front().rest + "    }\n";
  for (size_t i = 1; i < run.size(); ++i) {
    out += run[i].label;
    append_format(out, "S_%08X:;\n", run[i].pc);
    out += run[i].comment + "    {\n" + run[i].text + "    }\n";
  }
  append_format(out, "B_%08X:;\n", id);
}

// The run's ends: falling out of the last piece, the misses that go on
// one by one at their own instruction, and that one-by-one path, where a
// resume or a branch into the run lands too.
void emit_run_exits(const std::vector<BatchPiece>& run, const RunPlan& plan, const std::string& buffered,
                    std::string& out) {
  const uint32_t id = plan.id;
  if (!plan.bound.empty()) append_format(out, "    E_%08X:;\n", id);
  out += plan.store + chain_fall_line(run.back().next_pc, false);
  out += "    g_cpu.R[15] = " + run.back().next_pc + ";\n";
  append_format(out, "    overlay_batch_tick(_owed);\n    goto B_%08X;\n", id);
  for (size_t i = 0; i < run.size(); ++i)
    if (const BatchPiece& p = run[i]; p.memory || p.bails) {
      append_format(out, "    F_%08X:\n", p.pc);
      out += plan.stores[i];
      append_format(out, "    overlay_batch_tick(_owed);\n    goto S_%08X;\n", p.pc);
    }
  out += "    }\n" + buffered;
  emit_one_by_one(run, out);
}

}  // namespace

namespace {

// The run reads the wait-table entries it names from locals, one a line at
// its entry, in place of a copy of the whole table: the copy cost more than
// the run's own work in short runs. A window that moves asks the live table,
// which no run changes (a write to the wait control is no plain memory and
// leaves the run). A cartridge run's copy for the buffer off knows the
// flag (its copy for the buffer on has no buffer-off lines). Text that
// names the table otherwise keeps the copy.
void wait_entries_in_locals(std::string& out, uint32_t id) {
  const std::string copy = "    const OverlayWaitStateTable _wt = *g_ovl->waits;\n";
  const size_t copy_at = out.find(copy);
  if (copy_at == std::string::npos) return;
  std::string text = out.substr(copy_at + copy.size());
  const bool cartridge = (id >> 24) >= 8 && (id >> 24) <= 13;
  if (cartridge) replace_all(text, " && !_wt.prefetch_enabled", "");
  replace_all(text, "!_wt.prefetch_enabled", "!_wpf");
  replace_all(text, "overlay_mem_cycles_in(&_wt,", "overlay_mem_cycles_in(g_ovl->waits,");
  std::string locals;
  if (text.find("_wpf") != std::string::npos) locals += "    const uint32_t _wpf = g_ovl->waits->prefetch_enabled;\n";
  // The entries named, from one look through the text (not one a kind and
  // region: the runs of a large function made that most of its emission).
  static constexpr const char* kKinds[] = {"n16", "s16", "n32", "s32"};
  uint64_t named = 0;  // bit 16 * kind + region
  for (size_t at = text.find("_wt."); at != std::string::npos; at = text.find("_wt.", at + 4))
    for (unsigned k = 0; k < 4; ++k)
      if (text.compare(at + 4, 3, kKinds[k]) == 0 && at + 8 < text.size() && text[at + 7] == '[') {
        unsigned r = 0;
        size_t d = at + 8;
        for (; d < text.size() && std::isdigit(uint8_t(text[d])) && r < 16; ++d) r = r * 10 + unsigned(text[d] - '0');
        if (d < text.size() && text[d] == ']' && d > at + 8 && r < 16) named |= uint64_t(1) << (16 * k + r);
      }
  for (unsigned k = 0; k < 4; ++k) {
    const char* kind = kKinds[k];
    for (unsigned r = 0; r < 16; ++r) {
      char entry[24], name[16];
      std::snprintf(entry, sizeof entry, "_wt.%s[%u]", kind, r);
      std::snprintf(name, sizeof name, "_w%s_%u", kind, r);
      if (!(named >> (16 * k + r) & 1u)) continue;
      replace_all(text, std::string("(uint32_t)") + entry, name);
      replace_all(text, entry, name);
      append_format(locals, "    const uint32_t %s = g_ovl->waits->%s[%u];\n", name, kind, r);
    }
  }
  // Any other use of the table (an index worked out at run time) keeps the copy.
  const auto in_name = [&](size_t i) {
    return i < text.size() && (token_start(text[i]) || std::isdigit(uint8_t(text[i])));
  };
  for (size_t at = text.find("_wt"); at != std::string::npos; at = text.find("_wt", at + 1))
    if ((at == 0 || !in_name(at - 1)) && !in_name(at + 3)) return;
  out.replace(copy_at, std::string::npos, locals + text);
}

}  // namespace

namespace {

// The sites of a run's copy for the buffer on that may skip the chain's
// version check (the header's OVERLAY_RUN_SITE_IN), found in its text by
// following its flow line by line: the sites that may come last before each
// on the ways there (none known after a label other than a forward jump's
// inside the run, or after a cartridge access at a constant address, which
// ends every chain), and whether the cycles since are the one site's cost and
// a constant. The text is the emitter's own, one statement a line; a line of
// another shape gives the run no such sites.
class SiteFlow {
 public:
  struct Site {
    size_t at = 0;            // the macro's name in the text
    size_t name_length = 0;   // up to its "("
    std::vector<int> before;  // the sites that may come last before it
    bool known = false;       // ... and nothing else may
    bool fixed = false;       // the cycles since `before` (one) are its cost and a constant
  };

  // False where the text has a shape the flow does not follow.
  bool follow(const std::string& text) {
    code_ = without_comments(text);
    forward_jumps();
    for (size_t from = 0; from < code_.size();) {
      size_t end = code_.find('\n', from);
      if (end == std::string::npos) end = code_.size();
      if (!line(from, end)) return false;
      from = end + 1;
    }
    return blocks_.empty();
  }

  std::vector<Site> sites;

 private:
  // What the flow knows where it is: the sites that may have come last on
  // the ways here (`known`: no other way; `leaves`: no way goes on here),
  // and, with one, its cycle variable where it adds a constant to its cost,
  // how often `_owed` grew since and whether nothing else named the variable.
  struct State {
    std::vector<int> last;
    bool known = false;
    bool leaves = false;
    std::string var;
    int adds = 0;
    bool clean = false;
    bool operator==(const State&) const = default;
  };
  static State left() { return State{{}, true, true, {}, 0, false}; }
  enum class Kind { plain, cond, orelse };
  struct Block {
    Kind kind;
    State at_open;
    State arm_end;  // (an else's) where the way taken ended
  };

  static State join(const State& a, const State& b) {
    if (a.leaves) return b;
    if (b.leaves) return a;
    if (a == b) return a;
    State j;
    j.known = a.known && b.known;
    if (j.known) {
      j.last = a.last;
      for (int s : b.last)
        if (std::find(j.last.begin(), j.last.end(), s) == j.last.end()) j.last.push_back(s);
    }
    return j;
  }

  static std::string without_comments(const std::string& text) {
    std::string out = text;
    for (size_t at = out.find("/*"); at != std::string::npos; at = out.find("/*", at)) {
      const size_t close = out.find("*/", at + 2);
      // A way into another run, kept or dropped later (resolve_run_chains):
      // always before a way out of its own, so passed over.
      const bool chain = out.compare(at, std::strlen(kChainMark), kChainMark) == 0;
      size_t end = chain ? out.find('\n', at) : close == std::string::npos ? out.size() : close + 2;
      if (end == std::string::npos) end = out.size();
      std::fill(out.begin() + ptrdiff_t(at), out.begin() + ptrdiff_t(end), ' ');
      at = end;
    }
    return out;
  }

  // The labels of forward jumps inside the run (K_): every jump to one a
  // statement of its own before it. Their ways in are all in the text.
  void forward_jumps() {
    std::unordered_set<std::string> bad;
    for (size_t at = code_.find("K_"); at != std::string::npos; at = code_.find("K_", at + 2)) {
      if (at > 0 && (token_start(code_[at - 1]) || std::isdigit(uint8_t(code_[at - 1])))) continue;
      const std::string name = code_.substr(at, 10);
      if (code_.compare(at + 10, 2, ":;") == 0) {
        if (!joins_.insert(name).second) bad.insert(name);
        continue;
      }
      const auto [begin, end] = line_around(code_, at);
      const size_t first = code_.find_first_not_of(' ', begin);
      const bool own =
          code_.compare(first, at - first, "goto ") == 0 && code_.compare(at + 10, 2, ";\n") == 0 && at + 12 == end;
      if (!own || joins_.count(name)) bad.insert(name);
    }
    for (const std::string& name : bad) joins_.erase(name);
  }

  static bool starts(const std::string& t, const std::string& head) { return t.compare(0, head.size(), head) == 0; }
  static bool ends(const std::string& t, const char* tail) {
    const size_t n = std::strlen(tail);
    return t.size() >= n && t.compare(t.size() - n, n, tail) == 0;
  }
  static bool identifier(const std::string& t) {
    if (t.empty() || !token_start(t[0])) return false;
    for (char ch : t)
      if (!token_start(ch) && !std::isdigit(uint8_t(ch))) return false;
    return true;
  }

  // A statement that always leaves the straight way: a jump, a return or a
  // tail dispatch (which returns).
  static bool leaving(const std::string& t) {
    return starts(t, "goto ") || starts(t, "return") || starts(t, "VELMORANT_TAIL_") ||
           (starts(t, "{ ") && ends(t, "; }") && t.find(" goto ") != std::string::npos &&
            t.find("if (") == std::string::npos);
  }

  // The site statement `t` at `at` in the text: `OVERLAY_RUN_OPCODE(v, on,
  // 0x........u, Nu);`, `v += OVERLAY_RUN_FETCH(0x........u, Nu);` or
  // `OVERLAY_RUN_REFILL(v, 0x........u, Nu);` (N 0 or 1). A site of another
  // shape is its own: nothing is known after it.
  void site(const std::string& t, size_t at) {
    static constexpr const char* kNames[] = {"OVERLAY_RUN_OPCODE(", "OVERLAY_RUN_FETCH(", "OVERLAY_RUN_REFILL("};
    size_t name = std::string::npos;
    int kind = -1;
    for (int k = 0; k < 3; ++k)
      if (const size_t n = t.find(kNames[k]); n != std::string::npos) {
        if (name != std::string::npos || t.find(kNames[k], n + 1) != std::string::npos) name = std::string::npos - 1;
        if (name == std::string::npos) name = n, kind = k;
      }
    state_ = State{};
    if (kind < 0 || name == std::string::npos - 1) return;
    std::string var, on;
    size_t args = name + std::strlen(kNames[kind]);
    if (kind == 1) {
      const size_t plus = t.find(" += ");
      if (plus == std::string::npos || plus + 4 != name) return;
      var = t.substr(0, plus);
    } else {
      const size_t comma = t.find(", ", args);
      if (name != 0 || comma == std::string::npos) return;
      var = t.substr(args, comma - args);
      args = comma + 2;
      if (kind == 0) {
        const size_t next = t.find(", ", args);
        if (next == std::string::npos) return;
        on = t.substr(args, next - args);
        args = next + 2;
      }
    }
    unsigned address = 0, form = 0;
    int used = 0;
    if (!identifier(var) || t.compare(args, 2, "0x") != 0 || t.size() < args + 11 || t[args + 10] != 'u' ||
        std::sscanf(t.c_str() + args, "0x%8Xu, %uu);%n", &address, &form, &used) != 2 ||
        args + size_t(used) != t.size() || (kind == 2 && form > 1u))
      return;
    Site s;
    s.at = at + name;
    s.name_length = std::strlen(kNames[kind]) - 1;
    s.known = was_.known && !was_.leaves && !was_.last.empty();
    if (s.known) s.before = was_.last;
    s.fixed = s.known && s.before.size() == 1 && !was_.var.empty() && was_.clean && was_.adds == 1;
    const bool constant = on.size() > 1 && on.back() == 'u' && on.find_first_not_of("0123456789") == on.size() - 1;
    state_ = State{{int(sites.size())}, true, false, constant ? var : std::string(), 0, true};
    sites.push_back(s);
  }

  // A statement line `t` (braces balanced in it), the flow going on.
  void statement(const std::string& t, size_t at) {
    if (t.find("OVERLAY_RUN_OPCODE(") != std::string::npos || t.find("OVERLAY_RUN_FETCH(") != std::string::npos ||
        t.find("OVERLAY_RUN_REFILL(") != std::string::npos) {
      was_ = state_;
      site(t, at);
      return;
    }
    if (state_.leaves) return;
    // A constant cartridge address: what a cartridge access there ends.
    if (const size_t base = t.find("_base_"); base != std::string::npos && t.size() > base + 21 &&
                                              t.compare(base + 14, 6, " = 0x0") == 0 &&
                                              std::strchr("89ABCD", t[base + 20]) != nullptr)
      cartridge_.insert("_ea_" + t.substr(base + 6, 8));
    if (starts(t, "OVERLAY_RUN_LOAD(") || starts(t, "OVERLAY_RUN_DATA(")) {
      const size_t ea = t.find("_ea_");
      if (ea != std::string::npos && cartridge_.count(t.substr(ea, 12))) state_ = State{};
    }
    if (!state_.var.empty()) {
      if (t == "_owed += " + state_.var + ";")
        ++state_.adds;
      else if (t.find(state_.var) != std::string::npos || t.find("_owed +=") != std::string::npos ||
               t.find("_owed =") != std::string::npos)
        state_.clean = false;
    }
    if (starts(t, "goto K_") && joins_.count(t.substr(5, 10))) {
      auto [it, fresh] = pending_.try_emplace(t.substr(5, 10), state_);
      if (!fresh) it->second = join(it->second, state_);
    }
    if (leaving(t)) state_ = left();
  }

  bool line(size_t from, size_t end) {
    size_t first = code_.find_first_not_of(' ', from);
    if (first == std::string::npos || first >= end) return true;
    const size_t last = code_.find_last_not_of(' ', end - 1);
    std::string t = code_.substr(first, last + 1 - first);
    if (pending_else_) {
      // The way not taken of the `if` just closed.
      pending_else_ = false;
      const State arm_end = state_;
      state_ = pending_open_;
      if (starts(t, "else ")) {
        t.erase(0, 5);
        first += 5;
        if (t == "{") {
          blocks_.push_back({Kind::orelse, pending_open_, arm_end});
          return true;
        }
        if (std::count(t.begin(), t.end(), '{') != std::count(t.begin(), t.end(), '}')) return false;
        statement(t, first);
        state_ = join(arm_end, state_);
        return true;
      }
      state_ = join(arm_end, state_);
    }
    if ((ends(t, ":;") || ends(t, ":")) && identifier(t.substr(0, t.find(':')))) {
      const std::string name = t.substr(0, t.find(':'));
      const auto way = pending_.find(name);
      state_ = !joins_.count(name) ? State{} : way == pending_.end() ? state_ : join(state_, way->second);
      return true;
    }
    const auto opens = std::count(t.begin(), t.end(), '{'), closes = std::count(t.begin(), t.end(), '}');
    if (t == "{") {
      blocks_.push_back({Kind::plain, state_, {}});
      return true;
    }
    if (t == "}" || t == "};") {
      if (blocks_.empty()) return false;
      const Block b = blocks_.back();
      blocks_.pop_back();
      if (b.kind == Kind::cond) {
        pending_else_ = true;
        pending_open_ = b.at_open;
      } else if (b.kind == Kind::orelse) {
        state_ = join(b.arm_end, state_);
      }
      return true;
    }
    if (starts(t, "if (") && ends(t, "{") && opens == closes + 1) {
      // (Its condition only reads what it names.)
      if (t.find("OVERLAY_RUN_") != std::string::npos || t.find("goto ") != std::string::npos) return false;
      blocks_.push_back({Kind::cond, state_, {}});
      return true;
    }
    if (opens != closes || starts(t, "else") || starts(t, "}") || starts(t, "case ") || starts(t, "switch") ||
        starts(t, "for ") || starts(t, "while") || starts(t, "do "))
      return false;
    statement(t, first);
    return true;
  }

  std::string code_;
  State state_, was_;
  std::vector<Block> blocks_;
  bool pending_else_ = false;
  State pending_open_;
  std::unordered_set<std::string> cartridge_, joins_;
  std::unordered_map<std::string, State> pending_;
};

// Marks the sites of a run's copy for the buffer on in its text `out` that
// skip the chain's version check (see SiteFlow), each with the sites
// before it rows in the run's array of memos, and on every site before one
// the rows after it (two at most; a site a third would follow checks in
// full). How many rows there are.
unsigned mark_linked_sites(std::string& out) {
  SiteFlow flow;
  if (!flow.follow(out)) return 0;
  std::vector<SiteFlow::Site>& sites = flow.sites;
  const size_t n = sites.size();
  std::vector<std::vector<int>> after(n);
  for (size_t i = 0; i < n; ++i) {
    if (!sites[i].known) continue;
    bool room = true;
    for (int b : sites[i].before) room = room && after[size_t(b)].size() < 2;
    if (!room) {
      sites[i].known = false;
      continue;
    }
    for (int b : sites[i].before) after[size_t(b)].push_back(int(i));
  }
  std::vector<int> row(n, -1);
  int rows = 0;
  for (size_t i = 0; i < n; ++i)
    if (sites[i].known || !after[i].empty()) row[i] = rows++;
  // In one pass (see replace_all).
  std::string marked;
  marked.reserve(out.size() + 24 * size_t(rows));
  size_t done = 0;
  for (size_t i = 0; i < n; ++i) {
    if (row[i] < 0) continue;
    const size_t name_end = sites[i].at + sites[i].name_length, close = out.find(");", name_end);
    const unsigned role = !sites[i].known ? 1u : sites[i].fixed ? 0u : 2u;
    int next[2] = {-1, -1};
    for (size_t k = 0; k < after[i].size(); ++k) next[k] = row[size_t(after[i][k])];
    marked.append(out, done, name_end - done);
    marked += "_IN";
    marked.append(out, name_end, close - name_end);
    append_format(marked, ", %d, %u, %d, %d", row[i], role, next[0], next[1]);
    done = close;
  }
  marked.append(out, done, std::string::npos);
  out = std::move(marked);
  return unsigned(rows);
}

}  // namespace

// The run's copy for the prefetch buffer on: the checked pass alone, each
// instruction timed by the buffer at the run's time, its labels its own.
std::string buffered_run_copy(const std::vector<BatchPiece>& run, RunPlan& plan, bool alone) {
  const uint32_t id = plan.id;
  std::string out;
  emit_run_locals(run, plan, out, true, alone);
  const size_t pass = out.size();
  append_format(out, "    T_%08X:;\n", id);
  emit_checked_pass(run, plan, plan.bodies_on, out, true);
  out += plan.store + chain_fall_line(run.back().next_pc, true) + "    g_cpu.R[15] = " + run.back().next_pc + ";\n";
  append_format(out, "    overlay_batch_tick(_owed);\n    goto B_%08X;\n", id);
  for (size_t i = 0; i < run.size(); ++i)
    if (run[i].memory || run[i].bails) {
      append_format(out, "    F_%08X:\n", run[i].pc);
      out += plan.stores[i];
      append_format(out, "    overlay_batch_tick(_owed);\n    goto S_%08X;\n", run[i].pc);
    }
  out += "    }\n";
  if (const unsigned rows = mark_linked_sites(out); rows != 0) {
    char line[40];
    std::snprintf(line, sizeof line, "    OVERLAY_RUN_LINKED_MEMOS(%u);\n", rows);
    out.insert(pass, line);
  }
  char from[16], to[16];
  std::snprintf(from, sizeof from, "T_%08X", id);
  std::snprintf(to, sizeof to, "TP_%08X", id);
  replace_word(out, from, to);
  for (const BatchPiece& p : run)
    for (const char kind : {'K', 'F'}) {
      std::snprintf(from, sizeof from, "%c_%08X", kind, p.pc);
      std::snprintf(to, sizeof to, "%cP_%08X", kind, p.pc);
      replace_word(out, from, to);
    }
  wait_entries_in_locals(out, id);
  return out;
}

std::string resolve_run_chains(std::string text) {
  const size_t mark = std::strlen(kChainMark);
  // The chained entries there are, from one look through the text.
  std::unordered_set<std::string> labels;
  for (const char* prefix : {" J_", " JP_"})
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
      const size_t name = at + 1, colon = text.find(":;", name);
      if (colon != std::string::npos && colon - name <= 11) labels.insert(text.substr(name, colon - name));
    }
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  for (size_t m = text.find(kChainMark); m != std::string::npos; m = text.find(kChainMark, done)) {
    const size_t line_break = text.rfind('\n', m);
    const size_t begin = line_break == std::string::npos ? 0 : line_break + 1;
    size_t end = text.find('\n', m);
    end = end == std::string::npos ? text.size() : end + 1;
    const size_t close = text.find("*/", m);
    out.append(text, done, begin - done);
    if (close < end && labels.count(text.substr(m + mark, close - m - mark))) {
      out.append(text, begin, m - begin);
      out.append(text, close + 3, end - close - 3);
    }
    done = end;
  }
  out.append(text, done, std::string::npos);
  std::string locals;
  if (out.find("_chain_limit") != std::string::npos) locals += "    int64_t _chain_limit;\n    uint64_t _chain_owed;\n";
  if (out.find("_chain_clock") != std::string::npos)
    locals += "    uint64_t _chain_clock;\n    OVERLAY_RUN_CHAIN_LOCALS();\n";
  return locals + out;
}

std::string emit_batched_run(const std::vector<BatchPiece>& run, bool buffered) {
  RunPlan plan;
  plan_bodies(run, plan, buffered);
  plan_forward_branches(run, plan);
  plan_unchecked_bound(run, plan);
  plan_pass_activity(run, plan);
  plan_fixed_cycles(run, plan);
  plan_same_windows(run, plan);
  plan_aligned_words(run, plan);

  // Built for a game that runs with the prefetch buffer on: the buffer's
  // copy alone (while the buffer is off the run goes instruction by
  // instruction), so that the object is no larger than one built for the
  // buffer off.
  const bool alone = buffered && !plan.bodies_on.empty();
  const std::string copy = plan.bodies_on.empty() ? std::string() : buffered_run_copy(run, plan, alone);
  std::string out;
  if (alone) {
    out = copy;
    emit_one_by_one(run, out);
    return out;
  }
  emit_run_locals(run, plan, out, false);
  if (!plan.bound.empty()) emit_bound_locals(plan, out);
  append_format(out, "    T_%08X:;\n", plan.id);
  if (!plan.bound.empty()) emit_unchecked_passes(run, plan, out);
  emit_checked_pass(run, plan, plan.bodies, out, false);
  emit_run_exits(run, plan, copy, out);
  wait_entries_in_locals(out, plan.id);
  return out;
}

namespace {

// The term `var` is first set to in an instruction's text (after its
// frame): "" when the text does not start so.
std::string declared_cycles(const std::string& text, const std::string& var) {
  const std::string decl = "    uint32_t " + var + " = ";
  const size_t at = text.find(decl);
  if (at == std::string::npos) return {};
  const size_t end = text.find(";\n", at);
  if (end == std::string::npos) return {};
  return text.substr(at + decl.size(), end - at - decl.size());
}

// The call's own cycles (its declaration and what its branch adds, up to its
// tick) as one expression; "" when the text is not of that shape. A Thumb
// pair's second half works its target out from the link register: the
// expression takes `target`.
std::string call_cycles(const std::string& text, uint32_t pc, bool thumb_call, uint32_t target) {
  const std::string var = cycle_var_name(pc);
  std::string total = declared_cycles(text, var);
  const size_t tick = text.find("    runtime_tick(" + var + ");\n");
  if (total.empty() || tick == std::string::npos) return {};
  total = "(" + total + ")";
  const std::string adds = "    " + var + " += ";
  for (size_t at = text.find(adds); at != std::string::npos && at < tick; at = text.find(adds, at + 1)) {
    const size_t end = text.find(";\n", at);
    total += " + (" + text.substr(at + adds.size(), end - at - adds.size()) + ")";
  }
  if (thumb_call) replace_all(total, "_blt" + hex_suffix(pc), hex_literal(target));
  return total;
}

// The head of a call's piece: it leaves for the call's own text, before any
// of its work, unless callees may run in place, `cycles` (the call's
// variable, or more) end before the next event and the Thumb pair goes to
// `target`; then the link register.
std::string call_head(const DecodedInstruction& call, bool thumb_call, uint32_t target, uint32_t ret, bool thumb) {
  const uint32_t pc = call.address;
  std::string head;
  head += "    if (OVERLAY_UNLIKELY(" + call_check(pc);
  if (thumb_call)
    append_format(head, " || ((g_cpu.R[14] + %s) & ~1u) != %s", hex_literal(call.immediate24).c_str(),
                  hex_literal(target).c_str());
  append_format(head, ")) goto F_%08X;\n", pc);
  append_format(head, "    g_cpu.R[14] = %s;\n", hex_literal(ret | (thumb ? 1u : 0u)).c_str());
  return head;
}

// Whether `text` opens with the frame of the instruction at `pc`.
bool opens_with_frame(const std::string& text, uint32_t pc) {
  char frame[96];
  std::snprintf(frame, sizeof frame, "    g_cpu.R[15] = 0x%08Xu;\n", pc);
  return text.compare(0, std::strlen(frame), frame) == 0 &&
         text.compare(std::strlen(frame), std::strlen(kInstructionPoll), kInstructionPoll) == 0;
}

// Whether `call` (of `target`) is a call the batched form may take in place.
// `leaf`: a callee read again from the image up to its return, which needs
// no name of its own in this object.
bool call_in_place_shape(const DecodedInstruction& call, uint32_t target, const EmitterState& state,
                         bool leaf = false) {
  const bool thumb = state.thumb != 0;
  const bool arm_call = !thumb && call.kind == kind_value(InstructionKind::Bl);
  const bool thumb_call = thumb && call.kind == kind_value(InstructionKind::BlLo);
  const bool named = state.function_names && state.function_names->count(function_key(target, thumb));
  return (arm_call || thumb_call) && call.cond == 14 && state.pc_base.empty() &&
         (named || (leaf && state.inline_leaves)) && target >= 0x08000000u && target <= 0x0DFFFFFFu &&
         !(state.bl_jumps && state.bl_jumps->count(call.address));
}

// The state a callee's instructions are emitted in: at fixed addresses, with
// no labels, jumps or loop heads of the caller's.
EmitterState callee_state(const EmitterState& state, uint32_t target, uint32_t most) {
  // Never destroyed: a compile worker may still emit while the process exits.
  static const auto& no_addresses = *new AddressSet;
  static const auto& no_jumps = *new std::unordered_map<uint32_t, uint32_t>;
  EmitterState callee = state;
  callee.labels = &no_addresses;
  callee.idle_backedges = &no_addresses;
  callee.bl_jumps = &no_jumps;
  callee.bl_pair_targets = &no_jumps;
  callee.is_return = 0;
  callee.live_immediate = 0;
  callee.base_pc = target;
  callee.end_pc = target + most * (state.thumb ? 2u : 4u);
  return callee;
}

// The lines of `text` from its start up to `var`'s tick that time it by the
// buffer, in a batched run's form (see buffer_lines_for_run): its
// declaration as an assignment, its opcode fetch, what its branch adds and
// its refill (`fetch_only`: the first two); "" where the text is not of
// that shape.
std::string buffered_cycle_lines(const std::string& text, const std::string& var, bool fetch_only = false) {
  const size_t tick = text.find("    runtime_tick(" + var + ");\n");
  if (tick == std::string::npos) return {};
  const std::string decl = "    uint32_t " + var + " = ";
  std::string kept;
  for (size_t from = 0; from < tick;) {
    const size_t end = text.find('\n', from) + 1;  // every line before the tick ends so
    const std::string line = text.substr(from, end - from);
    from = end;
    if (starts_with(line, decl))
      kept += "    " + var + " = " + line.substr(decl.size());
    else if (line.find("runtime_buffer_opcode(") != std::string::npos ||
             (!fetch_only && (line.find(kBufferCall) != std::string::npos || starts_with(line, "    " + var + " += "))))
      kept += line;
  }
  if (!buffer_lines_for_run(kept) || kept.find("OVERLAY_RUN_OPCODE(") == std::string::npos) return {};
  return kept;
}

// Where the instruction a callee in place has just run (its cycles `var`)
// reaches the next event: the run's state stored (the marker is the piece's
// store, see emit_checked_pass), the instruction's tick, and out of the
// function at `next`, inside the callee, where the runtime goes on.
std::string callee_leave(const std::string& var, const std::string& next) {
  return "    if (OVERLAY_UNLIKELY((int64_t)(_owed + " + var + ") >= _limit)) {\n" + std::string(kCalleeStore) +
         "        OVERLAY_BATCH_LEAVE(_owed, " + next + ", " + var + ");\n        return;\n    }\n";
}

}  // namespace

bool inline_call_for_batch(const std::string& comment, const std::string& timed_text, const DecodedInstruction& call,
                           uint32_t target, const CodeImage& image, const EmitterState& state, BatchPiece& piece) {
  // A call is taken in place only by a batched run (a call stays inside its
  // region): in its copy for the buffer off, before any of its work, where
  // its cycles end before the next event; in its copy for the buffer on
  // (below), instruction by instruction.
  std::string text = timed_text;
  drop_lines(text, kBufferCall);
  constexpr uint32_t kMostInstructions = 16;
  const bool thumb = state.thumb != 0;
  const uint32_t size = thumb ? 2 : 4, pc = call.address, ret = pc + size;
  const bool thumb_call = thumb && call.kind == kind_value(InstructionKind::BlLo);
  if (!call_in_place_shape(call, target, state, true)) return false;
  const std::string var = cycle_var_name(pc);
  std::string total = call_cycles(text, pc, thumb_call, target);
  if (total.empty()) return false;

  const EmitterState callee = callee_state(state, target, kMostInstructions);
  std::string body;
  // The copy for the buffer on (cartridge code): the call, each of the
  // callee's instructions and its return timed by the buffer at the run's
  // own time, each charged as it ends, so that an event inside the callee
  // is seen after the instruction it falls in, as one by one.
  const std::string ret_text = hex_literal(ret), mode = thumb ? "1u" : "0u";
  const std::string refill_off = "runtime_refill_cycles(" + ret_text + ", " + mode + ")";
  std::string call_on = buffered_cycle_lines(timed_text, var);
  if (thumb_call) replace_all(call_on, "_blt" + hex_suffix(pc), hex_literal(target));
  bool timed = in_cartridge(pc) && !call_on.empty() && call_on.find("OVERLAY_RUN_REFILL(") != std::string::npos &&
               call_on.find("_blt") == std::string::npos;
  std::string body_on = timed ? call_on + callee_leave(var, hex_literal(target)) + "    _owed += " + var + ";\n" : "";
  const FunctionReader reader{image, target, target, thumb};
  for (uint32_t at = target;; at += size) {
    DecodedInstruction d;
    if (at - target >= kMostInstructions * size || !reader.read(at, d)) return false;
    if (d.undefined || (state.stop_pcs && state.stop_pcs->count(at))) return false;
    // A shape the form cannot carry leaves the call as it is (the caller
    // still emits).
    std::string insn;
    try {
      insn = emit_instruction(d, callee, nullptr);
    } catch (const std::invalid_argument&) {
      return false;
    }
    // (Its buffer lines are the copy for the buffer on's; its declaration is
    // the same with them or without.)
    std::string line;
    append_format(line, "    /* %08X  %s */\n", at, disassemble(d).c_str());
    if (d.kind == kind_value(InstructionKind::Bx) && d.rm == 14 && d.cond == 14) {
      // The return: the link register is still the call's, so it comes back
      // to `ret` in the caller's mode.
      const std::string own_var = cycle_var_name(at), own = declared_cycles(insn, own_var);
      if (own.empty()) return false;
      total += " + (" + own + ") + " + refill_off;
      const std::string back = buffered_cycle_lines(insn, own_var, true);
      timed = timed && !back.empty();
      if (timed)
        body_on += line + "    {\n    uint32_t " + own_var + ";\n" + back + "    " + own_var + " += " + refill_off +
                   ";\n    OVERLAY_RUN_REFILL(" + own_var + ", " + ret_text + ", " + mode + ");\n    " + var + " = " +
                   own_var + ";\n    }\n";
      break;
    }
    BatchPiece p;
    if (d.is_branch || d.writes_pc || !split_for_batch(line, insn, at, p) || p.memory || p.loop_to) return false;
    const std::string own = declared_cycles(insn, p.cycle_var);
    std::string own_in_run = own;
    replace_all(own_in_run, "g_runtime_waits.", "_wt.");
    if (own.empty() || !invariant_cycles(own_in_run)) return false;
    // Its cycles are the declared ones whether its condition holds or not
    // (a condition sets them again to the same).
    drop_lines(p.body, p.cycle_var + " = " + own + ";\n");
    if (p.body.find(p.cycle_var) != std::string::npos) return false;
    // Registers and flags only: the piece has no window to leave by.
    if (!is_data_processing(d.kind) || (!is_compare(d.kind) && d.rd == 14)) return false;
    total += " + (" + own + ")";
    body += line + "    {\n" + p.body + "    }\n";
    timed = timed && !p.body_on.empty();
    if (timed)
      body_on += line + "    {\n" + p.cycles + p.body_on + callee_leave(p.cycle_var, hex_literal(at + size)) +
                 "    _owed += " + p.cycle_var + ";\n    }\n";
  }

  if (!opens_with_frame(timed_text, pc)) return false;
  const size_t frame = timed_text.find(kInstructionPoll) + std::strlen(kInstructionPoll);
  piece.pc = pc;
  piece.comment = comment;
  piece.cycles = "    uint32_t " + var + " = " + total + ";\n";
  std::string head = call_head(call, thumb_call, target, ret, thumb);
  piece.body = head + body;
  piece.body_on.clear();
  if (timed) {
    // Out before any of its work only where callees may not run in place
    // (or the Thumb pair goes elsewhere): the copy's checks see each event.
    replace_all(head, call_check(pc), "!_inline_calls");
    piece.body_on = head + body_on;
  }
  piece.bails_timed = timed;
  piece.text = timed_text;
  piece.rest = timed_text.substr(frame);
  piece.next_pc = hex_literal(ret);
  piece.cycle_var = var;
  piece.memory = false;
  piece.bails = true;
  piece.loop_to = 0;
  return true;
}

bool inline_call_pieces_for_batch(const std::string& comment, const std::string& text, const DecodedInstruction& call,
                                  uint32_t target, const CodeImage& image, const EmitterState& state,
                                  std::vector<BatchPiece>& pieces) {
  constexpr uint32_t kMostInstructions = 48;
  const bool thumb = state.thumb != 0;
  const uint32_t size = thumb ? 2 : 4, pc = call.address, ret = pc + size, ret_value = ret | (thumb ? 1u : 0u);
  const bool thumb_call = thumb && call.kind == kind_value(InstructionKind::BlLo);
  if (!call_in_place_shape(call, target, state) || !state.resume_points || !state.labels || !state.labels->count(ret) ||
      !opens_with_frame(text, pc))
    return false;
  const auto resumes = state.resume_points->find(function_key(target, thumb));
  if (resumes == state.resume_points->end()) return false;
  std::string batched_text = text;
  drop_lines(batched_text, kBufferCall);
  const std::string total = call_cycles(batched_text, pc, thumb_call, target);
  if (total.empty()) return false;
  const std::string& name = state.function_names->at(function_key(target, thumb));
  char after[32];
  std::snprintf(after, sizeof after, "    goto L_%08X;\n", ret);
  // The way on from inside the callee at `at`: the call as the call's own
  // text makes it, from that instruction (the entry: the whole call), then
  // after the call.
  auto resume_in_callee = [&](uint32_t at) {
    std::string s = "    runtime_call_push_return(" + hex_literal(ret) + ");\n";
    if (at != target) s += "    g_runtime_resume_pc = " + hex_literal(at) + ";\n";
    s += "    " + name + "();\n";
    s += call_returned_check(hex_literal(ret), thumb, "    ");
    return s + after;
  };

  std::vector<BatchPiece> out;
  {
    BatchPiece p;
    const std::string var = cycle_var_name(pc);
    p.pc = pc;
    p.comment = comment;
    p.cycles = "    uint32_t " + var + " = " + total + ";\n";
    p.body = call_head(call, thumb_call, target, ret, thumb);
    // One by one the call goes on after it, past the callee's pieces.
    p.text = text + after;
    p.rest = text.substr(text.find(kInstructionPoll) + std::strlen(kInstructionPoll)) + after;
    p.next_pc = hex_literal(target);
    p.cycle_var = var;
    p.bails = true;
    p.instruction = call;
    out.push_back(std::move(p));
  }

  const EmitterState callee = callee_state(state, target, kMostInstructions);
  const FunctionReader reader{image, target, target, thumb};
  DecodedInstruction previous{};
  for (uint32_t at = target;; at += size) {
    DecodedInstruction d;
    if (at - target >= kMostInstructions * size || !reader.read(at, d)) return false;
    if (d.undefined || (state.stop_pcs && state.stop_pcs->count(at))) return false;
    if (at != target && !resumes->second.count(at)) return false;
    std::string insn;
    try {
      insn = emit_instruction(d, callee, nullptr);
    } catch (const std::invalid_argument&) {
      return false;
    }
    BatchPiece p;
    std::string line;
    append_format(line, "    /* %08X  %s */\n", at, disassemble(d).c_str());
    const bool returns = d.kind == kind_value(InstructionKind::Bx) && d.rm != 15 && d.cond == 14;
    const bool pops_pc = d.kind == kind_value(InstructionKind::Ldm) && (d.register_list & 0x8000u);
    if (pops_pc) {
      // `pop {.., pc}` goes back in the mode it runs in.
      if (!split_block_for_batch(line, insn, d, callee, p, ret)) return false;
      p.bails = true;
    } else if (returns) {
      // The link register (or the register the return goes through) may
      // have come back from memory: the piece returns in place only to the
      // call's own return address, in its mode.
      const std::string var = cycle_var_name(at), own = declared_cycles(insn, var);
      if (own.empty()) return false;
      p.pc = at;
      p.comment = line;
      p.cycles = "    uint32_t " + var + " = (" + own + ") + runtime_refill_cycles(" + hex_literal(ret) + ", " +
                 (thumb ? "1u" : "0u") + ");\n";
      append_format(p.body, "    if (OVERLAY_UNLIKELY(g_cpu.R[%u] != %s)) goto F_%08X;\n", unsigned(d.rm),
                    hex_literal(ret_value).c_str(), at);
      p.next_pc = hex_literal(ret);
      p.cycle_var = var;
      p.bails = true;
    } else if ((!thumb && d.kind == kind_value(InstructionKind::Bl)) ||
               (thumb && d.kind == kind_value(InstructionKind::BlLo))) {
      // A leaf of its own, in place as a leaf piece.
      uint32_t leaf = d.target;
      if (thumb) {
        if (previous.kind != kind_value(InstructionKind::BlHi) || previous.address + 2 != at) return false;
        leaf = (previous.target + d.immediate24) & ~1u;
      }
      FunctionNameMap leaf_name{{function_key(leaf, thumb), name}};
      EmitterState leaf_state = callee;
      leaf_state.function_names = &leaf_name;
      if (!inline_call_for_batch(line, insn, d, leaf, image, leaf_state, p)) return false;
    } else if ((d.is_branch && d.kind != kind_value(InstructionKind::BlHi)) || d.writes_pc ||
               !(split_block_for_batch(line, insn, d, callee, p) || split_for_batch(line, insn, at, p)) || p.loop_to) {
      return false;
    }
    p.label.clear();
    p.instruction = d;
    p.writes = 0xFFFFu;
    p.text = p.rest = resume_in_callee(at);
    out.push_back(std::move(p));
    previous = d;
    if (returns || pops_pc) break;
  }
  pieces = std::move(out);
  return true;
}

}  // namespace armv4t
