/*
 * Moves a window so it is centred on the primary screen, keeping its size, z-order and activation;
 * a window whose rectangle cannot be read is left where it is.
 */
#include "about/win32/CenterWindow.h"

#include "about/WindowPlacement.h"

namespace corvane {

void CenterWindow(HWND window) {
    RECT bounds{};
    if (!GetWindowRect(window, &bounds)) return;
    const int x = CenteredOrigin(GetSystemMetrics(SM_CXSCREEN), bounds.right - bounds.left);
    const int y = CenteredOrigin(GetSystemMetrics(SM_CYSCREEN), bounds.bottom - bounds.top);
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace corvane
