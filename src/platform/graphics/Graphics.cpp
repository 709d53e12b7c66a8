/*
 * Implements a GDI-style drawing layer in software: pens, brushes, bitmaps, fonts and device
 * contexts are shared objects held in one table, and a handle is the address of its object. Each
 * public call turns its handles back into objects, shifts logical coordinates by the context's
 * origin and passes device rectangles or lines to a few rasteriser routines. Those routines cut
 * everything to the context's clip, write opaque pixels straight into the framebuffer and set its
 * dirty flag. A context must therefore be created before anything is drawn, and its clip must lie
 * inside the framebuffer, because the pixel loops make no other bounds check. The lock covers the
 * table only, not the objects or the pixels.
 */
#include "platform/graphics/Graphics.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/controls/Theme.h"
#include "platform/graphics/GraphicsObjects.h"
#include "platform/kernel/Kernel.h"

namespace platform {

namespace graphics {

namespace {

// Guards the map behind Table(). Take it before calling Table(), and do not call Register or Find
// while holding it, because the mutex is not recursive.
std::mutex tableGuard;
// The map is allocated on first use and never freed, so handles can still be looked up while other
// static objects are being destroyed at exit.
std::unordered_map<const void*, std::shared_ptr<GdiObject>>& Table() {
    static auto* table = new std::unordered_map<const void*, std::shared_ptr<GdiObject>>();
    return *table;
}

}  // namespace

// Gives the table one shared reference and returns the object's address as its handle. The address
// stays unique for as long as the object lives.
void* Register(std::shared_ptr<GdiObject> object) {
    // Read the address before the move below, which leaves the pointer empty.
    void* handle = object.get();
    std::lock_guard lock(tableGuard);
    Table()[handle] = std::move(object);
    return handle;
}

// Returns a shared reference, so the object survives the caller's work even if its handle is
// deleted meanwhile. A null or unknown handle sets ERROR_INVALID_HANDLE and gives null.
std::shared_ptr<GdiObject> Find(const void* handle) {
    if (handle) {
        std::lock_guard lock(tableGuard);
        auto it = Table().find(handle);
        if (it != Table().end()) return it->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// Tests for null only, and sets the last error so that callers can simply return their own failure
// value.
bool Valid(const void* object) {
    if (object) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

std::shared_ptr<DcObject> FindDc(HDC dc) {
    return FindAs<DcObject>(dc, ObjectKind::Dc);
}

std::shared_ptr<FontObject> FindFont(HFONT font) {
    return FindAs<FontObject>(font, ObjectKind::Font);
}

namespace {

// Drops the table's reference to an object. Stock objects stay registered but still report
// success, so deleting one is harmless; only an unknown handle returns false.
bool Unregister(const void* handle) {
    // Declared before the lock so that it is destroyed after it: locals go in reverse order, and
    // the object's destructor then runs with the mutex free.
    std::shared_ptr<GdiObject> doomed;  // released outside the lock
    std::lock_guard lock(tableGuard);
    auto it = Table().find(handle);
    if (it == Table().end()) return false;
    if (!it->second->stock) {
        doomed = std::move(it->second);
        Table().erase(it);
    }
    return true;
}

// The system colours follow the controls' dark palette, so that a window
// painted with a system colour matches the controls it holds.
constexpr std::array<COLORREF, 31> kSysColors = {
    theme::kField,              // COLOR_SCROLLBAR
    theme::kBackground,         // COLOR_BACKGROUND
    theme::kSelection,          // COLOR_ACTIVECAPTION
    theme::kSelectionInactive,  // COLOR_INACTIVECAPTION
    theme::kHeader,             // COLOR_MENU
    theme::kBackground,         // COLOR_WINDOW
    theme::kBorder,             // COLOR_WINDOWFRAME
    theme::kText,               // COLOR_MENUTEXT
    theme::kText,               // COLOR_WINDOWTEXT
    theme::kSelectionText,      // COLOR_CAPTIONTEXT
    theme::kBorder,             // COLOR_ACTIVEBORDER
    theme::kBorder,             // COLOR_INACTIVEBORDER
    theme::kBackground,         // COLOR_APPWORKSPACE
    theme::kSelection,          // COLOR_HIGHLIGHT
    theme::kSelectionText,      // COLOR_HIGHLIGHTTEXT
    theme::kBackground,         // COLOR_BTNFACE
    theme::kField,              // COLOR_BTNSHADOW
    theme::kTextDisabled,       // COLOR_GRAYTEXT
    theme::kText,               // COLOR_BTNTEXT
    theme::kTextDisabled,       // COLOR_INACTIVECAPTIONTEXT
    theme::kBorder,             // COLOR_BTNHIGHLIGHT
    RGB(8, 8, 10),              // COLOR_3DDKSHADOW
    theme::kFaceHot,            // COLOR_3DLIGHT
    theme::kText,               // COLOR_INFOTEXT
    theme::kHeader,             // COLOR_INFOBK
    theme::kFace,               // 25, unused
    theme::kAccent,             // COLOR_HOTLIGHT
    theme::kAccent,             // COLOR_GRADIENTACTIVECAPTION
    theme::kFace,               // COLOR_GRADIENTINACTIVECAPTION
    theme::kSelection,          // COLOR_MENUHILIGHT
    theme::kHeader,             // COLOR_MENUBAR
};

// The stock flag has to be set before the object is registered, since Unregister relies on it to
// keep the object in the table.
template <typename T>
std::shared_ptr<T> MakeStock() {
    auto object = std::make_shared<T>();
    object->stock = true;
    return object;
}

// Only the low 24 bits of the colour are kept; the top byte is dropped.
std::shared_ptr<BrushObject> SolidBrush(COLORREF color, bool stock) {
    auto brush = std::make_shared<BrushObject>();
    brush->stock = stock;
    brush->style = BrushObject::Style::Solid;
    brush->color = color & 0xFFFFFF;
    return brush;
}

// Registers the fixed brushes and pens once. The objects array is indexed by stock number and
// starts out null, so a number with no brush or pen yields a null handle. The sysBrushes array
// runs parallel to kSysColors.
struct StockObjects {
    std::array<void*, 18> objects{};
    std::array<void*, kSysColors.size()> sysBrushes{};
    StockObjects() {
        auto brush = [&](int index, COLORREF color) {
            objects[index] = Register(SolidBrush(color, true));
        };
        brush(WHITE_BRUSH, RGB(255, 255, 255));
        brush(LTGRAY_BRUSH, RGB(192, 192, 192));
        brush(GRAY_BRUSH, RGB(128, 128, 128));
        brush(DKGRAY_BRUSH, RGB(64, 64, 64));
        brush(BLACK_BRUSH, RGB(0, 0, 0));
        auto null = MakeStock<BrushObject>();
        null->style = BrushObject::Style::Null;
        objects[NULL_BRUSH] = Register(null);
        auto pen = [&](int index, int style, COLORREF color) {
            auto p = MakeStock<PenObject>();
            p->style = style;
            p->color = color;
            objects[index] = Register(p);
        };
        pen(WHITE_PEN, PS_SOLID, RGB(255, 255, 255));
        pen(BLACK_PEN, PS_SOLID, RGB(0, 0, 0));
        pen(NULL_PEN, PS_NULL, RGB(0, 0, 0));
        for (std::size_t i = 0; i < kSysColors.size(); ++i) {
            sysBrushes[i] = Register(SolidBrush(kSysColors[i], true));
        }
    }
};

// Built on the first call, which the language makes thread-safe for a local static, and never
// freed, so the stock handles last as long as the table does.
StockObjects& Stock() {
    static auto* stock = new StockObjects();
    return *stock;
}

// The stock fonts are made when first asked for: each costs a font match and
// a face, and the program's windows use two of the seven.
struct StockFont {
    // The stock number a caller passes to GetStockObject, not the position of the row in
    // kStockFonts.
    int index;
    // Goes into LOGFONT as it is: a negative value asks for a character height, a positive one for
    // a cell height.
    int height;
    int weight;
    const char* face;
};
// The row's position also selects its once flag and its handle slot in StockFontObject; both
// arrays take their size from this table, so a new row needs no other change there.
constexpr StockFont kStockFonts[] = {
    {SYSTEM_FONT, 16, FW_BOLD, ""},
    {DEVICE_DEFAULT_FONT, 16, FW_BOLD, ""},
    {DEFAULT_GUI_FONT, -11, FW_NORMAL, ""},
    {ANSI_VAR_FONT, -11, FW_NORMAL, ""},
    {ANSI_FIXED_FONT, -12, FW_NORMAL, "monospace"},
    {OEM_FIXED_FONT, -12, FW_NORMAL, "monospace"},
    {SYSTEM_FIXED_FONT, -12, FW_NORMAL, "monospace"},
};

}  // namespace

// Lists the distinct face and weight pairs among the stock fonts. Height is not part of a
// question, so the three monospace rows, which share a weight, yield one entry.
std::vector<FontQuestion> StockFontQuestions() {
    std::vector<FontQuestion> questions;
    for (const StockFont& stock : kStockFonts) {
        const FontQuestion question{stock.face, stock.weight, false};
        if (std::find(questions.begin(), questions.end(), question) == questions.end()) {
            questions.push_back(question);
        }
    }
    return questions;
}

namespace {

// The stock font at that index, made once (null when no face could be
// loaded); nothing when the index names no font.
std::optional<void*> StockFontObject(int index) {
    // One flag per font, so making one font does not make or wait for another.
    static std::array<std::once_flag, std::size(kStockFonts)> made;
    static std::array<void*, std::size(kStockFonts)> fonts{};
    for (std::size_t i = 0; i < std::size(kStockFonts); ++i) {
        if (kStockFonts[i].index != index) continue;
        // A failed load also uses up the flag, because the lambda returns normally: the slot stays
        // null and later calls return that null without trying again.
        std::call_once(made[i], [i] {
            LOGFONT lf{};
            lf.lfHeight = kStockFonts[i].height;
            lf.lfWeight = kStockFonts[i].weight;
            // The structure was zeroed and at most LF_FACESIZE - 1 characters are copied, so the
            // name always ends in a null.
            std::strncpy(lf.lfFaceName, kStockFonts[i].face, LF_FACESIZE - 1);
            auto font = MakeFont(lf);
            if (!font) return;
            font->stock = true;
            fonts[i] = Register(font);
        });
        return fonts[i];
    }
    // An empty optional means "not a font number", which GetStockObject must tell apart from a
    // font that could not be loaded.
    return std::nullopt;
}

}  // namespace

// Accepts a real brush handle or a system colour index plus one cast to a handle. With 31 colours
// the values 1 to 31 are taken as colours: 6 means index 5, COLOR_WINDOW. Zero is not in that
// range and goes through the ordinary lookup.
std::shared_ptr<BrushObject> FindBrush(HBRUSH brush) {
    auto value = reinterpret_cast<std::uintptr_t>(brush);
    if (value >= 1 && value <= kSysColors.size()) {
        return FindAs<BrushObject>(Stock().sysBrushes[value - 1], ObjectKind::Brush);
    }
    return FindAs<BrushObject>(brush, ObjectKind::Brush);
}

// Rasteriser primitives.

namespace {

// Rectangles that do not overlap give an inverted result, such as left 10 and right 5, so callers
// must test it with Empty before looping or storing it.
RECT Intersect(RECT a, const RECT& b) {
    a.left = std::max(a.left, b.left);
    a.top = std::max(a.top, b.top);
    a.right = std::min(a.right, b.right);
    a.bottom = std::min(a.bottom, b.bottom);
    return a;
}

// Right and bottom are exclusive, so equal edges already mean no pixels; inverted rectangles count
// as empty too.
bool Empty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// Remainder that is never negative for a positive divisor, where the built-in operator follows the
// sign of the value: Mod(-3, 8) is -3 + 8 = 5. Pattern lookups need this for pixels left of or
// above the brush origin.
int Mod(int value, int divisor) {
    int m = value % divisor;
    return m < 0 ? m + divisor : m;
}

// Mixes each channel as (src * alpha + dst * (255 - alpha)) / 255, with 127 added to round to
// nearest. For src 200, dst 100 and alpha 128 that is (25600 + 12700 + 127) / 255 = 150. Alpha 0
// returns the old colour and 255 the new one exactly; the result is always opaque.
std::uint32_t Blend(std::uint32_t dst, std::uint32_t src, unsigned alpha) {
    unsigned inverse = 255 - alpha;
    unsigned r = (((src >> 16) & 0xFF) * alpha + ((dst >> 16) & 0xFF) * inverse + 127) / 255;
    unsigned g = (((src >> 8) & 0xFF) * alpha + ((dst >> 8) & 0xFF) * inverse + 127) / 255;
    unsigned b = ((src & 0xFF) * alpha + (dst & 0xFF) * inverse + 127) / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

}  // namespace

// Takes device coordinates and a finished framebuffer pixel, not a COLORREF. An empty or fully
// clipped rectangle returns before the dirty flag is touched.
void FillSolid(DcObject& dc, RECT rect, std::uint32_t pixel) {
    rect = Intersect(rect, dc.state.clip);
    if (Empty(rect)) return;
    Framebuffer& fb = *dc.framebuffer;
    for (int y = rect.top; y < rect.bottom; ++y) {
        std::fill(fb.Row(y) + rect.left, fb.Row(y) + rect.right, pixel);
    }
    fb.dirty = true;
}

// Fills a device rectangle with any brush style. Null draws nothing, solid goes through FillSolid,
// and pattern and hatch brushes share the tiling loop below.
void FillDeviceRect(DcObject& dc, RECT rect, const BrushObject& brush) {
    switch (brush.style) {
        case BrushObject::Style::Null:
            return;
        case BrushObject::Style::Solid:
            FillSolid(dc, rect, PixelFromColor(brush.color));
            return;
        case BrushObject::Style::Pattern:
        case BrushObject::Style::Hatch:
            break;
    }
    rect = Intersect(rect, dc.state.clip);
    if (Empty(rect) || brush.patternWidth <= 0 || brush.patternHeight <= 0) return;
    Framebuffer& fb = *dc.framebuffer;
    // The tile is anchored to the context's origin plus its brush origin, not to the rectangle, so
    // neighbouring fills with the same brush join without a seam.
    const int baseX = dc.state.originX + dc.state.brushOrigin.x;
    const int baseY = dc.state.originY + dc.state.brushOrigin.y;
    const bool hatch = brush.style == BrushObject::Style::Hatch;
    // The two kinds of one-bit tile use opposite colours. In a monochrome pattern 0 takes the text
    // colour and 1 the background colour; in a hatch 1 is the line in the brush colour and 0 the
    // gap in the background colour.
    const std::uint32_t zero = PixelFromColor(hatch ? dc.state.bkColor : dc.state.textColor);
    const std::uint32_t one = PixelFromColor(hatch ? brush.color : dc.state.bkColor);
    // With a transparent background the gaps of a hatch keep the pixels already there. Monochrome
    // patterns paint both values whatever the mode.
    const bool skipZero = hatch && dc.state.bkMode == TRANSPARENT;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const std::uint32_t* patternRow =
            brush.pattern.data() +
            static_cast<std::size_t>(Mod(y - baseY, brush.patternHeight)) * brush.patternWidth;
        std::uint32_t* row = fb.Row(y);
        // Start column within the tile, which is then stepped and wrapped rather than divided per
        // pixel. With a tile 8 wide, baseX 3 and left 1 it is Mod(-2, 8) = 6, so the columns run
        // 6, 7, 0, 1.
        int px = Mod(rect.left - baseX, brush.patternWidth);
        for (int x = rect.left; x < rect.right; ++x) {
            std::uint32_t value = patternRow[px];
            if (brush.monochrome || hatch) {
                if (value) {
                    row[x] = one;
                } else if (!skipZero) {
                    row[x] = zero;
                }
            } else {
                row[x] = 0xFF000000u | value;
            }
            if (++px == brush.patternWidth) px = 0;
        }
    }
    fb.dirty = true;
}

// Paints one colour through a coverage mask of width by rows bytes, stored without row padding,
// whose top left corner lies at (x, y) in device coordinates.
void BlendAlpha(DcObject& dc, int x, int y, int width, int rows, const std::uint8_t* alpha,
                std::uint32_t pixel) {
    RECT area = Intersect(RECT{x, y, x + width, y + rows}, dc.state.clip);
    if (Empty(area)) return;
    Framebuffer& fb = *dc.framebuffer;
    for (int yy = area.top; yy < area.bottom; ++yy) {
        // Subtracting x lets the loop index by framebuffer column: src[xx] is mask column xx - x,
        // so a mask cut off on the left still starts at the right byte.
        const std::uint8_t* src = alpha + static_cast<std::size_t>(yy - y) * width - x;
        std::uint32_t* row = fb.Row(yy);
        for (int xx = area.left; xx < area.right; ++xx) {
            unsigned a = src[xx];
            if (a == 0) continue;
            row[xx] = a == 255 ? pixel : Blend(row[xx], pixel, a);
        }
    }
    fb.dirty = true;
}

}  // namespace graphics

using namespace graphics;

namespace {

// Logical to device coordinates: the origin is added to every edge. There is no scaling.
RECT ToDevice(const DcObject& dc, const RECT& r) {
    return RECT{r.left + dc.state.originX, r.top + dc.state.originY, r.right + dc.state.originX,
                r.bottom + dc.state.originY};
}

bool InClip(const DcObject& dc, int x, int y) {
    const RECT& c = dc.state.clip;
    return x >= c.left && x < c.right && y >= c.top && y < c.bottom;
}

// Draws one step of a line. A wide pen stamps a square around the point: width 3 covers x - 1 to x
// + 1, and an even width leans left and up, so width 2 covers x - 1 and x.
void PlotPen(DcObject& dc, int x, int y, int width, std::uint32_t pixel) {
    if (width <= 1) {
        if (InClip(dc, x, y)) {
            dc.framebuffer->Row(y)[x] = pixel;
            dc.framebuffer->dirty = true;
        }
        return;
    }
    int half = width / 2;
    FillSolid(dc, RECT{x - half, y - half, x - half + width, y - half + width}, pixel);
}

// Bresenham from (x0, y0) towards (x1, y1) in device coordinates, without the
// last point.
void DeviceLine(DcObject& dc, int x0, int y0, int x1, int y1) {
    const PenObject& pen = *dc.state.pen;
    if (pen.style == PS_NULL) return;
    const std::uint32_t pixel = PixelFromColor(pen.color);
    const int width = pen.width;
    // Thin horizontal and vertical lines become a single fill. The end point is left out in either
    // direction: from x 5 to x 2 the span is 3 to 6 exclusive, which paints 5, 4 and 3. Equal end
    // points give an empty span and draw nothing.
    if (width <= 1 && (y0 == y1 || x0 == x1)) {
        RECT span = y0 == y1
                        ? (x0 <= x1 ? RECT{x0, y0, x1, y0 + 1} : RECT{x1 + 1, y0, x0 + 1, y0 + 1})
                        : (y0 <= y1 ? RECT{x0, y0, x0 + 1, y1} : RECT{x0, y1 + 1, x0 + 1, y0 + 1});
        FillSolid(dc, span, pixel);
        return;
    }
    const int dx = std::abs(x1 - x0);
    const int dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int x = x0;
    int y = y0;
    // Step along the longer axis so that every step plots one point without gaps; the error term
    // decides when the shorter axis moves.
    if (dx >= dy) {
        int error = 2 * dy - dx;
        for (int i = 0; i < dx; ++i) {
            PlotPen(dc, x, y, width, pixel);
            // An exact tie moves the short axis only when x is rising, so a line drawn backwards
            // covers the same pixels, end points apart. From (0,0) to (4,2) the points are (0,0),
            // (1,1), (2,1), (3,2); from (4,2) back they are (4,2), (3,2), (2,1), (1,1).
            if (error > 0 || (error == 0 && sx > 0)) {
                y += sy;
                error -= 2 * dx;
            }
            error += 2 * dy;
            x += sx;
        }
    } else {
        int error = 2 * dx - dy;
        for (int i = 0; i < dy; ++i) {
            PlotPen(dc, x, y, width, pixel);
            if (error > 0 || (error == 0 && sy > 0)) {
                x += sx;
                error -= 2 * dy;
            }
            error += 2 * dx;
            y += sy;
        }
    }
}

}  // namespace

// Rectangles.

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (!Valid(rect)) return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(RECT* rect) {
    return SetRect(rect, 0, 0, 0, 0);
}

// A null pointer counts as empty, and UnionRect depends on that.
BOOL IsRectEmpty(const RECT* rect) {
    return !rect || Empty(*rect);
}

BOOL OffsetRect(RECT* rect, int dx, int dy) {
    if (!Valid(rect)) return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

// Negative amounts shrink the rectangle and may invert it: left 10 and right 12 with dx -2 become
// 12 and 10, which Empty treats as empty.
BOOL InflateRect(RECT* rect, int dx, int dy) {
    if (!Valid(rect)) return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

// When there is no overlap, or an input is null, the result is set to all zeros rather than left
// inverted.
BOOL IntersectRect(RECT* result, const RECT* a, const RECT* b) {
    if (!Valid(result)) return FALSE;
    if (!a || !b) {
        *result = RECT{};
        return FALSE;
    }
    // Computed into a local first, so the result may be the same rectangle as one of the inputs.
    RECT r = Intersect(*a, *b);
    *result = Empty(r) ? RECT{} : r;
    return Empty(r) ? FALSE : TRUE;
}

// Empty inputs are ignored, not merged: an all-zero rectangle joined with (5,5,9,9) gives
// (5,5,9,9) and does not stretch to the corner at zero. Returns FALSE only for a null result
// pointer or when both inputs are empty.
BOOL UnionRect(RECT* result, const RECT* a, const RECT* b) {
    if (!Valid(result)) return FALSE;
    const bool aEmpty = IsRectEmpty(a);
    const bool bEmpty = IsRectEmpty(b);
    if (aEmpty && bEmpty) {
        *result = RECT{};
        return FALSE;
    }
    if (aEmpty) {
        *result = *b;
    } else if (bEmpty) {
        *result = *a;
    } else {
        *result = RECT{std::min(a->left, b->left), std::min(a->top, b->top),
                       std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
    }
    return TRUE;
}

// The right and bottom edges are outside: in a rectangle from 0 to 10, x 9 is a hit and x 10 is
// not.
BOOL PtInRect(const RECT* rect, POINT p) {
    return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}

// A null pointer compares unequal, even to another null.
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
           a->bottom == b->bottom;
}

// System colours and stock objects.

COLORREF GetSysColor(int index) {
    if (index < 0 || index >= static_cast<int>(kSysColors.size())) return CLR_INVALID;
    return kSysColors[index];
}

// These brushes are stock objects shared by all callers, so passing one to DeleteObject succeeds
// and leaves it in place.
HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= static_cast<int>(kSysColors.size())) return nullptr;
    return static_cast<HBRUSH>(Stock().sysBrushes[index]);
}

HGDIOBJ GetStockObject(int object) {
    if (object < 0 || object >= static_cast<int>(Stock().objects.size())) return nullptr;
    // Fonts are asked for first because they are not in the objects array. A font that failed to
    // load returns its null here.
    if (const std::optional<void*> font = StockFontObject(object)) return *font;
    return Stock().objects[object];
}

// Refuses device contexts, which go through DeleteDC. An object still selected into a context
// lives on through the context's shared pointer and keeps drawing, but its handle stops resolving.
BOOL DeleteObject(HGDIOBJ object) {
    auto found = Find(object);
    if (!found || found->kind == ObjectKind::Dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return Unregister(object) ? TRUE : FALSE;
}

// Pens, brushes and bitmaps.

HPEN CreatePen(int style, int width, COLORREF color) {
    if (style < PS_SOLID || style > PS_INSIDEFRAME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto pen = std::make_shared<PenObject>();
    pen->style = style;
    // A width of zero or less becomes one pixel.
    pen->width = std::max(1, width);
    pen->color = color & 0xFFFFFF;
    return static_cast<HPEN>(Register(pen));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    return static_cast<HBRUSH>(Register(SolidBrush(color, false)));
}

// Accepts one plane of 1 or 32 bits per pixel and stores either form as one 32-bit value per
// pixel: 0 or 1 for monochrome, the low 24 bits for colour. Without source bits the bitmap is all
// zero.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    // The size limit also keeps the byte offsets computed below within an int.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || planes != 1 ||
        (bitsPerPixel != 1 && bitsPerPixel != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = std::make_shared<BitmapObject>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = static_cast<int>(bitsPerPixel);
    bitmap->pixels.assign(static_cast<std::size_t>(width) * height, 0);
    if (bits) {
        const auto* bytes = static_cast<const std::uint8_t*>(bits);
        if (bitsPerPixel == 1) {
            // Monochrome rows are padded to whole 16-bit words: a width of 17 gives (17 + 15) / 16
            // * 2 = 4 bytes.
            const int stride = (width + 15) / 16 * 2;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    // The leftmost pixel is the highest bit of its byte: x 10 reads byte 1 and
                    // shifts by 7 - 2 = 5.
                    bitmap->pixels[static_cast<std::size_t>(y) * width + x] =
                        (bytes[y * stride + x / 8] >> (7 - x % 8)) & 1;
                }
            }
        } else {
            for (std::size_t i = 0; i < bitmap->pixels.size(); ++i) {
                std::uint32_t value;
                // Copied bytewise because the caller's buffer need not be aligned for 32-bit
                // reads.
                std::memcpy(&value, bytes + 4 * i, 4);
                bitmap->pixels[i] = value & 0xFFFFFF;
            }
        }
    }
    return static_cast<HBITMAP>(Register(bitmap));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    auto source = FindAs<BitmapObject>(bitmap, ObjectKind::Bitmap);
    if (!source) return nullptr;
    auto brush = std::make_shared<BrushObject>();
    brush->style = BrushObject::Style::Pattern;
    brush->patternWidth = source->width;
    brush->patternHeight = source->height;
    brush->monochrome = source->bitsPerPixel == 1;
    // The brush takes its own copy of the pixels, so the bitmap can be deleted once this returns.
    brush->pattern = source->pixels;
    return static_cast<HBRUSH>(Register(brush));
}

// Builds an 8 by 8 tile of ones for the lines and zeros for the gaps. Colours are chosen when
// filling, so the gaps follow the context's background colour and mode at that time.
HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto brush = std::make_shared<BrushObject>();
    brush->style = BrushObject::Style::Hatch;
    brush->color = color & 0xFFFFFF;
    brush->patternWidth = 8;
    brush->patternHeight = 8;
    brush->pattern.assign(64, 0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            bool horizontal = y == 7;
            bool vertical = x == 7;
            bool forward = x == y;
            bool backward = x + y == 7;
            bool on = false;
            switch (hatch) {
                case HS_HORIZONTAL:
                    on = horizontal;
                    break;
                case HS_VERTICAL:
                    on = vertical;
                    break;
                case HS_FDIAGONAL:
                    on = forward;
                    break;
                case HS_BDIAGONAL:
                    on = backward;
                    break;
                case HS_CROSS:
                    on = horizontal || vertical;
                    break;
                // The range check above leaves only HS_DIAGCROSS for this case.
                default:
                    on = forward || backward;
                    break;
            }
            brush->pattern[y * 8 + x] = on ? 1 : 0;
        }
    }
    return static_cast<HBRUSH>(Register(brush));
}

// Device contexts.

HDC CreateFramebufferDC(Framebuffer* framebuffer, int originX, int originY, const RECT* clip) {
    if (!Valid(framebuffer)) return nullptr;
    auto dc = std::make_shared<DcObject>();
    dc->framebuffer = framebuffer;
    dc->state.originX = originX;
    dc->state.originY = originY;
    RECT bounds{0, 0, framebuffer->width, framebuffer->height};
    dc->state.clip = clip ? Intersect(*clip, bounds) : bounds;
    // Empty clips are stored as all zeros, as in IntersectClipRect; any later intersection with
    // that is empty as well.
    if (Empty(dc->state.clip)) dc->state.clip = RECT{};
    dc->state.pen = FindAs<PenObject>(GetStockObject(BLACK_PEN), ObjectKind::Pen);
    dc->state.brush = FindBrush(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    dc->state.font = FindFont(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
    // Fails before registering, so no handle is left behind when the system font cannot be loaded.
    if (!dc->state.font) return nullptr;
    return static_cast<HDC>(Register(dc));
}

BOOL DeleteDC(HDC dc) {
    // Makes sure the handle is a context, since Unregister would remove an object of any kind.
    if (!FindDc(dc)) return FALSE;
    return Unregister(dc) ? TRUE : FALSE;
}

// Selects by the object's kind and returns the handle it replaces, for the caller to select back
// later. The context shares ownership of the new object. Bitmaps and contexts cannot be selected
// and are rejected.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto context = FindDc(dc);
    if (!context) return nullptr;
    auto value = reinterpret_cast<std::uintptr_t>(object);
    // Small values are system colour brushes, as in FindBrush; they are not table handles, so Find
    // would fail on them.
    auto found = value >= 1 && value <= kSysColors.size() ? FindBrush(static_cast<HBRUSH>(object))
                                                          : Find(object);
    if (!found) return nullptr;
    DcState& s = context->state;
    void* previous = nullptr;
    switch (found->kind) {
        case ObjectKind::Pen:
            previous = s.pen.get();
            s.pen = std::static_pointer_cast<PenObject>(found);
            break;
        case ObjectKind::Brush:
            previous = s.brush.get();
            s.brush = std::static_pointer_cast<BrushObject>(found);
            break;
        case ObjectKind::Font:
            previous = s.font.get();
            s.font = std::static_pointer_cast<FontObject>(found);
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
    return previous;
}

// Pushes a copy of the whole state and returns the new depth, counted from 1, which RestoreDC
// accepts as a level. Zero means failure.
int SaveDC(HDC dc) {
    auto context = FindDc(dc);
    if (!context) return 0;
    context->saved.push_back(context->state);
    return static_cast<int>(context->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    auto context = FindDc(dc);
    if (!context) return FALSE;
    int depth = static_cast<int>(context->saved.size());
    // A negative value counts back from the newest save: at depth 3, -1 is level 3 and -3 is level
    // 1. Zero and levels beyond the depth are rejected.
    int level = saved < 0 ? depth + saved + 1 : saved;
    if (level < 1 || level > depth) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    context->state = context->saved[level - 1];
    // The restored level is removed together with all later ones, so it cannot be restored twice.
    context->saved.resize(level - 1);
    return TRUE;
}

// Generates a setter that returns the previous value and a matching getter. Failure is what both
// return for a bad context; the values themselves are not checked, which is why SetBkMode is
// written out separately.
#define PD_DC_ACCESSOR(Type, Field, Setter, Getter, Failure) \
    Type Setter(HDC dc, Type value) {                        \
        auto context = FindDc(dc);                           \
        if (!context) return Failure;                        \
        Type previous = context->state.Field;                \
        context->state.Field = value;                        \
        return previous;                                     \
    }                                                        \
    Type Getter(HDC dc) {                                    \
        auto context = FindDc(dc);                           \
        return context ? context->state.Field : Failure;     \
    }

PD_DC_ACCESSOR(COLORREF, textColor, SetTextColor, GetTextColor, CLR_INVALID)
PD_DC_ACCESSOR(COLORREF, bkColor, SetBkColor, GetBkColor, CLR_INVALID)
PD_DC_ACCESSOR(UINT, textAlign, SetTextAlign, GetTextAlign, GDI_ERROR)

#undef PD_DC_ACCESSOR

int SetBkMode(HDC dc, int mode) {
    auto context = FindDc(dc);
    if (!context) return 0;
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int previous = context->state.bkMode;
    context->state.bkMode = mode;
    return previous;
}

int GetBkMode(HDC dc) {
    auto context = FindDc(dc);
    return context ? context->state.bkMode : 0;
}

// The offset is relative to the context's origin: FillDeviceRect adds the two to place the tile.
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous) {
    auto context = FindDc(dc);
    if (!context) return FALSE;
    if (previous) *previous = context->state.brushOrigin;
    context->state.brushOrigin = POINT{x, y};
    return TRUE;
}

// Reports the clip in logical coordinates by subtracting the origin, the reverse of ToDevice.
int GetClipBox(HDC dc, RECT* rect) {
    auto context = FindDc(dc);
    if (!context || !Valid(rect)) return ERROR;
    const DcState& s = context->state;
    if (Empty(s.clip)) {
        *rect = RECT{};
        return NULLREGION;
    }
    *rect = RECT{s.clip.left - s.originX, s.clip.top - s.originY, s.clip.right - s.originX,
                 s.clip.bottom - s.originY};
    return SIMPLEREGION;
}

// Can only shrink the clip, which keeps it inside the framebuffer. To widen it again, save the
// state before and restore it after.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    auto context = FindDc(dc);
    if (!context) return ERROR;
    DcState& s = context->state;
    s.clip = Intersect(s.clip, ToDevice(*context, RECT{left, top, right, bottom}));
    if (Empty(s.clip)) {
        s.clip = RECT{};
        return NULLREGION;
    }
    return SIMPLEREGION;
}

int GetDeviceCaps(HDC dc, int index) {
    auto context = FindDc(dc);
    if (!context) return 0;
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 96;
        case HORZRES:
            // The size of the whole framebuffer, whatever the origin and clip of this context.
            return context->framebuffer->width;
        case VERTRES:
            return context->framebuffer->height;
        case BITSPIXEL:
            return 32;
        default:
            return 0;
    }
}

// Filling and lines.

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto context = FindDc(dc);
    if (!context || !Valid(rect)) return 0;
    auto fill = FindBrush(brush);
    if (!fill) return 0;
    FillDeviceRect(*context, ToDevice(*context, *rect), *fill);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto context = FindDc(dc);
    if (!context || !Valid(rect)) return 0;
    auto fill = FindBrush(brush);
    if (!fill) return 0;
    RECT r = ToDevice(*context, *rect);
    if (Empty(r)) return 1;
    // Top and bottom strips run the full width and the side strips leave out the corners, so each
    // border pixel is painted once when the rectangle is at least two pixels each way.
    FillDeviceRect(*context, RECT{r.left, r.top, r.right, r.top + 1}, *fill);
    FillDeviceRect(*context, RECT{r.left, r.bottom - 1, r.right, r.bottom}, *fill);
    FillDeviceRect(*context, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, *fill);
    FillDeviceRect(*context, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, *fill);
    return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    auto context = FindDc(dc);
    if (!context) return FALSE;
    // Corners may come in any order; the steps below need left and top to be the smaller ones.
    RECT r = ToDevice(*context, RECT{std::min(left, right), std::min(top, bottom),
                                     std::max(left, right), std::max(top, bottom)});
    const PenObject& pen = *context->state.pen;
    const BrushObject& brush = *context->state.brush;
    if (pen.style == PS_NULL) {
        // Without an outline the fill stops one pixel short at the right and bottom: corners (0,0)
        // and (10,10) fill 0 to 8.
        FillDeviceRect(*context, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, brush);
        return TRUE;
    }
    // The outline lies inside the rectangle, however wide the pen.
    const int w = std::min({pen.width, (r.right - r.left + 1) / 2, (r.bottom - r.top + 1) / 2});
    // With a pen too wide for the rectangle the interior vanishes. Five pixels across and a pen of
    // 10 give w = 3, so the inside would run from 3 to 2, which is empty, and the strips below
    // cover everything.
    FillDeviceRect(*context, RECT{r.left + w, r.top + w, r.right - w, r.bottom - w}, brush);
    const std::uint32_t pixel = PixelFromColor(pen.color);
    FillSolid(*context, RECT{r.left, r.top, r.right, r.top + w}, pixel);
    FillSolid(*context, RECT{r.left, r.bottom - w, r.right, r.bottom}, pixel);
    FillSolid(*context, RECT{r.left, r.top + w, r.left + w, r.bottom - w}, pixel);
    FillSolid(*context, RECT{r.right - w, r.top + w, r.right, r.bottom - w}, pixel);
    return TRUE;
}

// The position is kept in logical coordinates; LineTo adds the origin when it draws.
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    auto context = FindDc(dc);
    if (!context) return FALSE;
    if (previous) *previous = context->state.position;
    context->state.position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    auto context = FindDc(dc);
    if (!context) return FALSE;
    DcState& s = context->state;
    DeviceLine(*context, s.position.x + s.originX, s.position.y + s.originY, x + s.originX,
               y + s.originY);
    // The end point has not been painted, but the next LineTo starts there and paints it, so
    // joined lines have no gap and no doubled pixel at thin joints.
    s.position = POINT{x, y};
    return TRUE;
}

// Draws from point to point without reading or changing the current position. Each segment leaves
// out its end, which the next one paints as its start, so only the last point of the whole line
// stays unpainted.
BOOL Polyline(HDC dc, const POINT* points, int count) {
    auto context = FindDc(dc);
    if (!context) return FALSE;
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DcState& s = context->state;
    for (int i = 1; i < count; ++i) {
        DeviceLine(*context, points[i - 1].x + s.originX, points[i - 1].y + s.originY,
                   points[i].x + s.originX, points[i].y + s.originY);
    }
    return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    auto context = FindDc(dc);
    if (!context) return CLR_INVALID;
    x += context->state.originX;
    y += context->state.originY;
    // Clipped pixels report CLR_INVALID and leave the framebuffer untouched.
    if (!InClip(*context, x, y)) return CLR_INVALID;
    context->framebuffer->Row(y)[x] = PixelFromColor(color);
    context->framebuffer->dirty = true;
    return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    auto context = FindDc(dc);
    if (!context) return CLR_INVALID;
    x += context->state.originX;
    y += context->state.originY;
    // Reading obeys the clip as well, so a pixel inside the framebuffer but outside the clip
    // cannot be read.
    if (!InClip(*context, x, y)) return CLR_INVALID;
    return ColorFromPixel(context->framebuffer->At(x, y));
}

// Icons.

BOOL DrawIconImage(HDC dc, int x, int y, const IconImage& icon, int width, int height,
                   HBRUSH background, UINT flags) {
    auto context = FindDc(dc);
    if (!context) return FALSE;
    const IconImage* image = &icon;
    // The sampling below indexes the array without further checks, so it must hold at least width
    // times height pixels.
    if (image->width <= 0 || image->height <= 0 ||
        image->argb.size() < static_cast<std::size_t>(image->width) * image->height) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (width <= 0) width = image->width;
    if (height <= 0) height = image->height;
    RECT target = ToDevice(*context, RECT{x, y, x + width, y + height});
    if (background) {
        auto fill = FindBrush(background);
        if (fill) FillDeviceRect(*context, target, *fill);
    }
    // Flags with neither the mask nor the image bit are treated as a normal draw using both.
    if ((flags & DI_NORMAL) == 0) flags = DI_NORMAL;
    RECT area = Intersect(target, context->state.clip);
    if (Empty(area)) return TRUE;
    Framebuffer& fb = *context->framebuffer;
    for (int yy = area.top; yy < area.bottom; ++yy) {
        // Nearest source row, measured from the unclipped target so that clipping never shifts the
        // image. Drawing 32 rows into 16 takes source row 5 * 32 / 16 = 10 for target row 5; the
        // result stays below the image height because the offset stays below height.
        const int sy = (yy - target.top) * image->height / height;
        const std::uint32_t* src = image->argb.data() + static_cast<std::size_t>(sy) * image->width;
        std::uint32_t* row = fb.Row(yy);
        for (int xx = area.left; xx < area.right; ++xx) {
            std::uint32_t p = src[(xx - target.left) * image->width / width];
            unsigned alpha = p >> 24;
            if ((flags & DI_MASK) == 0) alpha = 255;  // the image alone covers everything
            if ((flags & DI_IMAGE) == 0) continue;
            if (alpha == 255) {
                row[xx] = 0xFF000000u | p;
            } else if (alpha) {
                // The stored colour is not premultiplied: Blend applies the alpha to it here.
                // Pixels with alpha 0 are left alone.
                row[xx] = Blend(row[xx], p, alpha);
            }
        }
    }
    fb.dirty = true;
    return TRUE;
}

}  // namespace platform
