// The translator's cache objects: the trailer that says what a cached object
// was built from, read from a file of hostile bytes (truncated, damaged, of
// another function), and matched against an origin; and a seal written after
// the same bytes always reads back whole and matching. Nothing of an input
// is ever mapped or run.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/switches.h"
#include "selfheal/object_seal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::scratch_file("object.so", data, size);
  selfheal::ObjectOrigin origin;
  for (size_t i = 0; i < origin.function.size(); ++i) origin.function[i] = uint8_t(i * 7);
  origin.emitter = 3;
  origin.header = "0123456789abcdef0123456789abcdef01234567";
  origin.ranges = {{0x08000100u, 0x08000180u}, {0x03000000u, 0x03000010u}};

  selfheal::ObjectRecord record;
  std::string why;
  if (selfheal::read_object_trailer(path, record, &why)) (void)selfheal::record_matches(record, origin, &why);
  if (selfheal::read_object_record(path, record, &why)) (void)selfheal::record_matches(record, origin, &why);
  (void)selfheal::object_sealed_for(path, origin, &why);

  // Whatever the bytes, sealing them for an origin gives an object that is
  // taken for that origin and no other.
  const std::string sealed = fuzz::scratch_file("sealed.so", data, size);
  if (!selfheal::seal_object(sealed, origin, &why)) return 0;
  // VELMORANT_FUZZ_WRITE_SEED=<file> keeps the first sealed object as a seed.
  static bool seed_written = false;
  if (const platform::SwitchText& seed = platform::switches().fuzz_write_seed; seed && !seed_written) {
    std::filesystem::copy_file(sealed, *seed, std::filesystem::copy_options::overwrite_existing);
    seed_written = true;
  }
  if (!selfheal::object_sealed_for(sealed, origin, &why)) std::abort();
  selfheal::ObjectOrigin other = origin;
  other.emitter = origin.emitter + 1;
  if (selfheal::object_sealed_for(sealed, other, &why)) std::abort();
  return 0;
}
