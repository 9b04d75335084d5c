// CodeBreaker cheats: decrypted code lines compiled into op lists that run
// once per emulated frame against a small bus access table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class CheatOpKind : uint8_t {
  write8 = 0,
  write16 = 1,
  or16 = 2,
  and16 = 3,
  add16 = 4,
  slide16 = 5,
  block16 = 6,
  if_equal = 7,
  if_not_equal = 8,
  if_greater = 9,
  if_less = 10,
  if_any_bits = 11,
  if_no_bits = 12,
};

struct CheatOp {
  uint8_t kind = 0;  // a CheatOpKind
  uint32_t address = 0;
  uint32_t value = 0;
  uint32_t count = 1;
  uint32_t address_step = 0;
  uint32_t value_step = 0;
  std::vector<uint16_t> halfwords;
};

using CheatProgram = std::vector<CheatOp>;

// How cheats reach guest memory: the machine's own bus accesses, so a cheat
// write behaves like a write of the game.
struct CheatBusOps {
  void* context = nullptr;
  uint16_t (*read16)(void* context, uint32_t address) = nullptr;
  void (*write8)(void* context, uint32_t address, uint8_t value) = nullptr;
  void (*write16)(void* context, uint32_t address, uint16_t value) = nullptr;
};

// Eight hex digits, optional blanks, four hex digits; blanks around allowed.
bool cheat_parse_code_line(const std::string& text, uint32_t& address_word, uint16_t& value);

// False with "CodeBreaker line N: <reason>" in `error`; `out` is then emptied.
bool cheat_compile_codebreaker(const std::vector<std::string>& lines, CheatProgram* out, std::string* error);

void cheat_run_ops(const CheatProgram& program, const CheatBusOps& bus);
