#pragma once

#include <chrono>
#include <cstdint>

namespace corvane {

// A span of time in whole milliseconds, never negative: a time-out as the
// setting calls checked it. The type carries the unit, so a span is never
// taken for a count or a tick.
using TMilliseconds = std::chrono::duration<uint32_t, std::milli>;

// A caller's millisecond count where a negative one has always meant 0.
constexpr TMilliseconds MillisecondsOrZero(int64_t ms) {
    return TMilliseconds{ms <= 0 ? 0u : ms >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms)};
}

}  // namespace corvane
