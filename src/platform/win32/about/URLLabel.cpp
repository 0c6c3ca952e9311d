#include "platform/win32/about/URLLabel.h"

#include <shellapi.h>

namespace corvane::platform {

void TURLLabel::OnMouseUp() {
    // Whatever the shell answers, the dialog stays as it is.
    ShellExecuteA(nullptr, "open", FLink.c_str(), nullptr, nullptr, SW_SHOW);
}

}  // namespace corvane::platform
