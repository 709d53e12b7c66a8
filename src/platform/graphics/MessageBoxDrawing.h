#pragma once

// How a message box looks: its icon, its text broken into lines, and a row of
// push buttons centred at the bottom, the default one framed. The window
// painting draws a box window with it and turns a click on a button into the
// box's WM_COMMAND with the button's id.

#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/windows/MessageBox.h"

namespace platform {

struct MessageBoxLayout {
    RECT icon{0, 0, 0, 0};  // empty without an MB_ICON* flag
    RECT text{0, 0, 0, 0};
    struct Button {
        int id;
        const char* label;
        RECT rect;
        bool isDefault;
    };
    std::vector<Button> buttons;
};

// The font of a box's text.
HFONT MessageBoxFont();
// The size that shows the whole text, wrapped at a comfortable width, on a
// screen of that size (a text taller than the screen is cut at its bottom).
SIZE MessageBoxSize(const MessageBoxRequest& request, SIZE screen);
// For a client area of that size.
MessageBoxLayout LayOutMessageBox(const MessageBoxRequest& request, int width, int height);
void DrawMessageBox(HDC dc, const MessageBoxRequest& request, int width, int height);
// The id of the button at the point (client coordinates), 0 for none.
int MessageBoxButtonAt(const MessageBoxRequest& request, int width, int height, POINT point);

}  // namespace platform
