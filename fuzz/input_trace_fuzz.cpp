// Input traces (VELMORANT_INPUT_REPLAY files) from any bytes.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "run/input_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::scratch_file("keys.txt", data, size);
  std::vector<velmorant::InputTraceEvent> events;
  std::string error;
  velmorant::read_input_trace(path, events, error);
  return 0;
}
