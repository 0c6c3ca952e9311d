#include "platform/AboutWindow.h"

namespace corvane::platform {

// A library here cannot count on a window system of its own: the About box
// shows nothing and the call returns at once.
void RunAboutWindow(const std::string&) {}

void ShowFailureMessage(const char*) {}

}  // namespace corvane::platform
