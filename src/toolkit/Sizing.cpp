/*
 * Clamps width and height separately, then moves one side per axis to fit the result.
 */
#include "toolkit/Sizing.h"

#include <algorithm>

#include "platform/windows/Windows.h"

using namespace platform;

void ClampSizingRect(WPARAM edge, RECT& rect, SIZE least, SIZE most) {
    const LONG width = std::clamp(rect.right - rect.left, least.cx, most.cx);
    const LONG height = std::clamp(rect.bottom - rect.top, least.cy, most.cy);
    // Dragging the left side of a 100 to 250 span with a least width of 200 gives left = 250 - 200
    // = 50, and right stays at 250.
    if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) {
        rect.left = rect.right - width;
    } else {
        rect.right = rect.left + width;
    }
    if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) {
        rect.top = rect.bottom - height;
    } else {
        rect.bottom = rect.top + height;
    }
}
