/*
 * Declares the About dialog: six text fields shown by label objects created at dialog start-up,
 * four plain labels and two links, owned here and released at WM_DESTROY.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/win32/about/DialogBox.h"
#include "platform/win32/about/URLLabel.h"
#include "platform/win32/about/WndLabel.h"

namespace corvane::platform {

// The library's About dialog: title, version, maker and copyright lines, and
// the e-mail and web lines as links.
class TAboutBox : public TDialogBox {
  public:
    TAboutBox(const std::string& templateName, HWND owner);

    // Must be called before ShowModal, because OnInitDialog reads FVersion.
    void SetVersion(const std::string& version) { FVersion = version; }

  protected:
    void OnInitDialog(WPARAM wParam, LPARAM lParam) override;
    void OnDestroy(WPARAM wParam, LPARAM lParam) override;
    void OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Always allows closing.
    void OnCloseQuery(bool& canClose) override { canClose = true; }

  private:
    std::unique_ptr<TWndLabel> MakeLabel(int id, const std::string& text);
    std::unique_ptr<TURLLabel> MakeLink(int id, const std::string& text, const std::string& link);

    std::string FTitle;
    std::string FVersion;
    std::string FMaker;
    std::string FCopyright;
    std::string FEmail;
    std::string FWeb;
    std::unique_ptr<TWndLabel> FLabels[4];
    std::unique_ptr<TURLLabel> FLinks[2];
};

}  // namespace corvane::platform
