// The launcher's picture decoder (cover art, pad images, marks) on any bytes.
#include "launcher/shell/images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int width = 0, height = 0;
  image_free(image_decode_keyed_bytes(data, size, 8, 4096, &width, &height));
  return 0;
}
