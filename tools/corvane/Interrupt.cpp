#include "Interrupt.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace corvane::cli {

namespace {

// Set from a signal handler (or the console's handler thread): a lock-free
// atomic is the only kind of shared state such a handler may touch.
std::atomic<bool> InterruptSeen{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt flag must be lock-free");

// How long a sleeping subcommand may take to notice Ctrl-C.
constexpr int kWakeSliceMs = 20;

#ifdef _WIN32

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    // A second Ctrl-C falls through to the default handler, which ends the
    // process, in case the clean end hangs.
    if (InterruptSeen.exchange(true)) return FALSE;
    return TRUE;
}

void InstallHandler() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

#else

extern "C" void OnStopSignal(int) {
    InterruptSeen.store(true);
}

void InstallHandler() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // The handler is reset after the first signal, so a second Ctrl-C ends the
    // process at once in case the clean end hangs. Calls that the signal meets
    // on the library's or the simulator's threads go on rather than fail.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

#endif

}  // namespace

void CatchInterrupt() {
    InterruptSeen.store(false);
    InstallHandler();
}

bool Interrupted() {
    return InterruptSeen.load();
}

bool SleepUnlessInterrupted(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!Interrupted()) {
        const Clock::time_point now = Clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_until(
            std::min(until, now + std::chrono::milliseconds(kWakeSliceMs)));
    }
    return false;
}

}  // namespace corvane::cli
