/*
 * Coordinates a test with an outside screenshot taker through two marker files, polling with
 * WaitFor from AboutWindow.h.
 */
#include "ScreenshotHandshake.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "AboutWindow.h"

namespace corvane::testing {

void HandOverForScreenshot() {
    const char* folder = std::getenv("CORVANE_SCREENSHOT_DIR");
    if (folder == nullptr || *folder == '\0') return;
    const std::string ready = std::string(folder) + "/dialog-open";
    const std::string taken = std::string(folder) + "/dialog-shot";
    // The ready marker is created empty. If it cannot be created, the wait still runs until it
    // times out.
    if (FILE* file = std::fopen(ready.c_str(), "w")) std::fclose(file);
    const bool shot =
        WaitFor([&] { return GetFileAttributesA(taken.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20s);
    // A timeout only warns, and the test goes on.
    if (!shot) std::fprintf(stderr, "no screenshot was taken of the dialog\n");
}

}  // namespace corvane::testing
