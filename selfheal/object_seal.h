// What a cached overlay object was built from, written into the object
// itself: a trailer after the shared object's bytes (the loader maps only
// what the ELF headers name, so trailing bytes are never run) holding the
// guest ranges the function was built from, the digest of their bytes, the
// emitter's version, the overlay header's digest, whether its code pays,
// and the size and checksum
// of the object's own bytes. A cached object is loaded only when its trailer
// is whole and matches what the function would be built from now: another
// function's object copied under the name, a truncated or damaged file and
// one left by another emitter are refused before anything of it is mapped.
// The recorded ranges let a warm start check an object against the code
// image without finding the function again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hash.h"

namespace selfheal {

using GuestRanges = std::vector<std::pair<uint32_t, uint32_t>>;

struct ObjectOrigin {
  Sha1Digest function{};    // the guest bytes the object was emitted from
  uint32_t emitter = 0;     // kOverlayEmitterVersion
  std::string_view header;  // SHA-1 (hex) of the overlay header
  GuestRanges ranges;       // {start, end} it was built from, the main range first
  // Its back-end's code for this function runs slower than the interpreter:
  // decided when it is built, so that it is not built again every run.
  bool slower = false;
  // Its batched runs have the copy timed by the prefetch buffer (emitted
  // for a game that had the buffer on); an object without it runs them one
  // by one while the buffer is on.
  bool buffered = false;
};

// What a whole trailer says.
struct ObjectRecord {
  Sha1Digest function{};
  uint32_t emitter = 0;
  std::string header;
  GuestRanges ranges;
  bool slower = false;
  bool buffered = false;
};

// Appends the trailer to the freshly built object at `path` and flushes the
// file to disk. False, with the reason, when the file cannot be read or
// written.
bool seal_object(const std::string& path, const ObjectOrigin& origin, std::string* error);

// The trailer alone for `origin`, of an object of no bytes: what a compile
// that may finish after the program ended is sealed with (read back with
// read_object_trailer).
std::vector<uint8_t> origin_record(const ObjectOrigin& origin);

// The trailer of the object at `path`, when it is whole and the object's
// bytes match its recorded size and checksum; `why` names the fault when not.
bool read_object_record(const std::string& path, ObjectRecord& record, std::string* why);

// The trailer alone, without reading the object's bytes or checking their
// checksum (read_object_record does, before the object is mapped).
bool read_object_trailer(const std::string& path, ObjectRecord& record, std::string* why);

// Whether `record` was written for `origin`: its function digest, emitter
// and header (the ranges are not compared); `why` names the mismatch.
bool record_matches(const ObjectRecord& record, const ObjectOrigin& origin, std::string* why);

// read_object_record and record_matches together.
bool object_sealed_for(const std::string& path, const ObjectOrigin& origin, std::string* why);

// The checksum of an object's bytes: a change of any of them shows.
uint64_t object_checksum(const uint8_t* data, size_t size);

}  // namespace selfheal
