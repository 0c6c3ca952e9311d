#pragma once

namespace corvane::platform {

// Timed waits to the millisecond for as long as at least one holder exists.
// Windows otherwise ends a short timed wait on its 15.6 ms timer tick; systems
// whose timed waits are that fine anyway do nothing. Calls pair up, from any
// thread.
void HoldFineTimer();
void ReleaseFineTimer();

}  // namespace corvane::platform
