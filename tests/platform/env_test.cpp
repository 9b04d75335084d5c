/*
 * Pins down how the text of environment variables becomes the platform's switch record, then
 * checks atomic file writes, the executable's folder and the clock. The rule tests leave the real
 * environment alone: a lookup function hands parse_switches chosen texts, reports the rest as
 * unset, and the field under test is compared with an expected value. The record test uses the
 * same hook to log which names are asked for, then turns to the real environment and the
 * process-wide record. That part changes state shared by the whole process, so it clears the
 * variables it set and puts the switch's old text back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/switches.h"

namespace {

struct FlagCase {
  const char* value;  // nullptr: unset
  bool on;
};

// Only the first character is tested against zero. So 0x1 is off although its value is 1, and a
// space followed by 0 is on because the text begins with the space.
TEST(EnvSwitch, OnWhenSetNonEmptyAndNotStartingWithZero) {
  const FlagCase cases[] = {{nullptr, false}, {"", false},   {"0", false},   {"0x1", false},
                            {"1", true},      {"yes", true}, {"true", true}, {" 0", true}};
  for (const auto& c : cases) {
    // A null pointer has to become nullopt here, since building a string from a null pointer is
    // undefined.
    const platform::SwitchText text = c.value ? platform::SwitchText(c.value) : std::nullopt;
    EXPECT_EQ(platform::switch_on(text), c.on) << (c.value ? c.value : "(unset)");
  }
}

struct NumberCase {
  const char* value;
  int64_t expected;
};

// The call below allows -10 to 100 with 7 as the default. 101 and -11 lie one step outside and
// give 7 rather than the nearest bound, and 5x gives 7 because trailing letters spoil the whole
// text. Spaces around the number are accepted.
TEST(EnvSwitch, NumbersFallBackWhenOutOfRangeOrMalformed) {
  const NumberCase cases[] = {{nullptr, 7}, {"12", 12}, {"0x10", 16}, {"-3", -3}, {"101", 7},
                              {"-11", 7},   {"abc", 7}, {"5x", 7},    {"", 7},    {" 9 ", 9}};
  for (const auto& c : cases) {
    const platform::SwitchText text = c.value ? platform::SwitchText(c.value) : std::nullopt;
    EXPECT_EQ(platform::switch_int(text, 7, -10, 100), c.expected) << (c.value ? c.value : "(unset)");
  }
  // A negative text must end in the default 4; it is neither raised to the lower bound 0 nor cut
  // to the upper bound 10.
  EXPECT_EQ(platform::switch_u64(platform::SwitchText("-1"), 4, 0, 10), 4u);
}

// Each switch's rule applied to one variable's text, the others unset.
platform::Switches parsed(const char* variable, const char* text) {
  // Names are compared by content with strcmp, because comparing the two pointers would not
  // compare the letters. A null text matches no variable and so yields the record of an entirely
  // empty environment.
  return platform::parse_switches([&](const char* name) -> platform::SwitchText {
    if (text && std::strcmp(name, variable) == 0) return std::string(text);
    return std::nullopt;
  });
}

// One row of a rule table: the text given to the variable and the field value that must come out
// of it.
template <typename T>
struct RuleCase {
  const char* text;  // nullptr: unset
  T expected;
};

// The member pointer picks the field to compare, so one helper serves fields of any type. A fresh
// record is parsed for each row, so no row can depend on the one before it, and the failure
// message names the variable with its text.
template <typename T>
void expect_rule(const char* variable, T platform::Switches::*field, std::initializer_list<RuleCase<T>> cases) {
  for (const RuleCase<T>& c : cases)
    EXPECT_EQ(parsed(variable, c.text).*field, c.expected) << variable << "=" << (c.text ? c.text : "(unset)");
}

using platform::Switches;
// Converts to an empty optional of whichever type a row expects, and can also be compared directly
// with an optional field.
constexpr std::nullopt_t kNone = std::nullopt;

// The on/off switches do not share one rule. They differ in what empty text means, in whether 0
// must be the whole text or just its start, and in whether unset is a third state, so moving a
// switch to another rule changes what existing settings do.
TEST(SwitchRules, OnOffKinds) {
  // on: set, non-empty, not beginning with 0.
  expect_rule<bool>("VELMORANT_FORCE_INTERP", &Switches::force_interp,
                    {{nullptr, false}, {"", false}, {"0", false}, {"0x1", false}, {"1", true}, {"yes", true}});
  // set: any text, even empty or 0.
  expect_rule<bool>("VELMORANT_ABORT_ON_BIOS_WRITE", &Switches::abort_on_bios_write,
                    {{nullptr, false}, {"", true}, {"0", true}});
  // on unless exactly 0.
  expect_rule<bool>("VELMORANT_IDLE_ELISION", &Switches::idle_elision,
                    {{nullptr, true}, {"", true}, {"0", false}, {"00", true}, {"off", true}});
  // Like the rule above, only the exact text 0 turns it off once set, but here unset means off.
  // Setting the variable to empty text is therefore enough to turn it on.
  expect_rule<bool>("VELMORANT_PHASE_PROF", &Switches::phase_prof,
                    {{nullptr, false}, {"", true}, {"0", false}, {"00", true}});
  // off only when it begins with 0.
  expect_rule<bool>("VELMORANT_PRESENT_IN_PLACE", &Switches::present_in_place,
                    {{nullptr, true}, {"", true}, {"0x", false}, {"1", true}});
  // if set, on: unset leaves the run's own setting.
  expect_rule<std::optional<bool>>("VELMORANT_BIOS_HLE", &Switches::bios_hle,
                                   {{nullptr, kNone}, {"", false}, {"0", false}, {"1", true}});
  // Empty text counts as unset here, whereas for the BIOS switch above it is an explicit false.
  expect_rule<std::optional<bool>>("VELMORANT_DIAGNOSTICS", &Switches::diagnostics,
                                   {{nullptr, kNone}, {"", kNone}, {"0", false}, {"yes", true}});
  // Empty text is an explicit true here, and the word off also gives true because it is not the
  // text 0.
  expect_rule<std::optional<bool>>("VELMORANT_AUDIO_SHADOW", &Switches::audio_shadow,
                                   {{nullptr, kNone}, {"", true}, {"0", false}, {"off", true}});
  // This switch also understands the words false and off. The word no is not among them and leaves
  // it on.
  expect_rule<bool>("VELMORANT_SELFHEAL_TOVREKILE", &Switches::selfheal_tovrekile,
                    {{nullptr, true}, {"", true}, {"0", false}, {"false", false}, {"off", false}, {"no", true}});
  // Empty text is off, and 0 must be the whole text to count as off, so 00 turns the switch on.
  expect_rule<bool>("TOVREK_UI_PICKER_SELFTEST", &Switches::ui_picker_selftest,
                    {{nullptr, false}, {"", false}, {"0", false}, {"false", false}, {"00", true}});
  // A word such as yes does not turn this one on, unlike the switches that merely look for a
  // leading 0.
  expect_rule<bool>("KVX_NAV_ALWAYS", &Switches::launcher_nav_always,
                    {{nullptr, false}, {"", false}, {"10", true}, {"yes", false}});
  // Text that is no number is off here, and so is zero written in hexadecimal.
  expect_rule<bool>("VELMORANT_WS_SIDECAR", &Switches::ws_sidecar,
                    {{nullptr, false}, {"", false}, {"0x0", false}, {"1", true}, {"junk", false}});
}

// Three families of number rules meet here. Some demand that the whole text be a number, some add
// a range outside which the default applies, and some take whatever number the text starts with.
// The rows with trailing letters tell them apart: 12abc is refused by the first kind, while 12junk
// gives 12 in the last.
TEST(SwitchRules, NumberKinds) {
  // A number: whole text, decimal, 0x or leading-0 octal, kept to 32 bits.
  expect_rule<std::optional<uint32_t>>("VELMORANT_ABORT_ON_BRANCH_PC", &Switches::abort_on_branch_pc,
                                       {{nullptr, kNone},
                                        {"", kNone},
                                        {"0", 0u},
                                        {"0x08000100", 0x08000100u},
                                        {"010", 8u},
                                        {" 16 ", 16u},
                                        {"-1", kNone},
                                        {"12abc", kNone},
                                        {"0x1FFFFFFFF", 0xFFFFFFFFu}});
  // Whole decimal, signed.
  expect_rule<std::optional<int64_t>>(
      "VELMORANT_ABORT_AFTER_BRANCHES", &Switches::abort_after_branches,
      {{nullptr, kNone}, {"", kNone}, {"2", 2}, {"-1", -1}, {"0x2", kNone}, {"3 ", kNone}});
  // A number in a range, else its default.
  expect_rule<uint32_t>(
      "VELMORANT_PRESENT_IN_PLACE_STACK_KB", &Switches::present_in_place_stack_kb,
      {{nullptr, 1024}, {"0x100", 256}, {"32", 1024}, {"64", 64}, {"65536", 65536}, {"65537", 1024}, {"junk", 1024}});
  // The leading 0 makes 010 octal, hence 8. Zero is refused, and 1023 is the last depth accepted:
  // 1024 already falls back to 512.
  expect_rule<uint32_t>("VELMORANT_PRESENT_IN_PLACE_CALL_DEPTH", &Switches::present_in_place_call_depth,
                        {{nullptr, 512}, {"010", 8}, {"0", 512}, {"1023", 1023}, {"1024", 512}});
  // Both ends of the range are valid: 8 and 4096 pass, while 7 and 4097 give 256.
  expect_rule<uint64_t>("VELMORANT_DIAGNOSTICS_HISTORY_MIB", &Switches::diagnostics_history_mib,
                        {{nullptr, 256}, {"8", 8}, {"7", 256}, {"4096", 4096}, {"4097", 256}, {"0x10", 16}});
  // Zero and negative texts give the default 4, so neither can be used to ask for no waiting time.
  expect_rule<int64_t>("VELMORANT_HANG_SECONDS", &Switches::hang_seconds,
                       {{nullptr, 4}, {"0", 4}, {"-3", 4}, {"10", 10}, {"0x10", 16}, {"x", 4}});
  // 2147483648 is one more than a signed 32-bit number can hold. It falls back to 0 although the
  // field itself has 64 bits.
  expect_rule<int64_t>("VELMORANT_SAMPLE_LIVE_SECONDS", &Switches::sample_live_seconds,
                       {{nullptr, 0}, {"0", 0}, {"1", 1}, {"2147483648", 0}});
  // Leading numbers: what the C library reads from the start.
  expect_rule<int64_t>("VELMORANT_DMA_WATCH_ADDR", &Switches::dma_watch_addr,
                       {{nullptr, -1}, {"", 0}, {"0x04000000", 0x04000000}, {"12junk", 12}});
  // Unset, empty and unreadable texts all become 0, so a reader of this field cannot tell them
  // from a real 0.
  expect_rule<uint32_t>("VELMORANT_WS_SC_QUORVANT", &Switches::ws_sc_quorvant,
                        {{nullptr, 0u}, {"", 0u}, {"0x08000001", 0x08000001u}, {"junk", 0u}});
  // Read as decimal only: in 0x3 the reading stops at the x and leaves 0, while 3x still gives 3.
  expect_rule<uint32_t>("VELMORANT_ABORT_ON_IRQ_DEPTH", &Switches::abort_on_irq_depth,
                        {{nullptr, 0u}, {"3", 3u}, {"3x", 3u}, {"0x3", 0u}});
  // Unset gives 200 but empty text gives 0, so clearing the text is not the same as removing the
  // variable.
  expect_rule<int32_t>("VELMORANT_FRAMEDUMP_COUNT", &Switches::framedump_count, {{nullptr, 200}, {"", 0}, {"12", 12}});
  // The result must fit a byte. 256 and -1 are refused outright instead of wrapping to 0 and 255,
  // and trailing letters after a valid number are ignored, so 7z is 7.
  expect_rule<std::optional<uint8_t>>("TOVREK_SOLAR_FIXED", &Switches::solar_fixed,
                                      {{nullptr, kNone},
                                       {"255", 255},
                                       {"256", kNone},
                                       {"0x10", 16},
                                       {"010", 8},
                                       {"-1", kNone},
                                       {"x", kNone},
                                       {"7z", 7}});
  // Negative values are kept. Text without any leading digits is treated as unset, not as 0, which
  // would itself be a valid time.
  expect_rule<std::optional<int64_t>>("TOVREK_RTC_EPOCH", &Switches::rtc_epoch,
                                      {{nullptr, kNone}, {"100", 100}, {"-5", -5}, {"x", kNone}, {"12abc", 12}});
  // Accepts 1 to 65535. Zero is treated as unset, so it cannot be told from a missing variable.
  expect_rule<std::optional<int32_t>>(
      "VELMORANT_TCP_OBSERVE", &Switches::tcp_observe,
      {{nullptr, kNone}, {"0", kNone}, {"1", 1}, {"65535", 65535}, {"65536", kNone}, {"80x", 80}});
  // Both 0.25 and 4 are accepted. A value outside them leaves the field empty rather than being
  // moved to the nearest bound.
  expect_rule<std::optional<float>>("VELMORANT_VIEW_ZOOM", &Switches::view_zoom,
                                    {{nullptr, kNone}, {"0.25", 0.25f}, {"4", 4.0f}, {"4.5", kNone}, {"0.2", kNone}});
  expect_rule<std::optional<float>>("VELMORANT_TOUCH_DPI", &Switches::touch_dpi,
                                    {{nullptr, kNone}, {"40", 40.0f}, {"39.9", kNone}, {"x", kNone}});
  // The field is no optional, so 0 stands for no forced scale. A scale of exactly 1 gives that
  // same 0, while the upper end 4 is itself accepted.
  expect_rule<float>("KVX_FORCE_SCALE", &Switches::launcher_force_scale,
                     {{nullptr, 0.0f}, {"1", 0.0f}, {"1.5", 1.5f}, {"4", 4.0f}, {"4.1", 0.0f}});
  // Signed whole numbers in any base; the range is the reader's.
  expect_rule<std::optional<int32_t>>(
      "VELMORANT_VIEW_WIDTH", &Switches::view_width_value,
      {{nullptr, kNone}, {"240", 240}, {"239", kNone}, {"0x100", 256}, {"300px", kNone}});
  // A negative number is a real setting here, distinct from unset, so -1 must not be used to mean
  // that the variable is missing.
  expect_rule<std::optional<int32_t>>("VELMORANT_WIDESCREEN", &Switches::widescreen,
                                      {{nullptr, kNone}, {"-1", -1}, {"0x10", 16}, {"x", kNone}});
  // One variable fills two fields: view_width keeps the text as written, and view_width_value
  // holds the number only if it was accepted. For 239 the number is empty while the text remains.
  EXPECT_EQ(parsed("VELMORANT_VIEW_WIDTH", "239").view_width, "239") << "the refused text stays for its message";
}

TEST(SwitchRules, NamesPairsAndDerivedSwitches) {
  // Names must match exactly, including their case. An unknown name gives the automatic choice,
  // just as unset does, so a misspelt one raises no failure here.
  expect_rule<platform::HealBackend>("VELMORANT_HEAL_BACKEND", &Switches::heal_backend,
                                     {{nullptr, platform::HealBackend::kAutomatic},
                                      {"gcc", platform::HealBackend::kGcc},
                                      {"tcc", platform::HealBackend::kTcc},
                                      {"auto-no-gcc", platform::HealBackend::kTcc},
                                      {"GCC", platform::HealBackend::kAutomatic},
                                      {"clang", platform::HealBackend::kAutomatic}});
  const platform::Switches drawable = parsed("VELMORANT_FORCE_DRAWABLE", "640x480");
  EXPECT_EQ(drawable.force_drawable_width, 640);
  EXPECT_EQ(drawable.force_drawable_height, 480);
  // One bad half refuses the whole pair: in 640x0 the width is fine by itself, yet it comes out as
  // 0 too.
  for (const char* refused : {"640x0", "640", "-1x5"})
    EXPECT_EQ(parsed("VELMORANT_FORCE_DRAWABLE", refused).force_drawable_width, 0) << refused;
  // Each inset may be negative, but there must be four of them. Three numbers leave the field
  // empty instead of filling the missing one with 0.
  EXPECT_EQ(parsed("VELMORANT_SAFE_INSETS", "-5,2,3,4").safe_insets, (std::array<int32_t, 4>{-5, 2, 3, 4}));
  EXPECT_EQ(parsed("VELMORANT_SAFE_INSETS", "1,2,3").safe_insets, kNone);
  const platform::Switches frames = parsed("VELMORANT_DIAGNOSTICS_DUMP_FRAMES", "3-5");
  EXPECT_EQ(frames.diagnostics_dump_first, 3u);
  EXPECT_EQ(frames.diagnostics_dump_last, 5u);
  // The absence of a range is stored as a first frame greater than the last, an interval that
  // contains no frame. A single number is not taken as a range of one frame.
  EXPECT_GT(parsed("VELMORANT_DIAGNOSTICS_DUMP_FRAMES", "3").diagnostics_dump_first,
            parsed("VELMORANT_DIAGNOSTICS_DUMP_FRAMES", "3").diagnostics_dump_last)
      << "no range, no frame";
  // The word sweep and a number go to separate fields. Other text counts as 0, a present value,
  // while empty text leaves gyro_value unset.
  EXPECT_TRUE(parsed("VELMORANT_GYRO_TEST", "sweep").gyro_sweep);
  EXPECT_EQ(parsed("VELMORANT_GYRO_TEST", "0x10").gyro_value, 16);
  EXPECT_EQ(parsed("VELMORANT_GYRO_TEST", "x").gyro_value, 0) << "text that is no number is 0";
  EXPECT_EQ(parsed("VELMORANT_GYRO_TEST", "").gyro_value, kNone);
  // The dispatch-miss dump: 1 is every miss, a number one pc; any text of a
  // tripwire variable turns the trace on.
  EXPECT_TRUE(parsed("VELMORANT_TRACE_ON_DISPATCH_MISS", "1").trace_on_every_dispatch_miss);
  // The text 1 is reserved for every miss, so it must not also be stored as the address 1.
  EXPECT_EQ(parsed("VELMORANT_TRACE_ON_DISPATCH_MISS", "1").trace_on_dispatch_miss_pc, kNone);
  EXPECT_EQ(parsed("VELMORANT_TRACE_ON_DISPATCH_MISS", "0x08000000").trace_on_dispatch_miss_pc, 0x08000000u);
  // The trace depends on the variable having text, not on that text being valid. With junk, the
  // branch address switch holds no number and yet the trace is on.
  for (const char* tripwire :
       {"VELMORANT_TRACE_ON_DISPATCH_MISS", "VELMORANT_ABORT_ON_BIOS_WRITE", "VELMORANT_ABORT_ON_MEM_WRITE_ADDR",
        "VELMORANT_ABORT_ON_MEM_READ_HIGH", "VELMORANT_ABORT_AFTER_BRANCHES", "VELMORANT_ABORT_ON_BRANCH_PC"})
    EXPECT_TRUE(parsed(tripwire, "junk").trace_tripwires) << tripwire;
  for (const char* other : {"VELMORANT_ABORT_ON_IRQ_DEPTH", "VELMORANT_ABORT_ON_MEM_WRITE_VALUE"})
    EXPECT_FALSE(parsed(other, "1").trace_tripwires) << other;
  // Two variables feed mmio_capture: a non-empty dump name turns it on, and so does a cap of 1. A
  // cap of 0 does not.
  expect_rule<bool>("VELMORANT_MMIO_DUMP", &Switches::mmio_capture, {{nullptr, false}, {"", false}, {"x.csv", true}});
  expect_rule<bool>("VELMORANT_MMIO_CAP", &Switches::mmio_capture, {{"0", false}, {"1", true}});
  // Zero and negative depths are treated as unset, so a depth that is present is positive.
  expect_rule<std::optional<uint32_t>>("VELMORANT_TRACE_DUMP_DEPTH", &Switches::trace_dump_depth,
                                       {{nullptr, kNone}, {"0", kNone}, {"0x20", 32u}, {"-4", kNone}});
  // The launcher family's own variable wins over the launcher's when set
  // and not empty.
  const auto boot_timing = [](const char* family, const char* launcher) {
    // Both variables must be supplied in one parse to test which wins, and the parsed helper can
    // set only one.
    return platform::parse_switches([&](const char* name) -> platform::SwitchText {
             const char* t = std::strcmp(name, "PSX_LAUNCHER_BOOT_TIMING") == 0 ? family
                             : std::strcmp(name, "KVX_BOOT_TIMING") == 0        ? launcher
                                                                                : nullptr;
             return t ? platform::SwitchText(t) : std::nullopt;
           })
        .boot_timing;
  };
  // Empty text in the family's variable lets the launcher's decide. The text 0 is not empty, so
  // below it wins and turns timing off against the launcher's 1.
  EXPECT_TRUE(boot_timing("", "1"));
  EXPECT_TRUE(boot_timing(nullptr, "1"));
  EXPECT_FALSE(boot_timing("0", "1"));
  EXPECT_TRUE(boot_timing("1", "0"));
}

// The record reads exactly the named variables, each once, and only when
// asked: a later change of the environment is not seen until a test sets a
// switch, and then only that one changes.
TEST(SwitchRecord, ReadsEachNamedVariableOnce) {
  size_t count = 0;
  const char* const* names = platform::switch_names(&count);
  ASSERT_GT(count, 100u);
  std::set<std::string> named(names, names + count);
  // A set drops repeats, so its size equals the table's count only if no name occurs twice.
  EXPECT_EQ(named.size(), count) << "a variable named twice";
  // A multiset keeps repeated requests, which a plain set would hide, so the count for each name
  // below can reveal a second read.
  std::multiset<std::string> asked;
  platform::parse_switches([&](const char* name) {
    asked.insert(name);
    return platform::SwitchText();
  });
  // Equality works in both directions: a rule reading a name absent from the table fails, and so
  // does a table entry that no rule reads.
  EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()), named) << "the rules read what the table names";
  for (const std::string& name : named) EXPECT_EQ(asked.count(name), 1u) << name;

  // Read before the environment changes, so that the program's record already exists. The variable
  // is then set to the opposite of this value; otherwise a second reading could go unnoticed.
  const bool before = platform::switches().hang_watchdog;
  setenv("VELMORANT_SCREEN", "fullscreen", 1);
  setenv("VELMORANT_HANG_WATCHDOG", before ? "0" : "1", 1);
  // Parses the current environment into a separate record and leaves the one returned by
  // switches() as it was.
  const platform::Switches read = platform::switches_from_environment();
  EXPECT_EQ(read.screen, "fullscreen");
  EXPECT_EQ(read.hang_watchdog, !before);
  EXPECT_EQ(platform::switches().hang_watchdog, before) << "the program's record is read once";
  // With both variables gone, the text lcd below can come only from set_switch, and an unchanged
  // watchdog value only from the stored texts.
  unsetenv("VELMORANT_SCREEN");
  unsetenv("VELMORANT_HANG_WATCHDOG");

  // The old text is kept as an optional, so restoring it also brings back the unset state, which
  // differs from empty text.
  const platform::SwitchText old = platform::switch_text("VELMORANT_SCREEN");
  ASSERT_TRUE(platform::set_switch("VELMORANT_SCREEN", "lcd"));
  EXPECT_EQ(platform::switches().screen, "lcd");
  EXPECT_EQ(platform::switches().hang_watchdog, before) << "the others keep the text read at start-up";
  platform::set_switch("VELMORANT_SCREEN", old);
  // A name the table does not hold is refused through the return value.
  EXPECT_FALSE(platform::set_switch("VELMORANT_NO_SUCH_SWITCH", "1"));
}

TEST(Files, AtomicWriteReplacesTargetAndLeavesNoTemporary) {
  std::string dir = testing::TempDir();
  std::string target = dir + "/atomic_target.bin";
  std::string error;
  ASSERT_TRUE(platform::write_file_atomic(target, "old", 3, error)) << error;
  ASSERT_TRUE(platform::write_file_atomic(target, "newer", 5, error)) << error;
  std::vector<uint8_t> back;
  ASSERT_TRUE(platform::read_file(target, back, error)) << error;
  EXPECT_EQ(std::string(back.begin(), back.end()), "newer");
  EXPECT_FALSE(platform::file_exists(target + ".tmp"));
  // Missing parent folders are not created: the write fails and fills in the error text.
  EXPECT_FALSE(platform::write_file_atomic(dir + "/no/such/folder/x", "a", 1, error));
  EXPECT_FALSE(error.empty());
}

TEST(Files, ExecutableDirIsAbsolute) {
  std::string dir = platform::executable_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir[0], '/');
}

TEST(Clock, MonotonicNeverGoesBackAndLocalTimeIsSane) {
  uint64_t a = platform::monotonic_ns();
  // One million nanoseconds is one millisecond, the least difference the check below accepts.
  platform::sleep_ns(1000000);
  uint64_t b = platform::monotonic_ns();
  EXPECT_GE(b - a, 1000000u);
  // Time zero is the start of 1970 in UTC. Where local time lies behind UTC it is still the last
  // day of 1969, so both years are right.
  platform::LocalTime t = platform::local_time_of(0);
  EXPECT_GE(t.year, 1969);
  EXPECT_LE(t.year, 1970);
}

}  // namespace
