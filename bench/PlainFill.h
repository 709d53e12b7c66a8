#pragma once

// The reference the repaint benchmarks measure against in the same run: a
// plain fill of a rectangle straight into a framebuffer.

#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/graphics/Graphics.h"

// Seconds per FillRect of a width by height rectangle.
inline double FillSeconds(int width, int height) {
    using namespace platform;
    Framebuffer fb(width, height);
    HDC dc = CreateFramebufferDC(&fb, 0, 0, nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(20, 20, 24));
    RECT rect{0, 0, width, height};
    constexpr int kRounds = 400;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        FillRect(dc, &rect, brush);
        benchmark::DoNotOptimize(fb.pixels.data());
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    DeleteObject(brush);
    DeleteDC(dc);
    return elapsed.count() / kRounds;
}
