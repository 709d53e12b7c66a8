/*
 * Turns each display event into Win32-style messages for one top-level window and its children.
 * RouteInput checks that the event's window is a top-level one of the calling thread, converts the
 * pointer position to screen coordinates and hands over to the Route function for that kind. Mouse
 * and key routing record the new button or key state first and build the message from it
 * afterwards, so that order matters. Mouse, key, text and drop messages are posted, while resizing
 * and loss of activation send theirs synchronously and must allow for handlers that change or
 * destroy windows.
 */
#include "platform/display/InputRouting.h"

#include "platform/display/Backend.h"
#include "platform/kernel/Kernel.h"
#include "platform/windows/DropFiles.h"
#include "platform/windows/Input.h"
#include "platform/windows/MessageQueue.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowInternal.h"

namespace platform::display {

using detail::Window;

namespace {

// The last button press, for telling a double click from two clicks.
struct LastPress {
    HWND target = nullptr;
    MouseButton button = MouseButton::Left;
};
// Kept between events. The handle is only compared, never dereferenced, so it may outlive its
// window.
LastPress lastPress;

UINT ButtonKey(MouseButton button) {
    switch (button) {
        case MouseButton::Right:
            return VK_RBUTTON;
        case MouseButton::Middle:
            return VK_MBUTTON;
        default:
            return VK_LBUTTON;
    }
}

UINT ButtonMessage(MouseButton button, int kind) {  // kind: 0 down, 1 up, 2 double click
    UINT base = button == MouseButton::Right    ? WM_RBUTTONDOWN
                : button == MouseButton::Middle ? WM_MBUTTONDOWN
                                                : WM_LBUTTONDOWN;
    // The down, up and double-click messages of a button have consecutive numbers: WM_LBUTTONDOWN
    // is 0x201, so kind 2 gives 0x203, WM_LBUTTONDBLCLK.
    return base + static_cast<UINT>(kind);
}

WPARAM MouseKeys() {
    WPARAM keys = 0;
    // A negative result means the high bit is set, which marks the key as held now.
    if (GetAsyncKeyState(VK_LBUTTON) < 0) keys |= MK_LBUTTON;
    if (GetAsyncKeyState(VK_RBUTTON) < 0) keys |= MK_RBUTTON;
    if (GetAsyncKeyState(VK_MBUTTON) < 0) keys |= MK_MBUTTON;
    if (GetAsyncKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
    if (GetAsyncKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
    return keys;
}

LPARAM PackPoint(POINT point) {
    // Each coordinate keeps its low 16 bits. A captured drag can lie left of the client area: x =
    // -5 is packed as 0xFFFB, and the receiver must sign-extend it.
    return MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
}

POINT Minus(POINT a, POINT b) {
    return {a.x - b.x, a.y - b.y};
}

bool InClient(const Window& window, POINT client) {
    SIZE size = detail::ClientSize(window);
    // The right and bottom edges are outside: a client 100 wide takes x from 0 to 99.
    return client.x >= 0 && client.y >= 0 && client.x < size.cx && client.y < size.cy;
}

// The window under the screen point inside the top-level window, disabled
// children passed over; null outside the client area or over a disabled window.
Window* WindowUnder(Window* top, POINT screen) {
    if (top->style & WS_DISABLED) return nullptr;
    POINT client = Minus(screen, detail::ClientOriginOnScreen(*top));
    if (!InClient(*top, client)) return nullptr;
    Window* child = detail::HitTest(top, client, true);
    return child != nullptr ? child : top;
}

void RouteMouse(Window* top, const InputEvent& event, POINT screen) {
    detail::SetCursorPosition(screen);
    // Must come before MouseKeys is called below: a left press then carries MK_LBUTTON in its own
    // message, and the release no longer does.
    if (event.kind == InputKind::MouseDown) detail::SetKeyDown(ButtonKey(event.button), true);
    if (event.kind == InputKind::MouseUp) detail::SetKeyDown(ButtonKey(event.button), false);

    Window* target = nullptr;
    // A capture window gets the event wherever the pointer is, so neither the client area nor the
    // disabled test of WindowUnder applies to it.
    if (HWND capture = GetCapture()) {
        target = detail::PeekWindow(capture);
    } else {
        target = WindowUnder(top, screen);
    }
    if (target == nullptr) return;  // the menu bar and the frame are the display's
    HWND hwnd = target->handle;
    POINT client = Minus(screen, detail::ClientOriginOnScreen(*target));

    switch (event.kind) {
        case InputKind::MouseMove:
            detail::PostInput(hwnd, WM_MOUSEMOVE, MouseKeys(), PackPoint(client));
            break;
        case InputKind::MouseDown: {
            // Pressing a button in a window that is not the active one activates it.
            if (GetCapture() == nullptr && GetActiveWindow() != top->handle) {
                SetActiveWindow(top->handle);
                // Activation can run window procedures that destroy the target, so the pointer is
                // looked up again from the handle before it is used.
                target = detail::PeekWindow(hwnd);
                if (target == nullptr) return;
            }
            // The display's click count is not enough: a second press on another window or with
            // another button is sent as a plain press, and so is one whose window class lacks
            // CS_DBLCLKS.
            bool doubleClick = event.clicks >= 2 && lastPress.target == hwnd &&
                               lastPress.button == event.button &&
                               (target->windowClass->style & CS_DBLCLKS) != 0;
            lastPress = {hwnd, event.button};
            detail::PostInput(hwnd, ButtonMessage(event.button, doubleClick ? 2 : 0), MouseKeys(),
                              PackPoint(client));
            break;
        }
        case InputKind::MouseUp:
            detail::PostInput(hwnd, ButtonMessage(event.button, 1), MouseKeys(), PackPoint(client));
            break;
        case InputKind::MouseWheel:
            // Unlike the other mouse messages, the wheel carries screen coordinates, with the keys
            // in the low word and the signed movement in the high word.
            detail::PostInput(
                hwnd, WM_MOUSEWHEEL,
                MAKEWPARAM(static_cast<WORD>(MouseKeys()), static_cast<WORD>(event.wheelDelta)),
                PackPoint(screen));
            break;
        default:
            break;
    }
}

bool IsAltKey(UINT key) {
    return key == VK_MENU || key == VK_LMENU || key == VK_RMENU;
}

void RouteKey(Window* top, const InputEvent& event) {
    bool down = event.kind == InputKind::KeyDown;
    // Read before SetKeyDown overwrites it, since it feeds the previous-state bit below.
    bool wasDown = GetAsyncKeyState(static_cast<int>(event.virtualKey)) < 0;
    detail::SetKeyDown(event.virtualKey, down);
    HWND target = GetFocus();
    if (target == nullptr) target = GetActiveWindow();
    if (target == nullptr) target = top->handle;
    Window* window = detail::PeekWindow(target);
    // A disabled or hidden window gets no message, but the key state has already been updated, so
    // no key stays held by mistake.
    if (window == nullptr || (detail::TopLevelOf(window)->style & WS_DISABLED) ||
        !IsWindowVisible(target)) {
        return;
    }
    // When Alt itself is released the state already reads up, so the key is tested as well and its
    // release still goes out as WM_SYSKEYUP.
    bool alt = GetAsyncKeyState(VK_MENU) < 0 || IsAltKey(event.virtualKey);
    bool control = GetAsyncKeyState(VK_CONTROL) < 0;
    // Alt+X is a system key, but Ctrl+Alt+X is an ordinary one. F10 counts as a system key with or
    // without Alt.
    bool system = (alt && !control) || event.virtualKey == VK_F10;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // The low word is the repeat count, 1. Bit 29 means Alt is held, bit 30 that the key was down
    // before, bit 31 a release: letting go of a plain key gives 0xC0000001.
    std::uint32_t flags = 1;
    if (alt) flags |= 1u << 29;
    if (!down || event.repeat || wasDown) flags |= 1u << 30;
    if (!down) flags |= 1u << 31;
    const UINT key = down && event.composing ? VK_PROCESSKEY : event.virtualKey;
    detail::PostInput(target, message, key, static_cast<LPARAM>(flags));
}

void RouteText(Window* top, const InputEvent& event) {
    HWND target = GetFocus();
    if (target == nullptr) target = GetActiveWindow();
    if (target == nullptr) target = top->handle;
    const std::string& text = event.text;
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        unsigned codePoint = byte;
        std::size_t length = 1;
        // The lead byte gives the sequence length and the top bits of the code point; each
        // following byte adds six. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is 0xE9, é.
        if (byte >= 0xF0) {
            codePoint = byte & 0x07;
            length = 4;
        } else if (byte >= 0xE0) {
            codePoint = byte & 0x0F;
            length = 3;
        } else if (byte >= 0xC0) {
            codePoint = byte & 0x1F;
            length = 2;
        }
        // A sequence cut off at the end of the text is dropped, which also keeps the loop below
        // within the string.
        if (i + length > text.size()) break;
        for (std::size_t k = 1; k < length; ++k) {
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += length;
        detail::PostInput(target, WM_CHAR, codePoint, 1);
    }
}

void RouteDrop(Window* top, const InputEvent& event, POINT screen) {
    // If the window under the pointer does not accept files, the nearest ancestor that does gets
    // the drop.
    Window* target = WindowUnder(top, screen);
    while (target != nullptr && (target->exStyle & WS_EX_ACCEPTFILES) == 0) target = target->parent;
    if (target == nullptr || event.files.empty()) return;
    POINT client = Minus(screen, detail::ClientOriginOnScreen(*target));
    HDROP drop = CreateDrop(event.files, client, InClient(*target, client) ? TRUE : FALSE);
    // The receiver of WM_DROPFILES frees the drop; when posting fails nobody receives it, so it is
    // freed here.
    if (!detail::PostInput(target->handle, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0))
        DragFinish(drop);
}

void RouteResize(Window* top, const InputEvent& event) {
    const RECT& now = top->rect;
    const RECT& proposed = event.surface;
    WPARAM horizontal = proposed.left != now.left     ? WMSZ_LEFT
                        : proposed.right != now.right ? WMSZ_RIGHT
                                                      : 0;
    WPARAM vertical = proposed.top != now.top         ? WMSZ_TOP
                      : proposed.bottom != now.bottom ? WMSZ_BOTTOM
                                                      : 0;
    // The WMSZ values add up to the corners: a frame growing right and down gives WMSZ_RIGHT 2 +
    // WMSZ_BOTTOM 6 = 8, WMSZ_BOTTOMRIGHT.
    WPARAM edge = horizontal + vertical;
    if (edge == 0) edge = WMSZ_BOTTOMRIGHT;
    HWND hwnd = top->handle;
    RECT chosen = proposed;
    // Sent rather than posted, because the handler may edit the local rectangle in place and the
    // result is needed on the next lines.
    SendMessage(hwnd, WM_SIZING, edge, reinterpret_cast<LPARAM>(&chosen));
    if (!IsWindow(hwnd)) return;
    SetWindowPos(hwnd, nullptr, chosen.left, chosen.top, chosen.right - chosen.left,
                 chosen.bottom - chosen.top, SWP_NOZORDER | SWP_NOACTIVATE);
    bool changed = chosen.left != proposed.left || chosen.top != proposed.top ||
                   chosen.right != proposed.right || chosen.bottom != proposed.bottom;
    // The native window is moved only when the handler chose something other than the proposal.
    if (changed && IsWindow(hwnd)) CurrentBackend().MoveNativeWindow(hwnd, chosen);
}

}  // namespace

void RouteInput(const InputEvent& event) {
    Window* top = detail::PeekWindow(event.window);
    if (top == nullptr || top->parent != nullptr || top->threadId != GetCurrentThreadId()) {
        // A key pressed while no window of ours is active still counts as held.
        if (event.kind == InputKind::KeyDown || event.kind == InputKind::KeyUp) {
            detail::SetKeyDown(event.virtualKey, event.kind == InputKind::KeyDown);
            // No message goes out on this path, so the updated state is adopted at once.
            detail::AdoptKeys(*detail::SnapshotKeys());
        }
        return;
    }
    // The event's position counts from the surface's corner: a window at (200, 100) with the
    // pointer at (15, 40) gives (215, 140).
    POINT screen{top->rect.left + event.x, top->rect.top + event.y};
    HWND hwnd = top->handle;
    switch (event.kind) {
        case InputKind::MouseMove:
        case InputKind::MouseDown:
        case InputKind::MouseUp:
        case InputKind::MouseWheel:
            RouteMouse(top, event, screen);
            break;
        case InputKind::KeyDown:
        case InputKind::KeyUp:
            RouteKey(top, event);
            break;
        case InputKind::Text:
            RouteText(top, event);
            break;
        case InputKind::Drop:
            RouteDrop(top, event, screen);
            break;
        case InputKind::Resize:
            RouteResize(top, event);
            break;
        case InputKind::Move:
            SetWindowPos(hwnd, nullptr, event.surface.left, event.surface.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        case InputKind::CloseRequest:
            PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case InputKind::FocusGained:
            // A disabled window, such as the owner of an open modal dialog, is not activated.
            if ((top->style & WS_DISABLED) == 0) SetActiveWindow(hwnd);
            break;
        case InputKind::FocusLost:
            if (GetActiveWindow() == hwnd) {
                // Cleared before WM_ACTIVATE is sent, so the handler already finds this window
                // inactive.
                detail::CurrentQueue().active = nullptr;
                SendMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
                // Read after the send, as the handler may have moved the focus; it is cleared only
                // if it lies in this window or its children.
                HWND focus = GetFocus();
                if (focus != nullptr && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
            }
            break;
    }
}

}  // namespace platform::display
