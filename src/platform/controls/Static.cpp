// "static": a text label, left, centred or right aligned (SS_LEFT, SS_CENTER,
// SS_RIGHT), wrapped at blanks, repainted when its text changes.

#include "platform/controls/ControlSupport.h"

namespace platform::controls_detail {

namespace {

// Paints a label from the window's own text and style, read afresh at each paint, so the state
// adds nothing to the common control state. A text change only needs to invalidate the window.
struct StaticState : ControlState {};

void Paint(HWND hwnd, StaticState* state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client;
    GetClientRect(hwnd, &client);
    Fill(dc, client, theme::kBackground);
    DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    UINT format = DT_WORDBREAK;
    // SS_TYPEMASK isolates the alignment type from the other style bits; types not listed here are
    // drawn left aligned.
    switch (style & SS_TYPEMASK) {
        case SS_CENTER:
            format |= DT_CENTER;
            break;
        case SS_RIGHT:
            format |= DT_RIGHT;
            break;
        default:
            break;
    }
    DrawLabel(dc, FontOf(state), WindowText(hwnd), client,
              IsWindowEnabled(hwnd) ? theme::kText : theme::kTextDisabled, format);
    EndPaint(hwnd, &paint);
}

LRESULT StaticProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (HandleLifetime<StaticState>(hwnd, message, wParam, lParam, &result)) return result;
    StaticState* state = StateOf<StaticState>(hwnd);
    switch (message) {
        case WM_PAINT:
            Paint(hwnd, state);
            return 0;
        case WM_SETTEXT:
            // The default handling stores the text first, so the repaint that follows reads the
            // new one; its result goes back to the caller.
            result = DefWindowProc(hwnd, message, wParam, lParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return result;
        case WM_LBUTTONDOWN:
            // Clicks reach the parent only when the label has SS_NOTIFY; otherwise they are
            // swallowed.
            if (GetWindowLong(hwnd, GWL_STYLE) & SS_NOTIFY) NotifyCommand(hwnd, STN_CLICKED);
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterStaticClass() {
    RegisterControlClass(WC_STATIC, &StaticProcedure, 0);
}

}  // namespace platform::controls_detail
