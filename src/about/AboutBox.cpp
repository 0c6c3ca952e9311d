#include "about/AboutBox.h"

#include <atomic>
#include <exception>
#include <string>

#include "platform/AboutWindow.h"
#include "platform/LibraryModule.h"
#include "util/Generic.h"

namespace corvane {

namespace {

std::atomic<bool> aboutBoxShowing{false};

// Clears the flag on every way out of the call, also after an exception.
class TShowingFlag {
  public:
    TShowingFlag() : FOwned(!aboutBoxShowing.exchange(true)) {}
    ~TShowingFlag() {
        if (FOwned) aboutBoxShowing.store(false);
    }
    bool Owned() const { return FOwned; }

  private:
    bool FOwned;
};

void ReportFailure(const char* message) noexcept {
    try {
        platform::ShowFailureMessage(message);
    } catch (...) {
    }
}

// "Version " and the FileVersion of the library's own version record, so the
// dialog shows what the file's properties show.
std::string VersionLine() {
    unsigned char fixedInfo[kFixedFileInfoSize] = {};
    return "Version " + FileVersionString(platform::LibraryModulePath(), "FileVersion", fixedInfo);
}

}  // namespace

void ShowAboutBox() noexcept {
    TShowingFlag showing;
    if (!showing.Owned()) return;
    try {
        platform::RunAboutWindow(VersionLine());
    } catch (const std::exception& failure) {
        ReportFailure(failure.what());
    } catch (...) {
        ReportFailure("The About dialog could not be shown.");
    }
}

}  // namespace corvane
