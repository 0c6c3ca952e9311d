#include "about/AboutDialog.h"

namespace corvane {

// A library here cannot count on a window system of its own: the About box
// shows nothing and the call returns at once.
void RunAboutDialog() {}

void ShowFailureMessage(const char*) {}

}  // namespace corvane
