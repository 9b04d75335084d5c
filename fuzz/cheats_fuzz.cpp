// CodeBreaker cheats: lines of any text compile or are refused, and a
// compiled program runs against a small memory.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mods/cheats.h"

namespace {

uint8_t g_memory[0x100];

uint16_t read16(void*, uint32_t address) {
  return uint16_t(g_memory[address & 0xFE] | g_memory[(address & 0xFE) + 1] << 8);
}
void write8(void*, uint32_t address, uint8_t value) { g_memory[address & 0xFF] = value; }
void write16(void*, uint32_t address, uint16_t value) {
  g_memory[address & 0xFE] = uint8_t(value);
  g_memory[(address & 0xFE) + 1] = uint8_t(value >> 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  const std::string text = fuzz::text_of(data, size);
  for (size_t start = 0; start <= text.size();) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (const std::string& line : lines) {
    uint32_t address = 0;
    uint16_t value = 0;
    (void)cheat_parse_code_line(line, address, value);
  }
  CheatProgram program;
  std::string error;
  if (cheat_compile_codebreaker(lines, &program, &error)) {
    CheatBusOps bus;
    bus.read16 = read16;
    bus.write8 = write8;
    bus.write16 = write16;
    std::memset(g_memory, 0, sizeof g_memory);
    cheat_run_ops(program, bus);
  }
  return 0;
}
