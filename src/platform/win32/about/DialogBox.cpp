/*
 * Runs a dialog template from the library module through one static procedure. At WM_INITDIALOG
 * the object pointer passed to DialogBoxParamA is stored in the window's user data; later messages
 * reach Dispatch and the virtual hooks, while messages that arrive earlier find no object and get
 * default handling. Closing always goes through WM_CLOSE, so OnCloseQuery can refuse.
 */
#include "platform/win32/about/DialogBox.h"

#include "platform/win32/LibraryModule.h"

namespace corvane::platform {

TDialogBox::TDialogBox(const std::string& templateName, HWND owner)
    : FTemplateName(templateName), FOwner(owner) {}

TDialogBox::~TDialogBox() {
    // A window still open when the object dies is closed with IDCANCEL.
    if (FWindow != nullptr) Close(IDCANCEL);
}

INT_PTR TDialogBox::ShowModal() {
    FModal = true;
    return DialogBoxParamA(LibraryModule(), FTemplateName.c_str(), FOwner, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

void TDialogBox::Close(WPARAM code) {
    if (FWindow != nullptr) SendMessageA(FWindow, WM_CLOSE, code, 0);
}

INT_PTR CALLBACK TDialogBox::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // No C++ exception may unwind through the window system's frames.
    try {
        if (message == WM_INITDIALOG) return InitDialog(window, wParam, lParam);
        auto* dialog = reinterpret_cast<TDialogBox*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        return dialog == nullptr ? 0 : dialog->Dispatch(message, wParam, lParam);
    } catch (...) {
        // 1 for WM_INITDIALOG lets the system set the default focus; 0 elsewhere asks for default
        // handling.
        return message == WM_INITDIALOG ? 1 : 0;
    }
}

INT_PTR TDialogBox::InitDialog(HWND window, WPARAM wParam, LPARAM lParam) {
    auto* dialog = reinterpret_cast<TDialogBox*>(lParam);
    if (dialog == nullptr) return 1;
    SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
    dialog->FWindow = window;
    if (dialog->FTopmost) SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    dialog->OnInitDialog(wParam, lParam);
    return dialog->HandleMessage(WM_INITDIALOG, wParam, lParam);
}

INT_PTR TDialogBox::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(wParam, lParam);
            return 0;
        case WM_CLOSE:
            EndOnClose(wParam);
            // Returning 1 marks WM_CLOSE handled, so default dialog handling does not also act on
            // it.
            return 1;
        case WM_DESTROY:
            OnDestroy(wParam, lParam);
            return HandleMessage(message, wParam, lParam);
        case WM_CTLCOLORSTATIC: {
            // The label paints itself and hands back the brush for its background.
            HBRUSH brush = nullptr;
            // If the control does not answer, brush stays null and 0 gives the default colours.
            SendMessageA(reinterpret_cast<HWND>(lParam), kLabelColorMessage, wParam,
                         reinterpret_cast<LPARAM>(&brush));
            return reinterpret_cast<INT_PTR>(brush);
        }
        default:
            return HandleMessage(message, wParam, lParam);
    }
}

void TDialogBox::EndOnClose(WPARAM code) {
    bool canClose = true;
    OnCloseQuery(canClose);
    if (!canClose) return;
    const BOOL ended =
        FModal ? EndDialog(FWindow, static_cast<INT_PTR>(code)) : DestroyWindow(FWindow);
    // FWindow is cleared only when ending succeeded, so a later Close can try again.
    if (ended) FWindow = nullptr;
}

}  // namespace corvane::platform
