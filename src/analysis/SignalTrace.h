#pragma once

// The signal trace of a display: the waveform of the samples being heard, one
// column per sample, drawn over what is already in the rectangle.
//
// A blue line across the middle (only when there are samples), then a green
// bar per sample at left + x while that stays left of right: from one pixel
// above the middle upward for a positive sample, from one pixel below it
// downward otherwise, h × s / 32768 pixels long, with h half the rectangle's
// height. Nothing is drawn outside the rectangle.
//
// Threads: the painting thread.

#include <cstdint>

#include "platform/graphics/Graphics.h"

// The colours of the signal and analyzer displays.
namespace display_colours {
constexpr platform::COLORREF kBackground = platform::RGB(0, 0, 0);
constexpr platform::COLORREF kMidline = platform::RGB(0, 0, 255);
constexpr platform::COLORREF kTrace = platform::RGB(0, 255, 0);
// The analyzer's six zones, from the bottom up.
constexpr platform::COLORREF kZones[6] = {platform::RGB(0, 255, 0),   platform::RGB(192, 255, 0),
                                          platform::RGB(255, 255, 0), platform::RGB(255, 192, 0),
                                          platform::RGB(255, 128, 0), platform::RGB(225, 0, 0)};
constexpr platform::COLORREF kPeak = platform::RGB(160, 160, 160);

// A solid brush of the colour, made on first use and kept for the process.
platform::HBRUSH Brush(platform::COLORREF colour);
}  // namespace display_colours

void DrawSignalTrace(platform::HDC dc, const platform::RECT& area, int count,
                     const std::int16_t* samples);
