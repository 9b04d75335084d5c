// A batched compile: the functions found around a miss built in one
// compiler run, each into an object, a source and a record of its own, so
// that each one's later miss finds it in the cache. A compiler run costs a
// start and the overlay header's helpers whatever the function, which is
// most of what a short function costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "selfheal/compile_job.h"
#include "selfheal/object_seal.h"
#include "selfheal/overlay_source.h"

namespace selfheal {

// One function of a batched compile: its source, and what its object is
// named and sealed with.
struct PlannedObject {
  uint32_t pc = 0;
  bool thumb = false;
  std::string stem;
  uint32_t crc = 0;  // the key CRC its stem names
  ObjectOrigin origin;
  OverlaySourceResult source;
};

// How many functions one batched compile builds, and how much C text.
constexpr size_t kBatchMembers = 32;
constexpr size_t kBatchTextBytes = size_t(768) << 10;

// The functions found around a miss (`main`, already planned, first) that
// are worth building with it: code of the same image with no object yet in
// `dir`, none that `built` says runs natively already, entered at none of
// the others' instructions (an entry inside another's main range runs in
// that one's object, which resumes there). A member's stretch ends where
// another member's or a built function's code begins. `buffered`: each
// member is emitted as its own compile would emit it with the cartridge's
// prefetch buffer on (see write_overlay_source). Planning stops early when
// `stopping` (when given) says the program is ending.
std::vector<PlannedObject> batch_members(PlannedObject main, const std::vector<std::pair<uint32_t, bool>>& found,
                                         const uint8_t* image, uint64_t size, uint32_t base, const std::string& dir,
                                         const std::function<bool(uint32_t, bool)>& built, bool buffered,
                                         const std::function<bool()>& stopping = nullptr);

// Builds every member's object in one compiler run into `dir`, each sealed
// with its member's record. False, with the reason, when the run fails (no
// member's object is kept then).
bool build_batch(const std::string& dir, const std::vector<PlannedObject>& members, const CompileSetup& setup,
                 std::string* error);

// Starts the same compiler run and returns at once, leaving it to finish on
// its own as a detached compile of one function does: each member gets the
// temporaries of a compile of its own (source, record, and a lock that is
// one file for all of them, held by every process of the run), and the run
// renames each member's output to its finished name once all are linked.
// The next look at any member (settle_compile, the next start) seals what
// finished into place; a run that failed leaves each member to a compile of
// its own. False, with the reason, when the run cannot start.
bool start_batch(const std::string& dir, const std::vector<PlannedObject>& members, const CompileSetup& setup,
                 std::string* error);

}  // namespace selfheal
