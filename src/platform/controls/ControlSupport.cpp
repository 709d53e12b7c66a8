/*
 * Carries out the work that the control procedures have in common. Registration runs once and
 * sends each class through one function, which reserves the window bytes where the control's state
 * pointer lives. Messages that need no knowledge of the control are answered from that state, and
 * the font's line height is cached there until the font changes. Painting helpers draw with shared
 * brushes, and the notification helpers send to the parent synchronously, so a parent's handler
 * runs before the control continues.
 */
#include "platform/controls/ControlSupport.h"

#include <map>
#include <mutex>

namespace platform {

// A caller that arrives while another thread is registering waits in call_once, so the
// registrations have run when this returns.
void RegisterControlClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        using namespace controls_detail;
        RegisterStaticClass();
        RegisterButtonClass();
        RegisterTrackbarClass();
        RegisterScrollBarClass();
        RegisterTabControlClass();
        RegisterEditClass();
        RegisterListViewClass();
    });
}

namespace controls_detail {

void RegisterControlClass(const char* name, WNDPROC procedure, UINT style) {
    WNDCLASSEX description{};
    description.cbSize = sizeof description;
    description.style = style | CS_GLOBALCLASS;
    description.lpfnWndProc = procedure;
    // Room for the one pointer that HandleLifetime stores and StateOf reads at index 0.
    description.cbWndExtra = sizeof(LONG_PTR);
    description.lpszClassName = name;
    RegisterClassEx(&description);
}

// On false, *result is untouched and the control's own procedure goes on with the message.
bool HandleCommon(HWND hwnd, ControlState* state, UINT message, WPARAM wParam, LPARAM lParam,
                  LRESULT* result) {
    switch (message) {
        case WM_SETFONT:
            state->font = reinterpret_cast<HFONT>(wParam);
            // Zero marks the height as unknown, so LineHeight measures the new font at its next
            // call.
            state->lineHeight = 0;
            if (LOWORD(static_cast<std::uintptr_t>(lParam)) != 0)
                InvalidateRect(hwnd, nullptr, FALSE);
            *result = 0;
            return true;
        case WM_GETFONT:
            *result = reinterpret_cast<LRESULT>(state->font);
            return true;
        // Answering 1 claims the background is already erased, which avoids a flash before
        // WM_PAINT but obliges each control to paint its whole client area.
        case WM_ERASEBKGND:
            *result = 1;
            return true;
        case WM_ENABLE:
            InvalidateRect(hwnd, nullptr, FALSE);
            *result = 0;
            return true;
        default:
            return false;
    }
}

HFONT FontOf(const ControlState* state) {
    if (state != nullptr && state->font != nullptr) return state->font;
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

std::string WindowText(HWND hwnd) {
    int length = GetWindowTextLength(hwnd);
    // One byte more than the length leaves room for the terminator; the resize below then cuts the
    // string to what was really copied.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    int copied = GetWindowText(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied < 0 ? 0 : copied));
    return text;
}

bool HasFocus(HWND hwnd) {
    return GetFocus() == hwnd;
}

// The brushes are shared by later callers, so nobody may delete one. The map has no lock and
// relies on the user-interface thread.
HBRUSH Brush(COLORREF colour) {
    // Controls use a handful of theme colours; their brushes live for the process.
    static std::map<COLORREF, HBRUSH> brushes;
    auto found = brushes.find(colour);
    if (found != brushes.end()) return found->second;
    HBRUSH brush = CreateSolidBrush(colour);
    brushes.emplace(colour, brush);
    return brush;
}

void Fill(HDC dc, const RECT& rect, COLORREF colour) {
    FillRect(dc, &rect, Brush(colour));
}

void Frame(HDC dc, const RECT& rect, COLORREF colour) {
    FrameRect(dc, &rect, Brush(colour));
}

void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) {
    // A RECT excludes its right and bottom edges, hence the + 1: from (2,5) to (8,5) gives
    // {2,5,9,6}, seven pixels by one. Only horizontal and vertical lines work; a slanted pair
    // would fill its bounding box.
    RECT r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
    FillRect(dc, &r, Brush(colour));
}

void DrawLabel(HDC dc, HFONT font, const std::string& text, RECT rect, COLORREF colour,
               UINT format) {
    HGDIOBJ previous = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    // DT_NOPREFIX makes an ampersand in the text appear as itself instead of underlining the next
    // letter.
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect, format | DT_NOPREFIX);
    SelectObject(dc, previous);
}

int TextWidth(HDC dc, HFONT font, const char* text, int length) {
    if (length <= 0) return 0;
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32(dc, text, length, &size);
    SelectObject(dc, previous);
    return size.cx;
}

int LineHeight(const ControlState* state) {
    if (state->lineHeight > 0) return state->lineHeight;
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, FontOf(state));
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    // The fallback keeps the height above zero, which matters because callers divide by it.
    state->lineHeight = metrics.tmHeight > 0 ? static_cast<int>(metrics.tmHeight) : 16;
    return state->lineHeight;
}

void NotifyCommand(HWND hwnd, WORD code) {
    HWND parent = GetParent(hwnd);
    if (parent == nullptr) return;
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), code),
                reinterpret_cast<LPARAM>(hwnd));
}

// The header may live on the caller's stack, since SendMessage returns only after the parent has
// handled it.
LRESULT NotifyParent(HWND hwnd, NMHDR* header, UINT code) {
    header->hwndFrom = hwnd;
    header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    header->code = code;
    HWND parent = GetParent(hwnd);
    if (parent == nullptr) return 0;
    return SendMessage(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

void NotifyScroll(HWND hwnd, bool vertical, WORD code, int position) {
    HWND parent = GetParent(hwnd);
    if (parent == nullptr) return;
    // Only the low 16 bits of the position fit: 70000 arrives as 4464. For larger ranges a parent
    // must ask the control for its position.
    SendMessage(parent, vertical ? WM_VSCROLL : WM_HSCROLL,
                MAKEWPARAM(code, static_cast<WORD>(position)), reinterpret_cast<LPARAM>(hwnd));
}

}  // namespace controls_detail
}  // namespace platform
