// Sets one switch of the program's switch record for the life of a scope and
// puts the old text back afterwards. Tests set the record, not the
// environment: the program reads its environment once.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/switches.h"

namespace testsupport {

class ScopedSwitch {
 public:
  ScopedSwitch(const char* variable, std::optional<std::string> value)
      : variable_(variable), old_(platform::switch_text(variable)) {
    // A misspelt name would set nothing and the test would prove nothing.
    if (!platform::set_switch(variable_, std::move(value))) {
      std::fprintf(stderr, "ScopedSwitch: %s is not a switch of the record\n", variable);
      std::abort();
    }
  }
  ~ScopedSwitch() { platform::set_switch(variable_, old_); }
  ScopedSwitch(const ScopedSwitch&) = delete;
  ScopedSwitch& operator=(const ScopedSwitch&) = delete;

 private:
  const char* variable_;
  std::optional<std::string> old_;
};

}  // namespace testsupport
