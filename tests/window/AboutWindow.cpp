/*
 * Helpers that drive the About dialog from tests. TAboutRun calls AboutBox on its own thread and
 * sets FReturned once the call returns; WaitForDialog and WaitReturned poll that flag, and the
 * dialog itself, through WaitFor. The dialog is found by the standard dialog class and its
 * caption. Mouse helpers move the real pointer and send button input through SendInput. The
 * destructor cancels a dialog that is still open and ends the process if AboutBox still does not
 * return, so join never waits forever.
 */
#include "AboutWindow.h"

#include <cstdio>
#include <cstdlib>

#include "corvane.h"

namespace corvane::testing {

namespace {

constexpr const char* kDialogClass = "#32770";
constexpr const char* kDialogCaption = "About...";
constexpr auto kAppearBound = 15s;
constexpr auto kCloseBound = 10s;

// EnumWindows callback that counts only windows of this process whose caption and class both
// match. It returns TRUE so that enumeration goes on.
BOOL CALLBACK CountIfAbout(HWND window, LPARAM count) {
    char caption[64] = {};
    char className[64] = {};
    GetWindowTextA(window, caption, sizeof caption);
    GetClassNameA(window, className, sizeof className);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && std::string(caption) == kDialogCaption &&
        std::string(className) == kDialogClass)
        ++*reinterpret_cast<int*>(count);
    return TRUE;
}

void SendMouse(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

}  // namespace

HWND FindAboutDialog() {
    HWND window = FindWindowA(kDialogClass, kDialogCaption);
    return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

int CountAboutDialogs() {
    int count = 0;
    EnumWindows(CountIfAbout, reinterpret_cast<LPARAM>(&count));
    return count;
}

TAboutRun::TAboutRun()
    : FThread([this] {
          AboutBox();
          FReturned = true;
      }) {}

TAboutRun::~TAboutRun() {
    // Cancel is posted only when AboutBox has not yet returned.
    if (!WaitReturned(0ms)) {
        if (HWND dialog = FindWindowA(kDialogClass, kDialogCaption))
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    if (!WaitReturned(kCloseBound)) {
        std::fprintf(stderr, "FAILED: AboutBox did not return; the test ends here\n");
        std::fflush(stderr);
        // _Exit skips destructors, so join is never reached for a thread stuck in AboutBox.
        std::_Exit(1);
    }
    FThread.join();
}

HWND TAboutRun::WaitForDialog() {
    HWND dialog = nullptr;
    // The condition stores the dialog as a side effect. It also stops when AboutBox returned
    // without showing a dialog, and null is then returned.
    WaitFor([&] { return (dialog = FindAboutDialog()) != nullptr || Returned(); }, kAppearBound);
    return dialog;
}

bool TAboutRun::WaitReturned(std::chrono::milliseconds timeout) {
    return WaitFor([this] { return Returned(); }, timeout);
}

POINT ControlCentre(HWND dialog, int id) {
    RECT bounds{};
    GetWindowRect(GetDlgItem(dialog, id), &bounds);
    // The midpoint of the control's window rectangle, in screen coordinates.
    return POINT{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
}

void MoveMouseTo(POINT point) {
    SetCursorPos(point.x, point.y);
    // A zero relative move sent through SendInput, so the new position arrives as mouse input and
    // not only as a moved cursor.
    SendMouse(MOUSEEVENTF_MOVE);
}

void PressLeftButton() {
    SendMouse(MOUSEEVENTF_LEFTDOWN);
}

void ReleaseLeftButton() {
    SendMouse(MOUSEEVENTF_LEFTUP);
}

std::string ControlText(HWND dialog, int id) {
    char text[256] = {};
    // Text longer than 255 characters is cut off.
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

}  // namespace corvane::testing
