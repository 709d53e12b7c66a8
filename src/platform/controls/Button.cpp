// "button": push buttons with a text or an icon (BM_SETIMAGE), and check boxes
// (BS_CHECKBOX, BS_AUTOCHECKBOX, which checks itself). A click is a press and a
// release inside the button, or Space pressed and released while it has the
// focus; each sends BN_CLICKED to the parent. BS_NOTIFY adds BN_SETFOCUS and
// BN_KILLFOCUS.

#include "platform/controls/ControlSupport.h"
#include "platform/windows/Resources.h"

namespace platform::controls_detail {

namespace {

// Draws push buttons and check boxes and turns mouse, keyboard and BM_ messages into clicks.
// ButtonProcedure changes the per-window state and Paint draws from it, so a handler that alters
// the state also has to invalidate the window. Mouse, Space and BM_CLICK all end in Click, which
// updates an automatic check box before telling the parent. The mouse path depends on capture:
// tracking spans press to release, and pressed says whether that release would count.
struct ButtonState : ControlState {
    // BM_SETCHECK stores its wParam here unchecked; only BST_CHECKED is drawn as checked and
    // toggles to unchecked.
    WPARAM check = BST_UNCHECKED;
    HICON icon = nullptr;
    bool tracking = false;  // the mouse was pressed on the button and is captured
    bool pressed = false;   // drawn pushed in: pointer inside while tracking, or Space down
    // Set by Space going down and cleared by its release or by losing the focus, so a release
    // without its press does not click.
    bool spaceDown = false;
};

constexpr int kCheckBoxSize = 14;

bool IsCheckBox(DWORD style) {
    // The type is a number within the masked bits, not a flag, so it is compared whole.
    DWORD type = style & BS_TYPEMASK;
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX;
}

// For a box at (0, 0) the short stroke starts at (3, 7), (4, 8), (5, 9) and the long one climbs
// from (6, 8) to (11, 3).
void DrawCheckMark(HDC dc, const RECT& box) {
    // Two strokes, two pixels thick, in the field colour over the accent.
    int x = box.left + 3, y = box.top + 7;
    for (int i = 0; i < 3; ++i) {
        Line(dc, x + i, y + i, x + i, y + i + 1, theme::kField);
    }
    for (int i = 0; i < 6; ++i) {
        Line(dc, x + 3 + i, y + 1 - i, x + 3 + i, y + 2 - i, theme::kField);
    }
}

void Paint(HWND hwnd, ButtonState* state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client;
    GetClientRect(hwnd, &client);
    DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    bool enabled = IsWindowEnabled(hwnd) != FALSE;
    bool focused = HasFocus(hwnd);
    COLORREF text = enabled ? theme::kText : theme::kTextDisabled;
    std::string caption = WindowText(hwnd);
    if (IsCheckBox(style)) {
        Fill(dc, client, theme::kBackground);
        // Centres the box vertically: a client height of 20 gives (20 - 14) / 2 = 3.
        int top = (client.bottom - kCheckBoxSize) / 2;
        RECT box{0, top, kCheckBoxSize, top + kCheckBoxSize};
        bool checked = state->check == BST_CHECKED;
        Fill(dc, box, !enabled ? theme::kFacePressed : checked ? theme::kAccent : theme::kField);
        Frame(dc, box, focused ? theme::kAccent : theme::kBorder);
        if (state->pressed) {
            RECT inner = box;
            InflateRect(&inner, -1, -1);
            Frame(dc, inner, theme::kFaceHot);
        }
        if (checked) DrawCheckMark(dc, box);
        RECT label{kCheckBoxSize + 6, 0, client.right, client.bottom};
        DrawLabel(dc, FontOf(state), caption, label, text, DT_SINGLELINE | DT_VCENTER);
    } else {
        COLORREF face = !enabled         ? theme::kFacePressed
                        : state->pressed ? theme::kFacePressed
                                         : theme::kFace;
        Fill(dc, client, face);
        Frame(dc, client, focused ? theme::kAccent : theme::kBorder);
        RECT inner = client;
        if (state->pressed) OffsetRect(&inner, 1, 1);
        // Without both an icon and BS_ICON the caption is drawn instead.
        if (state->icon != nullptr && (style & BS_ICON)) {
            const auto* image = static_cast<const IconImage*>(GetIconImage(state->icon));
            int width = image ? image->width : 16, height = image ? image->height : 16;
            // Leaves two pixels on each side of the shorter dimension. A 40 x 20 button has 16
            // available, so a 32 x 32 icon shrinks to 16 x 16; an icon too large in either
            // direction becomes square.
            int available = std::min(inner.right - inner.left, inner.bottom - inner.top) - 4;
            if (available > 0 && (width > available || height > available)) {
                width = height = available;
            }
            int x = inner.left + (inner.right - inner.left - width) / 2;
            int y = inner.top + (inner.bottom - inner.top - height) / 2;
            if (image != nullptr && !enabled) {
                // A disabled icon is drawn at half opacity.
                IconImage faded = *image;
                // Shifting by 25 yields half the alpha (255 becomes 127) while the colour bits
                // stay. This works on a copy, since the icon's own image must keep its opacity.
                for (auto& pixel : faded.argb)
                    pixel = (pixel & 0x00FFFFFFu) | (((pixel >> 25) & 0x7Fu) << 24);
                DrawIconImage(dc, x, y, faded, width, height, nullptr, DI_NORMAL);
            } else {
                DrawIconEx(dc, x, y, state->icon, width, height, 0, nullptr, DI_NORMAL);
            }
        } else {
            DrawLabel(dc, FontOf(state), caption, inner, text,
                      DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        }
    }
    EndPaint(hwnd, &paint);
}

void Click(HWND hwnd, ButtonState* state) {
    DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    if ((style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
        // The new value is in place before BN_CLICKED goes out, so a parent that asks with
        // BM_GETCHECK gets the state after the click. A plain BS_CHECKBOX changes only through
        // BM_SETCHECK.
        state->check = state->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    NotifyCommand(hwnd, BN_CLICKED);
}

void SetPressed(HWND hwnd, ButtonState* state, bool pressed) {
    // Mouse moves and repeated key presses call this often; an unchanged value causes no repaint.
    if (state->pressed == pressed) return;
    state->pressed = pressed;
    InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT ButtonProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // Messages handled here return before the state is fetched and used.
    if (HandleLifetime<ButtonState>(hwnd, message, wParam, lParam, &result)) return result;
    ButtonState* state = StateOf<ButtonState>(hwnd);
    DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    switch (message) {
        case WM_PAINT:
            Paint(hwnd, state);
            return 0;
        case WM_SETTEXT:
            result = DefWindowProc(hwnd, message, wParam, lParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return result;
        case WM_LBUTTONDOWN:
            SetFocus(hwnd);
            SetCapture(hwnd);
            state->tracking = true;
            SetPressed(hwnd, state, true);
            return 0;
        case WM_MOUSEMOVE:
            if (state->tracking) {
                RECT client;
                GetClientRect(hwnd, &client);
                // Under capture the pointer may lie left of or above the button, so the
                // coordinates must be read as signed values.
                POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                SetPressed(hwnd, state, PtInRect(&client, point) != FALSE);
            }
            return 0;
        case WM_LBUTTONUP:
            if (state->tracking) {
                // Saved first, because SetPressed clears the flag that tells whether the pointer
                // was inside.
                bool inside = state->pressed;
                // Cleared before ReleaseCapture, so that a resulting WM_CAPTURECHANGED finds
                // nothing left to cancel.
                state->tracking = false;
                SetPressed(hwnd, state, false);
                ReleaseCapture();
                // Comes last, when tracking and capture are already over, so the parent's handler
                // meets a button at rest.
                if (inside) Click(hwnd, state);
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Capture lost in mid-press cancels the press without a click.
            if (state->tracking) {
                state->tracking = false;
                SetPressed(hwnd, state, false);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE) {
                state->spaceDown = true;
                SetPressed(hwnd, state, true);
            }
            return 0;
        case WM_KEYUP:
            if (wParam == VK_SPACE && state->spaceDown) {
                state->spaceDown = false;
                SetPressed(hwnd, state, false);
                Click(hwnd, state);
            }
            return 0;
        case WM_SETFOCUS:
            InvalidateRect(hwnd, nullptr, FALSE);
            if (style & BS_NOTIFY) NotifyCommand(hwnd, BN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            state->spaceDown = false;
            // During a mouse press the look follows the pointer, so losing the focus leaves it
            // alone.
            if (!state->tracking) SetPressed(hwnd, state, false);
            InvalidateRect(hwnd, nullptr, FALSE);
            if (style & BS_NOTIFY) NotifyCommand(hwnd, BN_KILLFOCUS);
            return 0;
        case BM_GETCHECK:
            return static_cast<LRESULT>(state->check);
        case BM_SETCHECK:
            if (state->check != wParam) {
                state->check = wParam;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case BM_GETSTATE:
            return static_cast<LRESULT>(state->check | (state->pressed ? BST_PUSHED : 0) |
                                        (HasFocus(hwnd) ? BST_FOCUS : 0));
        case BM_SETSTATE:
            // Changes only the look; tracking and spaceDown stay as they are, so this alone leads
            // to no click.
            SetPressed(hwnd, state, wParam != 0);
            return 0;
        case BM_CLICK:
            if (IsWindowEnabled(hwnd)) Click(hwnd, state);
            return 0;
        case BM_GETIMAGE:
            return wParam == IMAGE_ICON ? reinterpret_cast<LRESULT>(state->icon) : 0;
        case BM_SETIMAGE: {
            if (wParam != IMAGE_ICON) return 0;
            HICON previous = state->icon;
            // The swap destroys neither icon; the previous handle goes back to the sender.
            state->icon = reinterpret_cast<HICON>(lParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return reinterpret_cast<LRESULT>(previous);
        }
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterButtonClass() {
    RegisterControlClass(WC_BUTTON, &ButtonProcedure, 0);
}

}  // namespace platform::controls_detail
