#pragma once

namespace corvane {

// Shows the library's About dialog modally on the calling thread and returns
// when it has closed. While one call shows it, every other call (from any
// thread) returns at once. Never throws: a failure is shown in a message box.
void ShowAboutBox() noexcept;

}  // namespace corvane
