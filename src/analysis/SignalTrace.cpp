/*
 * Draws samples as vertical bars around a midline, one pixel column per sample, using brushes
 * cached by colour.
 */
#include "analysis/SignalTrace.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace platform;

// The cache keeps the brushes for later paints, so callers must not delete what they get.
HBRUSH display_colours::Brush(COLORREF colour) {
    // A handful of colours, looked up at every paint.
    static std::vector<std::pair<COLORREF, HBRUSH>> made;
    for (const auto& [madeColour, brush] : made) {
        if (madeColour == colour) return brush;
    }
    HBRUSH brush = CreateSolidBrush(colour);
    made.emplace_back(colour, brush);
    return brush;
}

void DrawSignalTrace(HDC dc, const RECT& area, int count, const std::int16_t* samples) {
    if (count <= 0 || area.right <= area.left || area.bottom <= area.top) return;
    const int h = (area.bottom - area.top) / 2;
    const int middle = area.top + h;
    const RECT midline{area.left, middle, area.right, middle + 1};
    FillRect(dc, &midline, display_colours::Brush(display_colours::kMidline));
    HBRUSH trace = display_colours::Brush(display_colours::kTrace);
    for (int x = 0; x < count && area.left + x < area.right; ++x) {
        const int s = samples[x];
        // With h = 50, a sample of 16384 gives 25 pixels. A negative sample gives a negative
        // length, so subtracting it below extends the bar downwards.
        const int length = h * s / 32768;
        RECT bar{area.left + x, 0, area.left + x + 1, 0};
        if (s > 0) {
            bar.bottom = middle;
            bar.top = middle - length;
        } else {
            bar.top = middle + 1;
            bar.bottom = middle + 1 - length;
        }
        bar.top = std::max(bar.top, area.top);
        bar.bottom = std::min(bar.bottom, area.bottom);
        // Silent or very quiet samples give an empty bar and leave just the midline.
        if (bar.top < bar.bottom) FillRect(dc, &bar, trace);
    }
}
