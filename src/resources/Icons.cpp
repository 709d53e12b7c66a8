// The program's icons, drawn here as 20 by 20 images: light shapes on a
// transparent ground, so that they read on the dark faces of the buttons.
// Each shape is sampled 4 by 4 times per pixel, which smooths its edges
// without blurring the straight ones that fall on pixel boundaries.

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/windows/Resources.h"
#include "resources/Resources.h"

using namespace platform;

namespace {

constexpr int kIconSize = 20;
constexpr int kSamples = 4;  // per pixel and axis

struct Color {
    float r, g, b;
};
constexpr Color kLight{0.93f, 0.94f, 0.95f};
constexpr Color kMuted{1.0f, 0.45f, 0.42f};  // the cross over a silenced speaker
constexpr Color kAccent{0.0f, 0.62f, 0.92f};
constexpr Color kWhite{1.0f, 1.0f, 1.0f};

// A region of the icon's plane, in pixel units (0..20, y downwards).
using Shape = std::function<bool(float x, float y)>;

Shape Polygon(std::vector<std::pair<float, float>> points) {
    return [points = std::move(points)](float x, float y) {
        bool inside = false;
        for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const auto [xi, yi] = points[i];
            const auto [xj, yj] = points[j];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
        }
        return inside;
    };
}

Shape Box(float left, float top, float right, float bottom, float radius = 0.0f) {
    return [=](float x, float y) {
        if (x < left || x > right || y < top || y > bottom) return false;
        const float cx = std::clamp(x, left + radius, right - radius);
        const float cy = std::clamp(y, top + radius, bottom - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
}

Shape Disc(float cx, float cy, float radius) {
    return [=](float x, float y) {
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
}

// A band between two radii, limited to the angles from..to (radians, 0 to the
// right, counter-clockwise as seen with y downwards turned up).
Shape Arc(float cx, float cy, float inner, float outer, float from, float to) {
    return [=](float x, float y) {
        const float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (d2 < inner * inner || d2 > outer * outer) return false;
        const float angle = std::atan2(cy - y, x - cx);
        return angle >= from && angle <= to;
    };
}

// A stroke of the given width with round ends.
Shape Line(float x0, float y0, float x1, float y1, float width) {
    return [=](float x, float y) {
        const float dx = x1 - x0;
        const float dy = y1 - y0;
        const float length2 = dx * dx + dy * dy;
        const float t =
            length2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0f, 1.0f) : 0.0f;
        const float px = x0 + t * dx - x;
        const float py = y0 + t * dy - y;
        return px * px + py * py <= width * width / 4;
    };
}

// Premultiplied colour and coverage per pixel; shapes are laid over each other
// or cut out of what is there.
class Canvas {
  public:
    // The shapes are laid out on a plane of kIconSize units; a canvas of
    // another size samples the same plane more or less finely.
    explicit Canvas(int size = kIconSize)
        : size(size), unit(static_cast<float>(kIconSize) / size), pixels(size * size) {}

    void Fill(const Shape& shape, Color color) {
        ForEachCoverage(shape, [&](Pixel& p, float c) {
            p.r = color.r * c + p.r * (1 - c);
            p.g = color.g * c + p.g * (1 - c);
            p.b = color.b * c + p.b * (1 - c);
            p.a = c + p.a * (1 - c);
        });
    }
    void Cut(const Shape& shape) {
        ForEachCoverage(shape, [&](Pixel& p, float c) {
            p.r *= 1 - c;
            p.g *= 1 - c;
            p.b *= 1 - c;
            p.a *= 1 - c;
        });
    }

    IconImage Image() const {
        IconImage image;
        image.width = size;
        image.height = size;
        image.argb.reserve(pixels.size());
        for (const Pixel& p : pixels) {
            const auto channel = [&](float premultiplied) {
                const float straight = p.a > 0 ? premultiplied / p.a : 0.0f;
                return static_cast<std::uint32_t>(
                    std::lround(std::clamp(straight, 0.0f, 1.0f) * 255));
            };
            const auto alpha =
                static_cast<std::uint32_t>(std::lround(std::clamp(p.a, 0.0f, 1.0f) * 255));
            image.argb.push_back(alpha == 0 ? 0u
                                            : (alpha << 24) | (channel(p.r) << 16) |
                                                  (channel(p.g) << 8) | channel(p.b));
        }
        return image;
    }

  private:
    struct Pixel {
        float r = 0, g = 0, b = 0, a = 0;
    };

    template <typename Apply>
    void ForEachCoverage(const Shape& shape, Apply apply) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                int hits = 0;
                for (int sy = 0; sy < kSamples; ++sy) {
                    for (int sx = 0; sx < kSamples; ++sx) {
                        if (shape((x + (sx + 0.5f) / kSamples) * unit,
                                  (y + (sy + 0.5f) / kSamples) * unit))
                            ++hits;
                    }
                }
                if (hits)
                    apply(pixels[y * size + x], static_cast<float>(hits) / (kSamples * kSamples));
            }
        }
    }

    int size;
    float unit;  // plane units per pixel
    std::vector<Pixel> pixels;
};

// The speaker of the two mute icons: its box and its cone.
void Speaker(Canvas& canvas) {
    canvas.Fill(Box(2, 7, 6, 13, 0.5f), kLight);
    canvas.Fill(Polygon({{5, 7}, {11, 2.5f}, {11, 17.5f}, {5, 13}}), kLight);
}

IconImage DrawIcon(WORD id, int size = kIconSize) {
    Canvas canvas(size);
    switch (id) {
        case kIconPause:
            canvas.Fill(Box(5, 4, 8.5f, 16, 0.6f), kLight);
            canvas.Fill(Box(11.5f, 4, 15, 16, 0.6f), kLight);
            break;
        case kIconPlay:
            canvas.Fill(Polygon({{5.5f, 3.5f}, {16.5f, 10}, {5.5f, 16.5f}}), kLight);
            break;
        case kIconStop:
            canvas.Fill(Box(5, 5, 15, 15, 0.8f), kLight);
            break;
        case kIconForward:
            canvas.Fill(Polygon({{2.5f, 4.5f}, {10, 10}, {2.5f, 15.5f}}), kLight);
            canvas.Fill(Polygon({{10, 4.5f}, {17.5f, 10}, {10, 15.5f}}), kLight);
            break;
        case kIconRewind:
            canvas.Fill(Polygon({{17.5f, 4.5f}, {10, 10}, {17.5f, 15.5f}}), kLight);
            canvas.Fill(Polygon({{10, 4.5f}, {2.5f, 10}, {10, 15.5f}}), kLight);
            break;
        case kIconNextSong:
            canvas.Fill(Polygon({{3.5f, 4}, {13, 10}, {3.5f, 16}}), kLight);
            canvas.Fill(Box(13.5f, 4, 16.5f, 16, 0.5f), kLight);
            break;
        case kIconPreviousSong:
            canvas.Fill(Polygon({{16.5f, 4}, {7, 10}, {16.5f, 16}}), kLight);
            canvas.Fill(Box(3.5f, 4, 6.5f, 16, 0.5f), kLight);
            break;
        case kIconMuted:
            Speaker(canvas);
            canvas.Fill(Line(13, 7, 18, 13, 2), kMuted);
            canvas.Fill(Line(18, 7, 13, 13, 2), kMuted);
            break;
        case kIconSoundOn:
            Speaker(canvas);
            canvas.Fill(Arc(10.5f, 10, 2.6f, 4.2f, -0.9f, 0.9f), kLight);
            canvas.Fill(Arc(10.5f, 10, 5.6f, 7.2f, -0.9f, 0.9f), kLight);
            break;
        case kIconMoveUp:
            canvas.Fill(Polygon({{10, 2.5f}, {17, 10}, {3, 10}}), kLight);
            canvas.Fill(Box(7.5f, 9, 12.5f, 17.5f, 0.5f), kLight);
            break;
        case kIconMoveDown:
            canvas.Fill(Polygon({{10, 17.5f}, {3, 10}, {17, 10}}), kLight);
            canvas.Fill(Box(7.5f, 2.5f, 12.5f, 11, 0.5f), kLight);
            break;
        case kIconDelete:
            // A waste bin: handle, lid and a body with two slits.
            canvas.Fill(Box(7.5f, 2, 12.5f, 4.5f, 1), kLight);
            canvas.Cut(Box(9, 3.2f, 11, 4.5f));
            canvas.Fill(Box(3, 4, 17, 6, 0.5f), kLight);
            canvas.Fill(Polygon({{4.5f, 7}, {15.5f, 7}, {14.5f, 18}, {5.5f, 18}}), kLight);
            canvas.Cut(Box(7.6f, 9, 8.8f, 16));
            canvas.Cut(Box(11.2f, 9, 12.4f, 16));
            break;
        case kIconProperties:
            // Three faders, as on a mixing desk.
            for (int row = 0; row < 3; ++row) {
                const float y = 4.5f + 5.5f * row;
                const float knob = row == 0 ? 13.0f : row == 1 ? 7.0f : 11.0f;
                canvas.Fill(Box(2.5f, y - 0.8f, 17.5f, y + 0.8f, 0.5f), kLight);
                canvas.Cut(Disc(knob, y, 3.2f));
                canvas.Fill(Disc(knob, y, 2.3f), kLight);
            }
            break;
        case kProgramIcon:
            // A record on a blue tile: grooves and a label round the spindle.
            canvas.Fill(Box(0.5f, 0.5f, 19.5f, 19.5f, 4), kAccent);
            canvas.Fill(Disc(10, 10, 8), kWhite);
            canvas.Fill(Arc(10, 10, 5.6f, 6.3f, -3.15f, 3.15f), kAccent);
            canvas.Fill(Disc(10, 10, 3.2f), kAccent);
            canvas.Fill(Disc(10, 10, 1), kWhite);
            break;
        default:
            break;
    }
    return canvas.Image();
}

}  // namespace

IconImage DrawProgramIcon(int size) {
    return DrawIcon(kProgramIcon, size);
}

const std::vector<WORD>& ProgramIconIds() {
    static const std::vector<WORD> ids = {
        kProgramIcon, kIconPause,    kIconPlay,         kIconStop,      kIconForward,
        kIconRewind,  kIconNextSong, kIconPreviousSong, kIconMuted,     kIconSoundOn,
        kIconMoveUp,  kIconMoveDown, kIconDelete,       kIconProperties};
    return ids;
}

const std::vector<IconImage>& DrawIcons() {
    // The layer keeps only a pointer to each image: they live as long as the
    // program.
    static const std::vector<IconImage> images = [] {
        std::vector<IconImage> drawn;
        for (WORD id : ProgramIconIds()) drawn.push_back(DrawIcon(id));
        return drawn;
    }();
    return images;
}

void RegisterIcons(HINSTANCE instance) {
    const std::vector<IconImage>& images = DrawIcons();
    for (std::size_t i = 0; i < images.size(); ++i) {
        RegisterIconResource(instance, ProgramIconIds()[i], &images[i]);
    }
}
