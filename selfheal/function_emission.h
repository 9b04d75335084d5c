// The emitter's view of a found function.
#pragma once

#include "armv4t/arm_codegen.h"
#include "selfheal/finder_context.h"

namespace selfheal {

armv4t::EmitterFunction emitter_function(const FoundFunction& function);

}  // namespace selfheal
