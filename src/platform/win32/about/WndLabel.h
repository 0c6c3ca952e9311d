#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace corvane::platform {

// Wraps a static control of a dialog: subclasses it so that it paints with
// its own colours and background mode, takes mouse messages, and shows its
// own cursor. Destroying the wrapper gives the control its old procedure back.
class TWndLabel {
  public:
    explicit TWndLabel(HWND control);
    virtual ~TWndLabel();
    TWndLabel(const TWndLabel&) = delete;
    TWndLabel& operator=(const TWndLabel&) = delete;

    void SetText(const std::string& text);
    bool GetFont(LOGFONTA& font) const;
    void SetFont(const LOGFONTA& font);
    void SetColor(COLORREF color) { FTextColor = color; }
    void SetBackMode(int mode) { FBackMode = mode; }
    // Loads cursor resource id of the library for the label; false when it is missing.
    bool SetCursorId(int id);

  protected:
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void OnMouseDown() {}
    virtual void OnMouseUp() {}

  private:
    static LRESULT CALLBACK LabelProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT LabelMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void PaintColors(HDC context, HBRUSH* brush) const;
    void ReleaseCursor();

    // All static controls share one class procedure: it is kept once.
    static WNDPROC PreviousProc;

    HWND FControl;
    HCURSOR FCursor = nullptr;
    COLORREF FTextColor = 0;
    COLORREF FBackColor = 0;
    int FBackMode = OPAQUE;
    LOGFONTA FFont{};
    std::vector<HFONT> FFonts;
};

}  // namespace corvane::platform
