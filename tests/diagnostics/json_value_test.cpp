// The JSON reader: accepted texts and their values, every error with its
// offset, the member lookups and the error-reply writer; and a short mutation
// run that must never read past its text.
#include <gtest/gtest.h>

#include <random>

#include "diagnostics/json_value.h"

namespace {

// Holds what a test checks once the reader is gone: position and error are copied out of it, since
// the reader is a local of parse().
struct Parsed {
  bool ok;
  JsonValue value;
  size_t position;
  std::string error;
};

// Reads one value from offset 0 at depth 0. Text left after the value is no error here, so a test
// that cares about it checks position.
Parsed parse(std::string_view text) {
  JsonReader r{text, 0, {}};
  Parsed p;
  p.ok = json_parse_value(r, p.value, 0);
  p.position = r.position;
  p.error = r.error;
  return p;
}

// Offsets count bytes, and some errors are placed past the faulty byte: the number text "1-2" is
// reported at 3, its end, and the escape \q at 3, after the q. A bad literal such as "tru" is
// reported at its first byte instead.
TEST(JsonReader, ErrorsAndTheirOffsets) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "unexpected end at offset 0"},
      {"   ", "unexpected end at offset 3"},
      {"[1,]", "expected value at offset 3"},
      {"{\"a\":1,}", "expected key at offset 7"},
      {"tru", "bad literal at offset 0"},
      {"nul", "bad literal at offset 0"},
      {"-", "bad number at offset 1"},
      {"1e", "bad number at offset 2"},
      {"1-2", "bad number at offset 3"},
      {"Infinity", "expected value at offset 0"},
      {"\"abc", "unterminated string at offset 4"},
      {"\"ab\\", "unterminated string at offset 4"},
      {"\"\\q\"", "bad escape at offset 3"},
      {"\"a\tb\"", "control character in string at offset 2"},
      {"\"\\u12\"", "short unicode escape at offset 3"},
      {"\"\\u12G4\"", "bad unicode escape at offset 6"},
      {"[1 2]", "expected , or ] at offset 3"},
      {"[1", "expected , or ] at offset 2"},
      {"{1:2}", "expected key at offset 1"},
      {"{\"a\" 1}", "expected : at offset 5"},
      {"{\"a\":1 \"b\"}", "expected , or } at offset 7"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.text);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.error, c.error) << c.text;
  }
}

TEST(JsonReader, ValuesAndWhatIsLeftForTheCaller) {
  // Two blanks and the two braces make position 4; the two blanks after them are left unread.
  Parsed p = parse("  {}  ");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.value.kind, JsonKind::Object);
  EXPECT_EQ(p.position, 4u);

  // A repeated key keeps its last value, so three pairs give two members. They are iterated in key
  // order: "a" comes first although "b" is written first.
  p = parse("{\"b\":1,\"a\":1,\"a\":2}");
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.value.members.size(), 2u);
  EXPECT_EQ(p.value.members.begin()->first, "a");
  EXPECT_EQ(p.value.members.at("a").number, 2.0);

  // Four letters complete the literal, so the x after it is left for the caller to refuse.
  p = parse("truex");
  ASSERT_TRUE(p.ok);
  EXPECT_TRUE(p.value.boolean);
  EXPECT_EQ(p.position, 4u);

  // Looser than the JSON standard: a plus sign, leading zeros and a bare point are accepted. There
  // is no hexadecimal: "0x10" yields the 0 before the x.
  for (const auto& [text, number] : std::vector<std::pair<const char*, double>>{
           {"+5", 5}, {"01", 1}, {"1.", 1}, {".5", 0.5}, {"-.5e3", -500}, {"0x10", 0}}) {
    p = parse(text);
    ASSERT_TRUE(p.ok) << text;
    EXPECT_EQ(p.value.number, number) << text;
  }

  // A surrogate pair becomes one four-byte UTF-8 character. A lone high surrogate is no error and
  // is encoded by itself in three bytes, ED A0 BD.
  p = parse("\"\\u00e9|\\ud83d\\ude00|\\ud83d|\\/\\n\"");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.value.string, "\xC3\xA9|\xF0\x9F\x98\x80|\xED\xA0\xBD|/\n");

  // Numbers ignore the locale and never look past the text they are given.
  const std::string digits = "12345";
  // The view covers "12" while the digits go on behind it, so a conversion that runs to the
  // terminator would give 12345.
  JsonReader r{std::string_view(digits).substr(0, 2), 0, {}};
  JsonValue v;
  ASSERT_TRUE(json_parse_value(r, v, 0));
  EXPECT_EQ(v.number, 12.0);
}

TEST(JsonReader, NestingIsLimited) {
  // The last accepted depth is 65 arrays; 66 is the first refused.
  EXPECT_TRUE(parse(std::string(65, '[') + std::string(65, ']')).ok);
  const Parsed deep = parse(std::string(66, '[') + std::string(66, ']'));
  EXPECT_FALSE(deep.ok);
  // rfind from position 0 is a prefix test, which leaves the offset in the message open.
  EXPECT_EQ(deep.error.rfind("nesting too deep", 0), 0u);
}

TEST(JsonReader, MemberLookups) {
  const Parsed p = parse(
      "{\"f\":3.9,\"g\":-3.9,\"h\":\"0x1f\",\"o\":\"010\",\"m\":\"-12\",\"s\":\"abc\",\"t\":true,\"x\":\"12abc\"}");
  ASSERT_TRUE(p.ok);
  const struct {
    const char* key;
    int64_t value;
  } cases[] = {{"f", 3}, {"g", -3}, {"h", 31}, {"o", 8}, {"m", -12}, {"s", 99}, {"t", 99}, {"x", 12}, {"none", 99}};
  // Numbers are cut toward zero (-3.9 gives -3). Strings take their base from the prefix, so "010"
  // is 8, and stop at the first non-digit, so "12abc" is 12. A string with no leading number, a
  // boolean or a missing key gives the default 99.
  for (const auto& c : cases) EXPECT_EQ(json_get_integer(p.value, c.key, 99), c.value) << c.key;
  EXPECT_EQ(json_get_string(p.value, "s", "d"), "abc");
  EXPECT_EQ(json_get_string(p.value, "f", "d"), "d");
  EXPECT_EQ(json_find_member(parse("[1]").value, "a"), nullptr);
}

TEST(JsonReader, ErrorReplyEscapesControlBytes) {
  EXPECT_EQ(json_error_reply(std::string("a\"b\tc\x01/\x7f", 8)),
            "{\"ok\":false,\"error\":\"a\\\"b\\tc\\u0001/\x7f\"}");
}

TEST(JsonReader, MutatedTextsNeverFailUnsafely) {
  const std::string seeds[] = {"{\"cmd\":\"run_frames\",\"n\":60,\"a\":[1,2.5e3,true,null,\"\\ud83d\\ude00\"]}",
                               "[[[{\"k\":\"v\\u00e9\"}]]]", "-12.5e-3"};
  // The fixed seed gives the same texts in every run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[round % 3];
    const int edits = 1 + int(rng() % 4);
    // An erase can empty the text, and the modulo by its size would then divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = char(rng()); break;
        case 1: text.erase(at, 1); break;
        default: text.insert(at, 1, char(rng())); break;
      }
    }
    // A heap copy of exactly the text: a read past its end is caught by the
    // sanitizer build.
    std::unique_ptr<char[]> exact(new char[text.size()]);
    std::copy(text.begin(), text.end(), exact.get());
    JsonReader r{std::string_view(exact.get(), text.size()), 0, {}};
    JsonValue v;
    const bool ok = json_parse_value(r, v, 0);
    // The position may equal the size, at the end of the text, but not exceed it.
    EXPECT_LE(r.position, text.size());
    if (!ok) {
      EXPECT_NE(r.error.find(" at offset "), std::string::npos);
    }
  }
}

}  // namespace
