#pragma once

#include <string>

#include "platform/win32/about/WndLabel.h"

namespace corvane::platform {

// A label that opens its link through the shell when the left button is
// released over it.
class TURLLabel : public TWndLabel {
  public:
    explicit TURLLabel(HWND control) : TWndLabel(control) {}
    void SetLink(const std::string& link) { FLink = link; }

  protected:
    void OnMouseUp() override;

  private:
    std::string FLink;
};

}  // namespace corvane::platform
