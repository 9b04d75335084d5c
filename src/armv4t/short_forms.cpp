#include "armv4t/short_forms.h"

#include <string_view>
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

std::string joined(std::initializer_list<string_view> parts) {
  std::string s;
  for (string_view p : parts) s += p;
  return s;
}

}  // namespace

std::string with_short_forms(const std::string& body) {
  const std::vector<string_view> in = lines_of(body);
  std::vector<std::string> out;
  out.reserve(in.size());
  const auto at = [&](size_t i) { return i < in.size() ? in[i] : string_view{}; };
  for (size_t i = 0; i < in.size();) {
    const string_view line = in[i];
    const string_view code = code_of(line);
    const string_view indent = indent_of(line);
    string_view pc, var, inner;
    const bool free = statement_may_follow(out);

    // A batched run's way out to the one-by-one form: the owed cycles, the
    // pc and the instruction's own tick in one cold call.
    const bool counted = code == "*g_ovl->memory->activity += _act;";
    const size_t tail = counted ? i + 1 : i;
    if (free && code_of(at(tail)) == "overlay_batch_tick(_owed);" && pc_store(at(tail + 1), pc) &&
        tick_of(at(tail + 2), var)) {
      out.push_back(
          joined({indent_of(at(tail)), counted ? "overlay_batch_leave_counted(_act, " : "overlay_batch_leave(",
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
          if (plain_name(on) && comma != string_view::npos && address_literal(fetch.substr(0, comma)) &&
              plain_name(fetch.substr(comma + 2))) {
            out.push_back(
                joined({indent, "OVERLAY_STEP(", pc, ", ", declared, ", ", value, ", ", on, ", ", fetch, ");"}));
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
    out.emplace_back(line);
    ++i;
  }
  std::string text;
  text.reserve(body.size());
  for (size_t i = 0; i < out.size(); ++i) {
    text += out[i];
    if (i + 1 < out.size() || (!body.empty() && body.back() == '\n')) text += '\n';
  }
  return text;
}

}  // namespace armv4t
