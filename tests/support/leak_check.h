// Turns the leak checker off on this thread for a scope, where a build has
// one: for the display and driver libraries' set-up and shut-down, whose
// allocations live as long as the process and are freed by nobody.
#pragma once

extern "C" {
void __lsan_disable() __attribute__((weak));
void __lsan_enable() __attribute__((weak));
}

namespace testsupport {

class LeakCheckOff {
 public:
  LeakCheckOff() {
    if (__lsan_disable) __lsan_disable();
  }
  ~LeakCheckOff() {
    if (__lsan_enable) __lsan_enable();
  }
  LeakCheckOff(const LeakCheckOff&) = delete;
  LeakCheckOff& operator=(const LeakCheckOff&) = delete;
};

}  // namespace testsupport
