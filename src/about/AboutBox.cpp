#include "about/AboutBox.h"

#include <atomic>
#include <exception>

#include "about/AboutDialog.h"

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
        ShowFailureMessage(message);
    } catch (...) {
    }
}

}  // namespace

void ShowAboutBox() noexcept {
    TShowingFlag showing;
    if (!showing.Owned()) return;
    try {
        RunAboutDialog();
    } catch (const std::exception& failure) {
        ReportFailure(failure.what());
    } catch (...) {
        ReportFailure("The About dialog could not be shown.");
    }
}

}  // namespace corvane
