/*
 * Hands a found function to the emitter field by field, so a field added to both needs copying
 * here.
 */
#include "selfheal/function_emission.h"

namespace selfheal {

armv4t::EmitterFunction emitter_function(const FoundFunction& f) {
  armv4t::EmitterFunction e;
  e.entry = f.entry;
  e.image_entry = f.image_entry;
  e.thumb = f.thumb;
  e.end = f.end;
  e.resume_points = f.resume_points;
  e.further_ranges = f.further_ranges;
  return e;
}

}  // namespace selfheal
