#pragma once

// A framebuffer with a device context over it, for the graphics tests.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/graphics/Graphics.h"

namespace graphicstest {

using namespace platform;

constexpr COLORREF kPaper = RGB(10, 20, 30);

struct Canvas {
    Framebuffer fb;
    HDC dc = nullptr;

    Canvas(int width, int height, int originX = 0, int originY = 0, const RECT* clip = nullptr)
        : fb(width, height, PixelFromColor(kPaper)) {
        dc = CreateFramebufferDC(&fb, originX, originY, clip);
    }
    ~Canvas() { DeleteDC(dc); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    COLORREF At(int x, int y) const { return ColorFromPixel(fb.At(x, y)); }
    bool Touched(int x, int y) const { return At(x, y) != kPaper; }

    // The framebuffer rectangle of every pixel that is not paper; empty when
    // nothing was drawn.
    RECT Drawn() const {
        RECT box{fb.width, fb.height, 0, 0};
        for (int y = 0; y < fb.height; ++y) {
            for (int x = 0; x < fb.width; ++x) {
                if (!Touched(x, y)) continue;
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
        }
        if (box.left >= box.right) return RECT{0, 0, 0, 0};
        return box;
    }

    int CountTouched() const {
        int n = 0;
        for (int y = 0; y < fb.height; ++y) {
            for (int x = 0; x < fb.width; ++x) n += Touched(x, y) ? 1 : 0;
        }
        return n;
    }
};

}  // namespace graphicstest

// Found by argument lookup, so they live with RECT.
namespace platform {

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline void PrintTo(const RECT& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

}  // namespace platform
