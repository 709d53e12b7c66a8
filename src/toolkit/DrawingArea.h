#pragma once

// A rectangle of a window that the program paints itself (a signal trace, an
// analyzer, a beat mark). It has no native window; "BORDER" and "BORDERWIDTH"
// are kept for the painting code. A window makes it with AddDrawingArea, so
// that RefreshDrawingAreas repaints it. User-interface thread only.

#include <cstdint>

#include "platform/windows/WinTypes.h"
#include "toolkit/Widget.h"

class DrawingArea : public Widget {
  public:
    DrawingArea(Fenetre* parent, int x, int y, int width, int height, const char* text,
                std::int32_t kind, ResourceList resources = {});

    bool SetResource(const char* name, const ResourceValue& value) override;
    int HandleMessage(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM) override {
        return 1;
    }

    // In the window's client coordinates: (x, y, x + width, y + height).
    platform::RECT GetRect() const { return {x, y, x + width, y + height}; }

    std::int32_t kind = 0;
    std::int32_t border = 0;
    std::int32_t borderWidth = 0;
};
