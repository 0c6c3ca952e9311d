#pragma once

namespace corvane::platform {

// Lowers the calling thread's scheduling priority by one step. Best effort:
// a refusal by the system leaves the priority as it was.
void LowerCurrentThreadPriority();

}  // namespace corvane::platform
