#pragma once

// A 32-bit framebuffer: the pixels a device context draws into and a display
// backend shows. Pixels are 0xAARRGGBB, rows top to bottom without padding;
// everything the layer draws is opaque (alpha 0xFF).

#include <cstdint>
#include <vector>

namespace platform {

struct Framebuffer {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    // Set by every drawing call that reaches these pixels; the presenter clears
    // it once it has shown them.
    bool dirty = false;

    Framebuffer() = default;
    Framebuffer(int w, int h, std::uint32_t fill = 0xFF000000u) { Resize(w, h, fill); }

    // Resizing discards the old contents.
    void Resize(int w, int h, std::uint32_t fill = 0xFF000000u) {
        width = w > 0 ? w : 0;
        height = h > 0 ? h : 0;
        pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
        dirty = true;
    }

    std::uint32_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width; }
    const std::uint32_t* Row(int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * width;
    }
    std::uint32_t At(int x, int y) const { return Row(y)[x]; }
};

}  // namespace platform
