// The About dialog.
#include "about/AboutBox.h"
#include "corvane.h"

extern "C" {

CV_API void CV_CALL AboutBox(void) {
    corvane::ShowAboutBox();
}

}  // extern "C"
