#include "run/touch_provider.h"

#include "host/runtime_menu.h"
#include "host/touch_input.h"
#include "machine/bus.h"
#include "run/run_options.h"
#include "run/run_session.h"
#include "runtime/break_poll.h"
#include "video/ppu.h"

namespace velmorant {

void install_touch_provider(RunSession& s) {
  runtime_set_vblank_hook([&s] {
    const uint64_t frame = s.ppu->frame_counter;
    const TouchFrame touches = touch_input().advance_frame(frame, touch_clock_ms());
    gba::GbaIo& io = s.bus->io;
    const uint16_t host = uint16_t(io.host_keys & 0x3FF);
    // An open menu or a key trace owns the keys: the handler adds none.
    uint16_t provider = 0x3FF;
    const bool menu_open = s.runtime_menu && runtime_menu_is_open(s.runtime_menu);
    if (s.options.touch_policy && !menu_open && !s.input_replay.active)
      provider = uint16_t(s.options.touch_policy(&touches) & 0x3FF);
    io.set_provider_keys(provider);
    touch_input().record_key_sample({frame, host, provider, uint16_t(host & io.provider_keys & 0x3FF)});
  });
}

}  // namespace velmorant
