#pragma once

// The objects behind graphics handles, shared by the sources of the graphics
// service. Not for use outside src/platform/graphics.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/graphics/FontRecord.h"
#include "platform/graphics/Graphics.h"

namespace platform::graphics {

enum class ObjectKind { Pen, Brush, Font, Bitmap, Dc };

struct GdiObject {
    explicit GdiObject(ObjectKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    const ObjectKind kind;
    bool stock = false;  // never deleted
};

struct PenObject : GdiObject {
    PenObject() : GdiObject(ObjectKind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(ObjectKind::Bitmap) {}
    int width = 0;
    int height = 0;
    int bitsPerPixel = 1;
    // One entry per pixel: 0 or 1 for a monochrome bitmap, 0x00RRGGBB otherwise.
    std::vector<std::uint32_t> pixels;
};

struct BrushObject : GdiObject {
    BrushObject() : GdiObject(ObjectKind::Brush) {}
    enum class Style { Solid, Null, Pattern, Hatch };
    Style style = Style::Solid;
    COLORREF color = 0;
    // Pattern and hatch brushes: one entry per pixel; for a monochrome pattern
    // or a hatch 0 or 1, else 0x00RRGGBB.
    int patternWidth = 0;
    int patternHeight = 0;
    bool monochrome = false;
    std::vector<std::uint32_t> pattern;
};

struct Glyph {
    int advance = 0;  // pixels
    int left = 0;     // from the pen position to the bitmap's first column
    int top = 0;      // from the baseline up to the bitmap's first row
    int width = 0;
    int rows = 0;
    std::vector<std::uint8_t> alpha;
};

struct FontFace;  // FreeType state, in Font.cpp

struct FontObject : GdiObject {
    FontObject();
    ~FontObject() override;
    LOGFONT logFont{};
    std::string family;  // the face actually used
    TEXTMETRIC metrics{};
    int underlinePosition = 1;  // pixels below the baseline
    int underlineThickness = 1;
    std::unique_ptr<FontFace> face;
    std::mutex cacheGuard;
    std::unordered_map<char32_t, Glyph> glyphs;
    // The cached glyph of a character, rendered on first use.
    const Glyph& GlyphFor(char32_t character);
};

struct DcState {
    int originX = 0;
    int originY = 0;
    RECT clip{};  // framebuffer coordinates, inside the framebuffer
    std::shared_ptr<PenObject> pen;
    std::shared_ptr<BrushObject> brush;
    std::shared_ptr<FontObject> font;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP;
    POINT position{0, 0};
    POINT brushOrigin{0, 0};
};

struct DcObject : GdiObject {
    DcObject() : GdiObject(ObjectKind::Dc) {}
    Framebuffer* framebuffer = nullptr;
    DcState state;
    std::vector<DcState> saved;
};

// The handle table.
void* Register(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> Find(const void* handle);
template <typename T>
std::shared_ptr<T> FindAs(const void* handle, ObjectKind kind) {
    auto object = Find(handle);
    if (!object || object->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(object);
}
std::shared_ptr<DcObject> FindDc(HDC dc);
// A brush handle, or a system colour index plus one.
std::shared_ptr<BrushObject> FindBrush(HBRUSH brush);
std::shared_ptr<FontObject> FindFont(HFONT font);
// Sets ERROR_INVALID_HANDLE and returns false when the pointer is null.
bool Valid(const void* object);

// Font creation (Font.cpp); null when no font file could be loaded at all.
std::shared_ptr<FontObject> MakeFont(const LOGFONT& logFont);
// What the stock fonts ask fontconfig for, each question once.
std::vector<FontQuestion> StockFontQuestions();

// Rasteriser primitives in framebuffer coordinates, clipped to the DC's clip.
void FillDeviceRect(DcObject& dc, RECT rect, const BrushObject& brush);
void FillSolid(DcObject& dc, RECT rect, std::uint32_t pixel);
void BlendAlpha(DcObject& dc, int x, int y, int width, int rows, const std::uint8_t* alpha,
                std::uint32_t pixel);

}  // namespace platform::graphics
