#pragma once

// A resizable window's limits, held while the user drags a border (WM_SIZING).

#include "platform/windows/WinTypes.h"

// Clamps the window rectangle being sized to the limits: the dragged edge
// (WMSZ_*) moves, the opposite one stays where it is.
void ClampSizingRect(platform::WPARAM edge, platform::RECT& rect, platform::SIZE least,
                     platform::SIZE most);
