#pragma once

namespace corvane::testing {

// When the run asks for a picture of the open dialog (the environment names a
// folder in CORVANE_SCREENSHOT_DIR), says the dialog is ready ("dialog-open")
// and waits, at most 20 s, for the runner's "dialog-shot". Otherwise nothing.
void HandOverForScreenshot();

}  // namespace corvane::testing
