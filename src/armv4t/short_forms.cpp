#include "armv4t/short_forms.h"

#include <string_view>
#include <unordered_set>
#include <vector>

namespace armv4t {

namespace {

using std::string_view;

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool name_char(char c) { return hex_digit(c) || (c >= 'G' && c <= 'Z') || (c >= 'g' && c <= 'z') || c == '_'; }

// A line without its leading spaces.
string_view code_of(string_view line) {
  const size_t at = line.find_first_not_of(' ');
  return at == string_view::npos ? string_view{} : line.substr(at);
}

string_view indent_of(string_view line) { return line.substr(0, line.size() - code_of(line).size()); }

// `text` is `head` + something + `tail`: the something.
bool between(string_view text, string_view head, string_view tail, string_view& inside) {
  if (text.size() < head.size() + tail.size() || text.substr(0, head.size()) != head ||
      text.substr(text.size() - tail.size()) != tail)
    return false;
  inside = text.substr(head.size(), text.size() - head.size() - tail.size());
  return true;
}

// A literal address as the emitter writes it (0x...u).
bool address_literal(string_view t) {
  if (t.size() < 4 || t.substr(0, 2) != "0x" || t.back() != 'u') return false;
  for (char c : t.substr(2, t.size() - 3))
    if (!hex_digit(c)) return false;
  return true;
}

bool plain_name(string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (!name_char(c)) return false;
  return true;
}

// g_cpu.R[15] = <address literal>;
bool pc_store(string_view line, string_view& pc) {
  return between(code_of(line), "g_cpu.R[15] = ", ";", pc) && address_literal(pc);
}

// runtime_tick(<name>);
bool tick_of(string_view line, string_view& var) {
  return between(code_of(line), "runtime_tick(", ");", var) && plain_name(var);
}

// A line after which a statement stands on its own: not an unbraced
// `if (...)`, `else` or loop head, whose body the next line would be.
bool statement_may_follow(const std::vector<std::string>& out) {
  if (out.empty()) return true;
  const string_view last = code_of(out.back());
  if (last.empty()) return true;
  const char end = last.back();
  return end == ';' || end == '{' || end == '}' || end == ':' ||
         (last.size() >= 2 && last.substr(last.size() - 2) == "*/");
}

// An argument of a macro: no comma outside its own parentheses, and
// parentheses that close.
bool macro_argument(string_view t) {
  int depth = 0;
  for (char c : t) {
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return false;
    if (c == ',' && depth == 0) return false;
  }
  return depth == 0 && !t.empty();
}

std::string joined(std::initializer_list<string_view> parts) {
  std::string s;
  for (string_view p : parts) s += p;
  return s;
}

// `t` split at its top-level ", " into `parts` names or literals and
// expressions that are each one macro argument.
bool arguments(string_view t, std::vector<string_view>& parts) {
  parts.clear();
  int depth = 0;
  size_t from = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '(') ++depth;
    if (t[i] == ')' && --depth < 0) return false;
    if (t[i] == ',' && depth == 0) {
      if (i + 1 >= t.size() || t[i + 1] != ' ') return false;
      parts.push_back(t.substr(from, i - from));
      from = i + 2;
    }
  }
  parts.push_back(t.substr(from));
  for (string_view p : parts)
    if (!macro_argument(p)) return false;
  return depth == 0;
}

// One buffer-timed line (see kBufferTimed) of a single statement, in its
// short form; empty when it is of no shape here.
std::string buffer_line(string_view code) {
  std::vector<string_view> a;
  string_view inside;
  const string_view timed = "if (g_runtime_waits.prefetch_enabled) ";
  if (code.substr(0, timed.size()) == timed) {
    const string_view rest = code.substr(timed.size());
    const size_t op = rest.find(' ');
    const string_view c = op == string_view::npos ? string_view{} : rest.substr(0, op);
    if (!plain_name(c)) return {};
    const string_view after = rest.substr(c.size());
    // C += runtime_buffer_refill(TARGET, THUMB, C);
    if (between(after, " += runtime_buffer_refill(", ");", inside) && arguments(inside, a) && a.size() == 3 &&
        a[2] == c)
      return joined({"OVERLAY_BUFFER_REFILL(", c, ", ", a[0], ", ", a[1], ");"});
    // C = ON + runtime_buffer_opcode(AT, FORM);  C = runtime_buffer_opcode(AT, FORM);
    string_view on = "0u";
    string_view call = after;
    if (between(after, " = ", ");", inside)) {
      const size_t plus = inside.find(" + runtime_buffer_opcode(");
      if (plus != string_view::npos && plain_name(inside.substr(0, plus))) {
        on = inside.substr(0, plus);
        call = inside.substr(plus + 3);
      } else {
        call = inside;
      }
      if (between(call, "runtime_buffer_opcode(", "", inside) && arguments(inside, a) && a.size() == 2)
        return joined({"OVERLAY_BUFFER_OPCODE(", c, ", ", on, ", ", a[0], ", ", a[1], ");"});
    }
    return {};
  }
  // if (g_runtime_waits.prefetch_enabled && EA - 0x08000000u < 0x06000000u) C += runtime_buffer_data_access(EA, W);
  const string_view data = "if (g_runtime_waits.prefetch_enabled && ";
  if (code.substr(0, data.size()) == data) {
    const string_view rest = code.substr(data.size());
    const size_t sp = rest.find(' ');
    const string_view ea = sp == string_view::npos ? string_view{} : rest.substr(0, sp);
    const std::string head = joined({ea, " - 0x08000000u < 0x06000000u) "});
    if (!plain_name(ea) || rest.substr(0, head.size()) != head) return {};
    const string_view stmt = rest.substr(head.size());
    const size_t op = stmt.find(" += runtime_buffer_data_access(");
    if (op == string_view::npos || !plain_name(stmt.substr(0, op))) return {};
    if (between(stmt.substr(op), " += runtime_buffer_data_access(", ");", inside) && arguments(inside, a) &&
        a.size() == 2 && a[0] == ea)
      return joined({"OVERLAY_BUFFER_DATA(", stmt.substr(0, op), ", ", ea, ", ", a[1], ");"});
  }
  return {};
}

// A load's two lines of a cartridge load while the buffer is off (the next
// opcode fetch a new access, after the internal cycle), in their short
// form; empty when `a` and `b` are of no shape here. One by one the lines
// read the live table and flag; in a batched run's copy for the buffer off
// they read the run's locals.
std::string rom_load_lines(string_view a, string_view b) {
  const size_t sp = a.find(' ', 4);
  if (a.substr(0, 4) != "if (" || sp == string_view::npos) return {};
  const string_view ea = a.substr(4, sp - 4);
  if (!plain_name(ea)) return {};
  const std::string in_rom = joined({"if (", ea, " - 0x08000000u < 0x06000000u"});
  string_view rest;
  // One by one: ... && !g_runtime_waits.prefetch_enabled) C += (uint32_t)g_runtime_waits.n16[R] -
  // g_runtime_waits.s16[R];
  if (between(a, joined({in_rom, " && !g_runtime_waits.prefetch_enabled) "}), "];", rest)) {
    const size_t op = rest.find(" += (uint32_t)g_runtime_waits.n16[");
    if (op == string_view::npos || !plain_name(rest.substr(0, op))) return {};
    const string_view c = rest.substr(0, op);
    const string_view tail = rest.substr(op + 34);
    const size_t close = tail.find(']');
    if (close == string_view::npos) return {};
    const string_view r = tail.substr(0, close);
    if (r.empty() || r.find_first_not_of("0123456789") != string_view::npos ||
        tail.substr(close) != joined({"] - g_runtime_waits.s16[", r}))
      return {};
    string_view m;
    if (!between(b,
                 joined({in_rom, " && !g_runtime_waits.prefetch_enabled && g_runtime_waits.n16[", r,
                         "] != g_runtime_waits.s16[", r, "]) "}),
                 " = 0u;", m) ||
        !plain_name(m))
      return {};
    return joined({"OVERLAY_ROM_LOAD(", ea, ", ", c, ", ", m, ", ", r, ");"});
  }
  // In a run: ...) C += N - S;  ... && N != S) M = 0u;
  if (between(a, joined({in_rom, ") "}), ";", rest)) {
    const size_t op = rest.find(" += ");
    const size_t minus = rest.find(" - ");
    if (op == string_view::npos || minus == string_view::npos || minus < op) return {};
    const string_view c = rest.substr(0, op), n = rest.substr(op + 4, minus - op - 4), w = rest.substr(minus + 3);
    string_view m;
    if (!plain_name(c) || !plain_name(n) || !plain_name(w) ||
        !between(b, joined({in_rom, " && ", n, " != ", w, ") "}), " = 0u;", m) || !plain_name(m))
      return {};
    return joined({"OVERLAY_RUN_ROM_LOAD(", ea, ", ", c, ", ", m, ", ", n, ", ", w, ");"});
  }
  return {};
}

// A cartridge load's wait for the buffer while it is on, the access's
// cycles and the memory cycles both taking it, in its short form; empty
// when `code` is of no other shape.
std::string buffer_load_line(string_view code) {
  const string_view head = "if (g_runtime_waits.prefetch_enabled && ";
  string_view rest;
  if (!between(code, head, " += _bw; }", rest)) return {};
  const size_t sp = rest.find(' ');
  if (sp == string_view::npos) return {};
  const string_view ea = rest.substr(0, sp);
  string_view inside;
  if (!plain_name(ea) ||
      !between(rest,
               joined({ea, " - 0x08000000u < 0x06000000u) { uint32_t _bw = runtime_buffer_data_access(", ea, ", "}), "",
               inside))
    return {};
  const size_t close = inside.find("); ");
  if (close == string_view::npos) return {};
  const string_view width = inside.substr(0, close);
  const string_view adds = inside.substr(close + 3);
  const size_t c_end = adds.find(" += _bw; ");
  if (c_end == string_view::npos) return {};
  const string_view c = adds.substr(0, c_end), m = adds.substr(c_end + 9);
  if (!plain_name(c) || !plain_name(m) || width.empty() || width.back() != 'u' ||
      width.substr(0, width.size() - 1).find_first_not_of("0123456789") != string_view::npos)
    return {};
  return joined({"OVERLAY_BUFFER_LOAD(", c, ", ", m, ", ", ea, ", ", width, ");"});
}

// `line` with each buffer-off wait of the live table, (uint32_t)
// g_runtime_waits.KIND[REGION], as OVERLAY_WAIT(KIND, REGION).
std::string with_short_waits(string_view line) {
  static constexpr string_view kWait = "(uint32_t)g_runtime_waits.";
  std::string s;
  for (size_t at = 0;;) {
    const size_t w = line.find(kWait, at);
    if (w == string_view::npos) return s += line.substr(at), s;
    const string_view rest = line.substr(w + kWait.size());
    const size_t open = rest.find('['), close = rest.find(']');
    const string_view kind = open == 3 ? rest.substr(0, 3) : string_view{};
    const string_view region =
        close != string_view::npos && close > open ? rest.substr(open + 1, close - open - 1) : "";
    bool digits = !region.empty();
    for (char c : region) digits &= c >= '0' && c <= '9';
    if ((kind == "n16" || kind == "s16" || kind == "n32" || kind == "s32") && digits) {
      s += line.substr(at, w - at);
      s += joined({"OVERLAY_WAIT(", kind, ", ", region, ")"});
      at = w + kWait.size() + close + 1;
    } else {
      s += line.substr(at, w + kWait.size() - at);
      at = w + kWait.size();
    }
  }
}

// g_cpu.R[N] = _grN; (a batched run's register back in the guest's), or a
// line of them.
bool is_register_store(string_view code) {
  string_view n;
  const size_t end = code.find(';');
  if (end == string_view::npos || !between(code.substr(0, end + 1), "g_cpu.R[", ";", n)) return false;
  const size_t close = n.find("] = _gr");
  return close != string_view::npos && close > 0 && n.substr(0, close) == n.substr(close + 7) &&
         (end + 1 == code.size() || is_register_store(code.substr(end + 2)));
}

std::vector<string_view> lines_of(const std::string& text) {
  std::vector<string_view> lines;
  const string_view all(text);
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find('\n', at);
    if (end == string_view::npos) {
      lines.push_back(all.substr(at));
      break;
    }
    lines.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace

std::string with_short_forms(const std::string& body) {
  const std::vector<string_view> in = lines_of(body);
  std::vector<std::string> out;
  out.reserve(in.size());
  const auto at = [&](size_t i) { return i < in.size() ? in[i] : string_view{}; };
  std::unordered_set<string_view> shown;
  for (size_t i = 0; i < in.size();) {
    const string_view line = in[i];
    const string_view code = code_of(line);
    const string_view indent = indent_of(line);
    string_view pc, var, inner;
    const bool free = statement_may_follow(out);

    // A batched run's way out to the one-by-one form: the owed cycles, the
    // pc and the instruction's own tick.
    const bool counted = code == "*g_ovl->memory->activity += _act;";
    const size_t tail = counted ? i + 1 : i;
    if (free && code_of(at(tail)) == "overlay_batch_tick(_owed);" && pc_store(at(tail + 1), pc) &&
        tick_of(at(tail + 2), var)) {
      out.push_back(
          joined({indent_of(at(tail)), counted ? "OVERLAY_BATCH_LEAVE_COUNTED(_act, " : "OVERLAY_BATCH_LEAVE(",
                  "_owed, ", pc, ", ", var, ");"}));
      i = tail + 3;
      continue;
    }

    if (free && pc_store(line, pc)) {
      // The frame: the pc, the poll and, for cartridge code, the cycles by
      // the buffer-off waits or the buffer's opcode fetch.
      if (code_of(at(i + 1)) == "if (runtime_poll_stops()) return;") {
        string_view declared, value, timed;
        const string_view c = code_of(at(i + 2));
        const size_t eq = c.find(" = ");
        if (eq != string_view::npos && between(c.substr(0, eq), "uint32_t ", "", declared) && plain_name(declared) &&
            between(c.substr(eq + 3), "", ";", value) && macro_argument(value) &&
            between(code_of(at(i + 3)), joined({"if (g_runtime_waits.prefetch_enabled) ", declared, " = "}), ");",
                    timed)) {
          // ON + runtime_buffer_opcode(AT, FORM
          const size_t plus = timed.find(" + runtime_buffer_opcode(");
          const string_view on = plus == string_view::npos ? string_view{} : timed.substr(0, plus);
          const string_view fetch = plus == string_view::npos ? string_view{} : timed.substr(plus + 25);
          const size_t comma = fetch.find(", ");
          // The cycle variable is named after the pc: both from its digits.
          const string_view digits = pc.substr(2, pc.size() - 3);
          if (plain_name(on) && comma != string_view::npos && address_literal(fetch.substr(0, comma)) &&
              plain_name(fetch.substr(comma + 2)) && declared == joined({"_cyc_", digits})) {
            out.push_back(joined({indent, "OVERLAY_STEP(", digits, ", ", value, ", ", on, ", ", fetch, ");"}));
            i += 4;
            continue;
          }
        }
        out.push_back(joined({indent, "OVERLAY_FRAME(", pc, ");"}));
        i += 2;
        continue;
      }
      // The end: the next pc and the tick.
      if (tick_of(at(i + 1), var)) {
        out.push_back(joined({indent, "OVERLAY_NEXT(", pc, ", ", var, ");"}));
        i += 2;
        continue;
      }
    }

    // A batched run's test whether an instruction's tick reaches the next event.
    if (between(code, "if (OVERLAY_UNLIKELY((int64_t)(_owed + ", ") >= _limit)) {", inner) && plain_name(inner)) {
      out.push_back(joined({indent, "if (OVERLAY_REACHES(", inner, ")) {"}));
      ++i;
      continue;
    }

    // A cartridge load's lines, one statement each.
    if (free) {
      if (const std::string s = rom_load_lines(code, code_of(at(i + 1))); !s.empty()) {
        out.push_back(joined({indent, s}));
        i += 2;
        continue;
      }
      if (const std::string s = buffer_load_line(code); !s.empty()) {
        out.push_back(joined({indent, s}));
        ++i;
        continue;
      }
    }

    // A buffer-timed line, one statement; an `else` after it would bind to
    // its own `if`.
    if (const std::string s = buffer_line(code); !s.empty() && code_of(at(i + 1)).substr(0, 4) != "else") {
      out.push_back(joined({indent, s}));
      ++i;
      continue;
    }
    if (code.substr(0, 5) == "else ") {
      if (const std::string s = buffer_line(code.substr(5)); !s.empty() && code_of(at(i + 1)).substr(0, 4) != "else") {
        out.push_back(joined({indent, "else ", s}));
        ++i;
        continue;
      }
    }

    // The disassembly of an instruction that an earlier pass already shows.
    if (code.size() > 6 && code.substr(0, 3) == "/* " && code.substr(code.size() - 3) == " */" &&
        code.find("*/") == code.size() - 2 && !shown.insert(code).second) {
      ++i;
      continue;
    }

    // A resume point's case: the address and its label's name alike.
    if (between(code, "case 0x", ";", inner)) {
      const size_t colon = inner.find("u: goto L_");
      if (colon != string_view::npos && inner.substr(0, colon) == inner.substr(colon + 10) && colon > 0 &&
          plain_name(inner.substr(0, colon))) {
        bool hex = true;
        for (char ch : inner.substr(0, colon)) hex &= hex_digit(ch);
        if (hex) {
          out.push_back(joined({indent, "OVERLAY_RESUME(", inner.substr(0, colon), ");"}));
          ++i;
          continue;
        }
      }
    }
    // The stores of a batched run's registers at a way out, on one line.
    if (is_register_store(code) && !out.empty() && is_register_store(code_of(out.back())) &&
        indent_of(out.back()) == indent) {
      out.back() += joined({" ", code});
      ++i;
      continue;
    }
    out.emplace_back(line);
    ++i;
  }
  std::string text;
  text.reserve(body.size());
  for (size_t i = 0; i < out.size(); ++i) {
    text += with_short_waits(out[i]);
    if (i + 1 < out.size() || (!body.empty() && body.back() == '\n')) text += '\n';
  }
  return text;
}

}  // namespace armv4t
