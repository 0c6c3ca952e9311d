#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace corvane::testing {

using namespace std::chrono_literals;

// Polls condition every 10 ms until it holds or timeout has passed.
template <typename TCondition>
bool WaitFor(TCondition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The visible top-level "About..." dialog of this process, or null.
HWND FindAboutDialog();

// Number of top-level "About..." windows of this process.
int CountAboutDialogs();

// Calls AboutBox on a thread of its own. Destroying the run closes a dialog
// that is still open; a call that still does not return ends the program
// with a failure rather than letting it hang.
class TAboutRun {
  public:
    TAboutRun();
    ~TAboutRun();
    TAboutRun(const TAboutRun&) = delete;
    TAboutRun& operator=(const TAboutRun&) = delete;

    // The dialog once it is visible; null when it did not appear within the bound.
    HWND WaitForDialog();
    // True once AboutBox has returned (waits up to timeout).
    bool WaitReturned(std::chrono::milliseconds timeout);
    bool Returned() const { return FReturned.load(); }

  private:
    std::atomic<bool> FReturned{false};
    std::thread FThread;
};

// Screen position of the centre of a dialog's control.
POINT ControlCentre(HWND dialog, int id);

// Real mouse input through the window system, as a user's hand would give it.
void MoveMouseTo(POINT point);
void PressLeftButton();
void ReleaseLeftButton();

// The text of a dialog's control.
std::string ControlText(HWND dialog, int id);

}  // namespace corvane::testing
