/*
 * Subclasses a dialog's static control: the constructor installs LabelProc and stores the wrapper
 * in GWLP_USERDATA, and LabelProc finds it there and calls LabelMessage. LabelMessage answers
 * cursor, hit-test and colour messages, hands button messages to the virtual hooks, and forwards
 * to the saved procedure. The wrapper owns the fonts SetFont creates and the loaded cursor, and
 * frees them after the destructor restores the old procedure.
 */
#include "platform/win32/about/WndLabel.h"

#include "platform/win32/LibraryModule.h"
#include "platform/win32/about/DialogBox.h"

namespace corvane::platform {

// Set by the first wrapper that subclasses a control and never replaced; all forwarding and
// restoring uses it.
WNDPROC TWndLabel::PreviousProc = nullptr;

TWndLabel::TWndLabel(HWND control) : FControl(control) {
    // GetDC of no window would read the screen's colours instead.
    if (HDC context = control != nullptr ? GetDC(control) : nullptr) {
        FTextColor = GetTextColor(context);
        FBackColor = GetBkColor(context);
        FBackMode = GetBkMode(context);
        ReleaseDC(control, context);
    }
    if (!IsWindow(control)) return;
    const auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LabelProc)));
    // A control already running LabelProc returns LabelProc as its old procedure; storing that
    // would make forwarding call itself.
    if (PreviousProc == nullptr && previous != LabelProc) PreviousProc = previous;
    SetWindowLongPtrA(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    GetFont(FFont);
}

TWndLabel::~TWndLabel() {
    // Only a live control gets the saved procedure back; clearing the user data leaves no pointer
    // to this wrapper behind.
    if (IsWindow(FControl) && PreviousProc != nullptr) {
        SetWindowLongPtrA(FControl, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PreviousProc));
        SetWindowLongPtrA(FControl, GWLP_USERDATA, 0);
    }
    ReleaseCursor();
    // Every font SetFont created is deleted only here; WM_SETFONT does not hand ownership to the
    // control.
    for (HFONT font : FFonts) DeleteObject(font);
}

void TWndLabel::SetText(const std::string& text) {
    SendMessageA(FControl, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool TWndLabel::GetFont(LOGFONTA& font) const {
    const auto handle = reinterpret_cast<HFONT>(SendMessageA(FControl, WM_GETFONT, 0, 0));
    return handle != nullptr && GetObjectA(handle, sizeof font, &font) == sizeof font;
}

void TWndLabel::SetFont(const LOGFONTA& font) {
    HFONT handle = CreateFontIndirectA(&font);
    if (handle == nullptr) return;
    FFonts.push_back(handle);
    FFont = font;
    SendMessageA(FControl, WM_SETFONT, reinterpret_cast<WPARAM>(handle), TRUE);
}

bool TWndLabel::SetCursorId(int id) {
    // Destroys the previous cursor first, so a failed load leaves FCursor null and WM_SETCURSOR
    // falls back to the control's usual cursor handling.
    ReleaseCursor();
    // A private copy (not shared), so that the label may destroy it.
    FCursor = static_cast<HCURSOR>(
        LoadImageA(LibraryModule(), MAKEINTRESOURCEA(id), IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE));
    return FCursor != nullptr;
}

void TWndLabel::ReleaseCursor() {
    if (FCursor != nullptr) ::DestroyCursor(FCursor);
    FCursor = nullptr;
}

LRESULT TWndLabel::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN) OnMouseDown();
    if (message == WM_LBUTTONUP) OnMouseUp();
    // LabelMessage ignores this result and forwards the message anyway, so overrides see button
    // messages but cannot consume them.
    return 0;
}

LRESULT CALLBACK TWndLabel::LabelProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* label = reinterpret_cast<TWndLabel*>(GetWindowLongPtrA(control, GWLP_USERDATA));
    if (label != nullptr) {
        try {
            return label->LabelMessage(message, wParam, lParam);
        } catch (...) {
            // The message still reaches the control below.
        }
    }
    return CallWindowProcA(PreviousProc, control, message, wParam, lParam);
}

LRESULT TWndLabel::LabelMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETCURSOR:
            if (FCursor == nullptr) break;
            SetCursor(FCursor);
            return TRUE;
        case WM_NCHITTEST:
            return HTCLIENT;  // a static control is otherwise transparent to the mouse
        case kLabelColorMessage:
            // wParam carries the device context and lParam the address of a brush handle; the
            // message is still forwarded afterwards.
            PaintColors(reinterpret_cast<HDC>(wParam), reinterpret_cast<HBRUSH*>(lParam));
            break;
        default:
            HandleMessage(message, wParam, lParam);
            break;
    }
    return CallWindowProcA(PreviousProc, FControl, message, wParam, lParam);
}

void TWndLabel::PaintColors(HDC context, HBRUSH* brush) const {
    SetTextColor(context, FTextColor);
    SetBkColor(context, FBackColor);
    SetBkMode(context, FBackMode);
    if (brush != nullptr) *brush = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

}  // namespace corvane::platform
