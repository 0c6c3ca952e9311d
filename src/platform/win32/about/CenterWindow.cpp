/*
 * Centres a window on the primary screen, passing screen and window extents to CenteredOrigin for
 * each axis.
 */
#include "platform/win32/about/CenterWindow.h"

#include "platform/WindowPlacement.h"

namespace corvane::platform {

void CenterWindow(HWND window) {
    RECT bounds{};
    // If the window rectangle cannot be read, the window stays where it is.
    if (!GetWindowRect(window, &bounds)) return;
    const int x = CenteredOrigin(GetSystemMetrics(SM_CXSCREEN), bounds.right - bounds.left);
    const int y = CenteredOrigin(GetSystemMetrics(SM_CYSCREEN), bounds.bottom - bounds.top);
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace corvane::platform
