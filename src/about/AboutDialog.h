#pragma once

namespace corvane {

// The window-system side of the About box, one implementation per platform.

// Builds the About dialog with the library's version and runs it modally;
// returns when it has closed. May throw; ShowAboutBox catches.
void RunAboutDialog();

// Tells the user that the dialog failed, with the failure's message.
void ShowFailureMessage(const char* message);

}  // namespace corvane
