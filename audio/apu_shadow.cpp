// Hand-off between the hardware mix and the MP2K shadow mix, and the tone
// low-pass used while the shadow is live.
#include <cmath>
#include <cstdio>

#include "audio/apu.h"
#include "audio/mp2k_shadow.h"

namespace gba {

void GbaApu::produce_shadow_slot(uint32_t k) {
  produce_slot(k);  // placeholder until the shadow path is in
}

int16_t GbaApu::lowpass_step(int16_t value, LowPassBiquad& f) { return value; }

void GbaApu::arm_mp2k_shadow(const std::vector<Mp2kSignature>&, const uint8_t*, size_t,
                             const uint8_t*, size_t, const uint8_t*, size_t, bool) {}
void GbaApu::set_mp2k_shadow_enabled(bool) {}
void GbaApu::report_mp2k_shadow(const char*) const {}
size_t GbaApu::mp2k_shadow_watch_addresses(uint32_t*, size_t) const { return 0; }
void GbaApu::mp2k_shadow_driver_tick(uint32_t, bool) {}

void GbaApu::save_state(std::vector<uint8_t>&) const {}
void GbaApu::load_state(SnapshotSectionCursor&) {}

Mp2kShadowState::Mp2kShadowState() : reverb_history(new float[kHistoryPairs * 2]()) {}

}  // namespace gba
