/*
 * Runs the About dialog modally, topmost and ownerless, with the caller's version line, and shows
 * task-modal error messages.
 */
#include "platform/AboutWindow.h"

#include "platform/win32/about/AboutBox.h"

namespace corvane::platform {

void RunAboutWindow(const std::string& versionLine) {
    TAboutBox dialog("AboutDlg", nullptr);
    dialog.SetTopmost(true);
    dialog.SetVersion(versionLine);
    dialog.ShowModal();
}

void ShowFailureMessage(const char* message) {
    MessageBoxA(nullptr, message, "Corvane", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace corvane::platform
