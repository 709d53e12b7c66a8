#pragma once

// What the control classes share: their state in the window's extra bytes, the
// font they draw with, painting helpers in the theme's colours, and the
// notifications to the parent. User-interface thread only.

#include <string>

#include "platform/controls/CommCtrl.h"
#include "platform/controls/Theme.h"
#include "platform/graphics/WindowPainting.h"
#include "platform/windows/Windows.h"

namespace platform::controls_detail {

// The state of one control, owned by its window from WM_NCCREATE to WM_NCDESTROY.
struct ControlState {
    virtual ~ControlState() = default;
    HFONT font = nullptr;
    mutable int lineHeight = 0;  // of the font, measured when first needed after WM_SETFONT
};

// Registers a global class whose windows carry one state pointer in extra byte 0.
void RegisterControlClass(const char* name, WNDPROC procedure, UINT style);

template <class State>
State* StateOf(HWND hwnd) {
    return static_cast<State*>(reinterpret_cast<ControlState*>(GetWindowLongPtr(hwnd, 0)));
}

// Creates the state at WM_NCCREATE and deletes it at WM_NCDESTROY; handles
// WM_SETFONT, WM_GETFONT and WM_ERASEBKGND (controls paint all of themselves).
// Returns true with the result when it consumed the message.
template <class State>
bool HandleLifetime(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

bool HandleCommon(HWND hwnd, ControlState* state, UINT message, WPARAM wParam, LPARAM lParam,
                  LRESULT* result);

HFONT FontOf(const ControlState* state);
std::string WindowText(HWND hwnd);
bool HasFocus(HWND hwnd);

HBRUSH Brush(COLORREF colour);
void Fill(HDC dc, const RECT& rect, COLORREF colour);
void Frame(HDC dc, const RECT& rect, COLORREF colour);
void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour);
void DrawLabel(HDC dc, HFONT font, const std::string& text, RECT rect, COLORREF colour,
               UINT format);
int TextWidth(HDC dc, HFONT font, const char* text, int length);
// The cell height of the control's font.
int LineHeight(const ControlState* state);

// WM_COMMAND to the parent: the control id in the low word, the code in the high.
void NotifyCommand(HWND hwnd, WORD code);
// WM_NOTIFY to the parent, with the header's window, id and code filled in.
LRESULT NotifyParent(HWND hwnd, NMHDR* header, UINT code);
// WM_HSCROLL or WM_VSCROLL to the parent, with the control as lParam.
void NotifyScroll(HWND hwnd, bool vertical, WORD code, int position);

// Registration of each class, called once by RegisterControlClasses.
void RegisterStaticClass();
void RegisterButtonClass();
void RegisterTrackbarClass();
void RegisterScrollBarClass();
void RegisterTabControlClass();
void RegisterEditClass();
void RegisterListViewClass();

template <class State>
bool HandleLifetime(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtr(hwnd, 0,
                         reinterpret_cast<LONG_PTR>(static_cast<ControlState*>(new State)));
        *result = DefWindowProc(hwnd, message, wParam, lParam);
        return true;
    }
    if (message == WM_NCDESTROY) {
        delete reinterpret_cast<ControlState*>(GetWindowLongPtr(hwnd, 0));
        SetWindowLongPtr(hwnd, 0, 0);
        *result = DefWindowProc(hwnd, message, wParam, lParam);
        return true;
    }
    ControlState* state = reinterpret_cast<ControlState*>(GetWindowLongPtr(hwnd, 0));
    if (state == nullptr) {
        *result = DefWindowProc(hwnd, message, wParam, lParam);
        return true;
    }
    return HandleCommon(hwnd, state, message, wParam, lParam, result);
}

}  // namespace platform::controls_detail
