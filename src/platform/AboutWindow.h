#pragma once

#include <string>

namespace corvane::platform {

// The window-system side of the About box, one implementation per platform.

// Builds the About dialog with versionLine in its version label and runs it
// modally; returns when it has closed. May throw; the caller catches.
void RunAboutWindow(const std::string& versionLine);

// Tells the user that the dialog failed, with the failure's message.
void ShowFailureMessage(const char* message);

}  // namespace corvane::platform
