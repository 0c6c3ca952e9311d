#pragma once

namespace corvane::platform {

// Keeps the library's own module loaded until the process ends, so that no
// worker thread can outlive the code it runs when the application unloads the
// library while links are open. Where unloading waits for the library's own
// clean-up instead, this does nothing.
void PinLibraryInMemory();

// Runs `closeAll` when the library is unloaded, where the system lets an
// unloading library wait for its threads; does nothing elsewhere.
void CloseLinksAtUnload(void (*closeAll)());

}  // namespace corvane::platform
