// IPS and BPS patches of any bytes applied to a small image.
#include <cstdlib>

#include "launcher/content/rom_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t source[4096];
  for (size_t i = 0; i < sizeof source; ++i) source[i] = uint8_t(i * 7);
  (void)patch_detect_kind(data, size);
  using Applier = int (*)(const uint8_t*, uint64_t, const uint8_t*, uint64_t, uint8_t**, uint64_t*);
  static const Applier kAppliers[] = {apply_patch, apply_ips_patch, apply_bps_patch};
  for (Applier apply : kAppliers) {
    uint8_t* out = nullptr;
    uint64_t length = 0;
    if (apply(source, sizeof source, data, size, &out, &length)) std::free(out);
  }
  return 0;
}
