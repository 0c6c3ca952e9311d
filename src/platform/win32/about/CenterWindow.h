#pragma once

#include <windows.h>

namespace corvane::platform {

// Moves window to the centre of the primary screen, keeping its size and
// stacking order and without activating it.
void CenterWindow(HWND window);

}  // namespace corvane::platform
