#include "about/AboutDialog.h"

#include "about/win32/AboutBox.h"
#include "about/win32/LibraryModule.h"
#include "util/Generic.h"

namespace corvane {

void RunAboutDialog() {
    // The library's own file, wherever it was loaded from and whatever its name.
    unsigned char fixedInfo[kFixedFileInfoSize] = {};
    const std::string version = FileVersionString(LibraryModulePath(), "FileVersion", fixedInfo);
    TAboutBox dialog("AboutDlg", nullptr);
    dialog.SetTopmost(true);
    dialog.SetVersion("Version " + version);
    dialog.ShowModal();
}

void ShowFailureMessage(const char* message) {
    MessageBoxA(nullptr, message, "Corvane", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace corvane
