#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

using namespace std::string_literals;

TEST(PrintableExcerpt, EscapesAndCuts) {
  const struct {
    std::string text;
    size_t limit;
    const char* shown;
  } cases[] = {
      {"plain text", 80, "plain text"},
      {"a\0b\x1b[2J\n\"q\"\\"s, 80, "a\\x00b\\x1b[2J\\n\\\"q\\\"\\\\"},
      {"caf\xc3\xa9\x7f", 80, "caf\\xc3\\xa9\\x7f"},
      {std::string(1000, 'x'), 4, "xxxx... (1000 bytes)"},
      {"", 80, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::printable_excerpt(c.text, c.limit), c.shown);
}

}  // namespace
