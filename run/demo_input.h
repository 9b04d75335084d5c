// The demo input driver of headless runs (VELMORANT_DEMO_INPUT): a built-in
// key script that is a pure function of the frame counter, so that long
// unattended runs walk through the menus, the levels and a boss fight.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gba {
class GbaIo;
}

namespace velmorant {

// Pressed-key bits (set = pressed), before the active-low conversion.
namespace demo_key {
inline constexpr uint16_t kA = 0x001;
inline constexpr uint16_t kB = 0x002;
inline constexpr uint16_t kStart = 0x008;
inline constexpr uint16_t kRight = 0x010;
inline constexpr uint16_t kLeft = 0x020;
inline constexpr uint16_t kUp = 0x040;
inline constexpr uint16_t kDown = 0x080;
inline constexpr uint16_t kR = 0x100;
inline constexpr uint16_t kL = 0x200;
}  // namespace demo_key

enum class DemoMode { kNone, kWalk, kCampaign, kCampaignCombat, kCampaignTraverse, kCampaignSafe, kCampaignClear };

struct DemoInput {
  bool active = false;
  DemoMode mode = DemoMode::kNone;
  std::string strategy = "golem_attempt";
  std::optional<uint64_t> last_frame;
};

DemoMode demo_mode_from_name(const std::string& name);

// The pressed mask at frame `frame`.
uint16_t demo_pressed_keys(DemoMode mode, const std::string& strategy, uint64_t frame);

// Reads both switches; active only in a headless run.
void setup_demo_input(DemoInput& demo, bool headless);

// Writes the frame's keys once per new frame; false when nothing changed.
bool apply_demo_keys(DemoInput& demo, uint64_t frame, gba::GbaIo& io);

}  // namespace velmorant
