#include "platform/TimerPrecision.h"

namespace corvane::platform {

// Timed waits of POSIX systems end to the millisecond without being asked.
void HoldFineTimer() {}

void ReleaseFineTimer() {}

}  // namespace corvane::platform
