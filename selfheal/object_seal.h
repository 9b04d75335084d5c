// What a cached overlay object was built from, written into the object
// itself: a trailer after the shared object's bytes (the loader maps only
// what the ELF headers name, so trailing bytes are never run) holding the
// digest of the function's bytes, the emitter's version, the overlay
// header's digest and the SHA-1 and size of the object's own bytes. A cached
// object is loaded only when its trailer is whole and matches what the
// function would be built from now: another function's object copied under
// the name, a truncated or damaged file and one left by another emitter are
// refused before anything of it is mapped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/hash.h"

namespace selfheal {

struct ObjectOrigin {
  Sha1Digest function{};     // the guest bytes the object was emitted from
  uint32_t emitter = 0;      // kOverlayEmitterVersion
  std::string_view header;   // SHA-1 (hex) of the overlay header
};

// Appends the trailer to the freshly built object at `path` and flushes the
// file to disk. False, with the reason, when the file cannot be read or
// written.
bool seal_object(const std::string& path, const ObjectOrigin& origin, std::string* error);

// True when the object at `path` carries a whole trailer for `origin` and its
// bytes match the recorded size and digest; `why` names the mismatch.
bool object_sealed_for(const std::string& path, const ObjectOrigin& origin, std::string* why);

}  // namespace selfheal
