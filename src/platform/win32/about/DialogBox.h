#pragma once

#include <windows.h>

#include <string>

namespace corvane::platform {

// A dialog run from a template of the library's resources. The shared dialog
// procedure forwards the window's messages to the object stored in the
// window's user data; derived dialogs override the hooks.
class TDialogBox {
  public:
    TDialogBox(const std::string& templateName, HWND owner);
    virtual ~TDialogBox();
    TDialogBox(const TDialogBox&) = delete;
    TDialogBox& operator=(const TDialogBox&) = delete;

    // Runs the dialog modally on the calling thread; its end code, or -1
    // when the window system could not create it.
    INT_PTR ShowModal();
    // Asks the open dialog to close with code (WM_CLOSE, so OnCloseQuery decides).
    void Close(WPARAM code);
    void SetTopmost(bool topmost) { FTopmost = topmost; }
    HWND Window() const { return FWindow; }

  protected:
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) { return 0; }
    virtual void OnInitDialog(WPARAM wParam, LPARAM lParam) {}
    virtual void OnDestroy(WPARAM wParam, LPARAM lParam) {}
    virtual void OnCommand(WPARAM wParam, LPARAM lParam) {}
    virtual void OnCloseQuery(bool& canClose) { canClose = true; }

  private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR InitDialog(HWND window, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void EndOnClose(WPARAM code);

    std::string FTemplateName;
    HWND FOwner;
    bool FModal = false;
    bool FTopmost = false;
    HWND FWindow = nullptr;
};

// The private message by which the dialog asks a static control for its
// colours: wParam the device context, lParam the address of an HBRUSH.
constexpr UINT kLabelColorMessage = WM_USER + 1;

}  // namespace corvane::platform
