/*
 * Lowers the calling thread's scheduling priority below normal.
 */
#include "platform/ThreadPriority.h"

#include <windows.h>

namespace corvane::platform {

void LowerCurrentThreadPriority() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace corvane::platform
