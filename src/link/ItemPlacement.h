#pragma once

#include "link/ItemDefinition.h"

namespace corvane {

// Whether an item can be transferred where it is registered: its address
// fits one variable item, and on the two-byte areas (timers, counters, the
// S7-200 analog words) it covers whole elements, so that no read or write of
// it touches another element. Unknown types do not fit anywhere.
bool ItemFitsItsArea(const TItemDefinition& definition);

}  // namespace corvane
