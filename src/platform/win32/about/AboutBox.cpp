/*
 * Fills the About dialog when the window system creates it: the window is centred, each static
 * control is wrapped by id in a label object, and the e-mail and web lines become underlined,
 * coloured links with a hand cursor. The wrappers are dropped when the window is destroyed, and
 * OK, Cancel and Abort close the dialog through WM_CLOSE.
 */
#include "platform/win32/about/AboutBox.h"

#include "platform/win32/about/AboutTexts.h"
#include "platform/win32/about/CenterWindow.h"

namespace corvane::platform {

namespace {

constexpr COLORREF kLinkColor = RGB(0, 0, 255);

}  // namespace

// FVersion is a default that SetVersion replaces before the dialog is shown.
TAboutBox::TAboutBox(const std::string& templateName, HWND owner)
    : TDialogBox(templateName, owner),
      FTitle(CORVANE_ABOUT_TITLE),
      FVersion("Version 1.0.0"),
      FMaker(CORVANE_ABOUT_MAKER),
      FCopyright(CORVANE_ABOUT_COPYRIGHT),
      FEmail(CORVANE_ABOUT_EMAIL),
      FWeb(CORVANE_ABOUT_WEB) {}

void TAboutBox::OnInitDialog(WPARAM, LPARAM) {
    CenterWindow(Window());
    FLabels[0] = MakeLabel(CORVANE_TITLE_LABEL, FTitle);
    FLabels[1] = MakeLabel(CORVANE_VERSION_LABEL, FVersion);
    FLabels[2] = MakeLabel(CORVANE_MAKER_LABEL, FMaker);
    FLabels[3] = MakeLabel(CORVANE_COPYRIGHT_LABEL, FCopyright);
    FLinks[0] = MakeLink(CORVANE_EMAIL_LABEL, FEmail, "mailto:" + FEmail);
    FLinks[1] = MakeLink(CORVANE_WEB_LABEL, FWeb, "http://" + FWeb);
}

void TAboutBox::OnDestroy(WPARAM, LPARAM) {
    // Released while the control windows still exist.
    for (auto& label : FLabels) label.reset();
    for (auto& link : FLinks) link.reset();
}

void TAboutBox::OnCommand(WPARAM wParam, LPARAM) {
    // OK, Cancel (the Escape key) and Abort end the dialog with their own code.
    if (wParam == IDOK || wParam == IDCANCEL || wParam == IDABORT) Close(wParam);
}

std::unique_ptr<TWndLabel> TAboutBox::MakeLabel(int id, const std::string& text) {
    auto label = std::make_unique<TWndLabel>(GetDlgItem(Window(), id));
    label->SetBackMode(TRANSPARENT);
    label->SetText(text);
    return label;
}

std::unique_ptr<TURLLabel> TAboutBox::MakeLink(int id, const std::string& text,
                                               const std::string& link) {
    auto label = std::make_unique<TURLLabel>(GetDlgItem(Window(), id));
    label->SetBackMode(TRANSPARENT);
    LOGFONTA font{};
    // Underlined only when the control's font could be read; otherwise the link keeps its font.
    if (label->GetFont(font)) {
        font.lfUnderline = TRUE;
        label->SetFont(font);
    }
    label->SetText(text);
    label->SetLink(link);
    label->SetColor(kLinkColor);
    label->SetCursorId(CORVANE_HAND_CURSOR_ID);
    return label;
}

}  // namespace corvane::platform
