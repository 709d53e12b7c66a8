#pragma once

// How a dialog window of the layer looks: a dark ground, its static texts and
// icons, and its push buttons, the default one framed in the accent colour.
// User-interface thread only.

#include "platform/graphics/Graphics.h"
#include "platform/windows/WinTypes.h"

namespace platform {

// Draws the whole dialog into a context over its client area; false when the
// window is no dialog.
bool DrawDialog(HDC dc, HWND dialog);

}  // namespace platform
