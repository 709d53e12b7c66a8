#pragma once

// Input from the display, as every backend delivers it. RouteInput turns one
// event into the window messages a user's action makes: it updates the key and
// button state, finds the target (the capture window, else the child under the
// pointer; the focus window for keys) and posts the messages to its thread.
// Called on the user-interface thread.

#include <string>
#include <vector>

#include "platform/windows/WinTypes.h"

namespace platform::display {

enum class InputKind {
    MouseMove,
    MouseDown,
    MouseUp,
    MouseWheel,
    KeyDown,
    KeyUp,
    Text,          // characters that no key event types (composed, non-ASCII)
    Drop,          // files dropped at the point
    Resize,        // the user drags the window's frame to the proposed surface
    Move,          // the user moved the window to the surface's position
    CloseRequest,  // the close box
    FocusGained,   // the display activated the window
    FocusLost,
};

enum class MouseButton { Left, Right, Middle };

struct InputEvent {
    InputKind kind = InputKind::MouseMove;
    // The top-level window the display reports the event for. A key event without
    // one only changes the key state.
    HWND window = nullptr;
    // Pointer position on the window's surface (menu bar and client area, origin
    // at the surface's top left).
    int x = 0;
    int y = 0;
    MouseButton button = MouseButton::Left;
    // 2 for the second press of a double click.
    int clicks = 1;
    // Wheel movement, in WHEEL_DELTA units per notch (positive: away from the user).
    int wheelDelta = 0;
    UINT virtualKey = 0;
    bool repeat = false;
    // A key down the input method took into a dead-key or compose sequence:
    // the window gets VK_PROCESSKEY, which types nothing; the key state still
    // follows virtualKey.
    bool composing = false;
    // Text: UTF-8.
    std::string text;
    std::vector<std::string> files;
    // Resize and Move: the proposed surface, screen coordinates.
    RECT surface{};
    // The event time in milliseconds (0: now).
    DWORD time = 0;
};

void RouteInput(const InputEvent& event);

}  // namespace platform::display
