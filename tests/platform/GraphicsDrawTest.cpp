/*
 * Checks the drawing calls by their pixels: each test draws through a device context over a small
 * framebuffer, then reads the framebuffer back and compares it with the paper colour it started
 * from. Drawing calls take logical coordinates, which the context's origin moves into the
 * framebuffer, while a clip given at creation and the pixels read back are in framebuffer
 * coordinates. Tests select stock objects back before deleting their own pens and brushes, except
 * where deleting a selected one is the point.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "platform/GraphicsCanvas.h"
#include "platform/kernel/Kernel.h"

using namespace platform;
using namespace graphicstest;

namespace {

// Must differ from kPaper, because a pixel counts as drawn when it no longer has the paper colour.
constexpr COLORREF kInk = RGB(250, 40, 90);

struct FillCase {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    POINT origin;
    // When false, the context is created with a null clip and the clip member is ignored.
    bool clipped;
    RECT clip;      // framebuffer coordinates
    RECT rect;      // logical
    RECT expected;  // framebuffer coordinates of the filled pixels
};

class GraphicsFill : public testing::TestWithParam<FillCase> {};

// Compares all 1200 pixels, so paint outside the expected rectangle fails as surely as a gap
// inside it. PtInRect leaves out the right and bottom edges, as the fill does.
TEST_P(GraphicsFill, FillsExactlyTheRectangleMovedByTheOriginAndCutByTheClip) {
    const FillCase& c = GetParam();
    Canvas canvas(40, 30, c.origin.x, c.origin.y, c.clipped ? &c.clip : nullptr);
    HBRUSH brush = CreateSolidBrush(kInk);
    // The result is 1 even when nothing gets painted, as in the inverted case.
    EXPECT_EQ(FillRect(canvas.dc, &c.rect, brush), 1);
    DeleteObject(brush);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            POINT p{x, y};
            EXPECT_EQ(canvas.At(x, y), PtInRect(&c.expected, p) ? kInk : kPaper)
                << "at " << x << ", " << y;
        }
    }
}

// In the "clip" case {2, 3, 7, 5} moves by (10, 4) to {12, 7, 17, 9}, and the clip {13, 0, 15, 8}
// cuts that to {13, 7, 15, 8}. With the negative origin, {0, 0, 5, 5} becomes {-3, -2, 2, 3} and
// the framebuffer's edge leaves {0, 0, 2, 3}. An inverted rectangle is empty; its corners are not
// swapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphicsFill,
    testing::Values(
        FillCase{"plain", {0, 0}, false, {}, {2, 3, 7, 5}, {2, 3, 7, 5}},
        FillCase{"origin", {10, 4}, false, {}, {2, 3, 7, 5}, {12, 7, 17, 9}},
        FillCase{"negativeOrigin", {-3, -2}, false, {}, {0, 0, 5, 5}, {0, 0, 2, 3}},
        FillCase{"clip", {10, 4}, true, {13, 0, 15, 8}, {2, 3, 7, 5}, {13, 7, 15, 8}},
        FillCase{"outsideFramebuffer", {0, 0}, false, {}, {35, 25, 60, 60}, {35, 25, 40, 30}},
        FillCase{"inverted", {0, 0}, false, {}, {7, 5, 2, 3}, {0, 0, 0, 0}},
        FillCase{"clipOutsideFramebuffer",
                 {0, 0},
                 true,
                 {-5, -5, 3, 100},
                 {0, 0, 10, 10},
                 {0, 0, 3, 10}}),
    [](const testing::TestParamInfo<FillCase>& info) { return info.param.name; });

TEST(GraphicsBrushes, SystemColourIndexPlusOneFillsWithThatColour) {
    Canvas canvas(8, 8);
    RECT all{0, 0, 8, 8};
    // A colour index plus one may be passed in place of a brush handle; the one added keeps index
    // 0 from looking like a null handle.
    ASSERT_EQ(FillRect(canvas.dc, &all, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)), 1);
    EXPECT_EQ(canvas.At(3, 3), GetSysColor(COLOR_WINDOW));
    ASSERT_EQ(FillRect(canvas.dc, &all, GetSysColorBrush(COLOR_BTNSHADOW)), 1);
    EXPECT_EQ(canvas.At(3, 3), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(GetSysColor(99), CLR_INVALID);
    // A null brush is a valid brush that paints nothing: the call succeeds and the shadow colour
    // from the fill before stays.
    EXPECT_EQ(FillRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 1);
    EXPECT_EQ(canvas.At(3, 3), GetSysColor(COLOR_BTNSHADOW));
}

// A monochrome 2 by 2 checker: bit 1 at (1, 0) and (0, 1).
HBITMAP Checker() {
    // The highest bit of a row's first byte is its leftmost pixel. On a little-endian machine
    // 0x0040 is stored as 40 00, which sets the second pixel, and 0x0080 as 80 00, which sets the
    // first.
    const WORD rows[2] = {0x0040, 0x0080};  // rows padded to 16 bits, bytes in memory order
    return CreateBitmap(2, 2, 1, 1, rows);
}

TEST(GraphicsBrushes, PatternRepeatsFromTheContextOriginAndFillsLineUp) {
    Framebuffer fb(20, 10, PixelFromColor(kPaper));
    HBRUSH brush = CreatePatternBrush(Checker());
    ASSERT_NE(brush, nullptr);
    // Two contexts with different origins, as two windows of one framebuffer.
    for (POINT origin : {POINT{0, 0}, POINT{3, 1}}) {
        HDC dc = CreateFramebufferDC(&fb, origin.x, origin.y, nullptr);
        // A monochrome pattern has no colours of its own: 0 bits take the text colour and 1 bits
        // the background colour, so black and white here tell the bits apart.
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        // For the origin (3, 1) the two fills together cover framebuffer columns 10 to 16, clear
        // of columns 0 to 6 filled in the first round.
        const int left = origin.x == 0 ? 0 : 7;  // logical, so framebuffer 0..6 and 10..19
        RECT first{left, 0, left + 3, 9};
        // Starts an odd number of columns after the first fill, so a pattern that restarted at
        // each rectangle would show swapped colours from here on.
        RECT second{left + 3, 0, left + 7, 9};  // touches the first fill
        FillRect(dc, &first, brush);
        FillRect(dc, &second, brush);
        for (int y = origin.y; y < 9 + origin.y; ++y) {
            for (int x = left + origin.x; x < left + 7 + origin.x; ++x) {
                // Parity is counted from the context's origin. For the origin (3, 1), framebuffer
                // pixel (10, 1) is logical (7, 0), whose sum 7 is odd, so it is a 1 bit and white.
                const bool one = ((x - origin.x) + (y - origin.y)) % 2 == 1;
                EXPECT_EQ(ColorFromPixel(fb.At(x, y)), one ? RGB(255, 255, 255) : RGB(0, 0, 0))
                    << "origin " << origin.x << " at " << x << ", " << y;
            }
        }
        DeleteDC(dc);
    }
    DeleteObject(brush);
}

// Moving a checker by one column swaps its colours, so row 0 of the shifted canvas must differ
// from row 0 of the plain one everywhere and equal its row 1.
TEST(GraphicsBrushes, BrushOriginShiftsThePattern) {
    Canvas a(6, 2);
    Canvas b(6, 2);
    HBRUSH brush = CreatePatternBrush(Checker());
    RECT all{0, 0, 6, 2};
    FillRect(a.dc, &all, brush);
    SetBrushOrgEx(b.dc, 1, 0, nullptr);
    FillRect(b.dc, &all, brush);
    for (int x = 0; x < 6; ++x) {
        EXPECT_NE(a.At(x, 0), b.At(x, 0));
        EXPECT_EQ(a.At(x, 1), b.At(x, 0));
    }
    DeleteObject(brush);
}

TEST(GraphicsBrushes, HatchDrawsItsLinesOverTheBackgroundOrOverWhatIsThere) {
    Canvas canvas(16, 8);
    HBRUSH brush = CreateHatchBrush(HS_VERTICAL, kInk);
    SetBkColor(canvas.dc, RGB(255, 255, 255));
    RECT left{0, 0, 8, 8};
    RECT right{8, 0, 16, 8};
    FillRect(canvas.dc, &left, brush);
    // In the default opaque mode the gaps between hatch lines take the background colour; from
    // here they keep what was there, which is the paper.
    SetBkMode(canvas.dc, TRANSPARENT);
    FillRect(canvas.dc, &right, brush);
    for (int x = 0; x < 16; ++x) {
        COLORREF gap = x < 8 ? RGB(255, 255, 255) : kPaper;
        // The vertical hatch has one line in eight columns, at 7 and 15 here.
        EXPECT_EQ(canvas.At(x, 4), x % 8 == 7 ? kInk : gap) << x;
    }
    DeleteObject(brush);
}

// Lines.

std::set<std::pair<int, int>> Pixels(const Canvas& canvas) {
    // Gathers the framebuffer positions that differ from paper. A set has no drawing order and no
    // duplicates, so a pixel painted twice counts once.
    std::set<std::pair<int, int>> pixels;
    for (int y = 0; y < canvas.fb.height; ++y) {
        for (int x = 0; x < canvas.fb.width; ++x) {
            if (canvas.Touched(x, y)) pixels.insert({x, y});
        }
    }
    return pixels;
}

// Draws one line on a fresh canvas and returns its pixels. The end points are logical, while the
// clip and the returned positions are in framebuffer coordinates, so a caller that gives an origin
// must add it when comparing.
std::set<std::pair<int, int>> DrawLine(POINT from, POINT to, POINT origin = {0, 0},
                                       const RECT* clip = nullptr) {
    Canvas canvas(60, 60, origin.x, origin.y, clip);
    HPEN pen = CreatePen(PS_SOLID, 1, kInk);
    SelectObject(canvas.dc, pen);
    MoveToEx(canvas.dc, from.x, from.y, nullptr);
    LineTo(canvas.dc, to.x, to.y);
    POINT at{};
    // MoveToEx hands back the position it replaces, which shows that LineTo left the current
    // position at its end point, though that pixel is not drawn. This holds with a clip too.
    MoveToEx(canvas.dc, 0, 0, &at);
    EXPECT_EQ(at.x, to.x);
    EXPECT_EQ(at.y, to.y);
    SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
    return Pixels(canvas);
}

struct LineCase {
    POINT from;
    POINT to;
};

class GraphicsLine : public testing::TestWithParam<LineCase> {};

TEST_P(GraphicsLine, StartsAtTheFirstPointAndStopsBeforeTheLast) {
    const LineCase& c = GetParam();
    auto pixels = DrawLine(c.from, c.to);
    const int dx = std::abs(c.to.x - c.from.x);
    const int dy = std::abs(c.to.y - c.from.y);
    // Leaving out the last point makes the count equal the longer distance: (3, 10) to (50, 17)
    // gives 47 pixels, not 48.
    EXPECT_EQ(static_cast<int>(pixels.size()), std::max(dx, dy));
    EXPECT_TRUE(pixels.count({c.from.x, c.from.y}));
    EXPECT_FALSE(pixels.count({c.to.x, c.to.y}));
    // One pixel per step along the major axis, each a neighbour of the last,
    // never more than half a pixel from the true line.
    for (auto [x, y] : pixels) {
        EXPECT_GE(x, std::min(c.from.x, c.to.x));
        EXPECT_LE(x, std::max(c.from.x, c.to.x));
        EXPECT_GE(y, std::min(c.from.y, c.to.y));
        EXPECT_LE(y, std::max(c.from.y, c.to.y));
        // The cross product divided by the longer distance is the pixel's offset from the true
        // line along the minor axis. On (3, 10) to (50, 17), pixel (10, 11) gives 47 * 1 - 7 * 7 =
        // -2, and 2 / 47 is about 0.04. The small addition admits exact halves despite rounding.
        const double cross = static_cast<double>(c.to.x - c.from.x) * (y - c.from.y) -
                             static_cast<double>(c.to.y - c.from.y) * (x - c.from.x);
        EXPECT_LE(std::abs(cross) / std::max(dx, dy), 0.5 + 1e-9) << x << ", " << y;
    }
    // As many distinct major positions as pixels means no column, or row for a steep line, is
    // skipped or drawn twice.
    std::set<int> majors;
    for (auto [x, y] : pixels) majors.insert(dx >= dy ? x : y);
    EXPECT_EQ(static_cast<int>(majors.size()), std::max(dx, dy));
}

// Covers flat, upright, diagonal, shallow and steep lines, several of them in both directions. The
// two points of a case must differ, since the test divides by the longer distance.
INSTANTIATE_TEST_SUITE_P(Cases, GraphicsLine,
                         testing::Values(LineCase{{5, 5}, {25, 5}}, LineCase{{25, 5}, {5, 5}},
                                         LineCase{{5, 5}, {5, 30}}, LineCase{{5, 30}, {5, 5}},
                                         LineCase{{2, 2}, {22, 22}}, LineCase{{40, 2}, {20, 22}},
                                         LineCase{{3, 10}, {50, 17}}, LineCase{{50, 17}, {3, 10}},
                                         LineCase{{10, 3}, {14, 50}}, LineCase{{30, 40}, {1, 33}}));

TEST(GraphicsLines, HorizontalAndVerticalLinesArePixelExact) {
    using Set = std::set<std::pair<int, int>>;
    EXPECT_EQ(DrawLine({3, 4}, {7, 4}), (Set{{3, 4}, {4, 4}, {5, 4}, {6, 4}}));
    EXPECT_EQ(DrawLine({7, 4}, {3, 4}), (Set{{7, 4}, {6, 4}, {5, 4}, {4, 4}}));
    EXPECT_EQ(DrawLine({2, 6}, {2, 3}), (Set{{2, 6}, {2, 5}, {2, 4}}));
    EXPECT_EQ(DrawLine({1, 1}, {4, 4}), (Set{{1, 1}, {2, 2}, {3, 3}}));
    // A line that ends where it starts has no pixels, because its first point is also the excluded
    // last one.
    EXPECT_TRUE(DrawLine({9, 9}, {9, 9}).empty());
}

TEST(GraphicsLines, OriginMovesAndClipCutsTheSameLine) {
    auto plain = DrawLine({3, 10}, {50, 17});
    auto moved = DrawLine({3, 10}, {50, 17}, {4, 6});
    ASSERT_EQ(moved.size(), plain.size());
    for (auto [x, y] : plain) EXPECT_TRUE(moved.count({x + 4, y + 6}));

    // Clipping must pick pixels out of the unclipped line. Starting afresh at the clip's edge
    // could round differently and shift some of them.
    RECT clip{10, 0, 30, 60};
    auto cut = DrawLine({3, 10}, {50, 17}, {0, 0}, &clip);
    std::set<std::pair<int, int>> expected;
    for (auto [x, y] : plain) {
        if (x >= 10 && x < 30) expected.insert({x, y});
    }
    EXPECT_EQ(cut, expected);
}

TEST(GraphicsLines, PolylineJoinsSegmentsAndWidePensCoverTheirWidth) {
    Canvas canvas(20, 20);
    HPEN pen = CreatePen(PS_SOLID, 1, kInk);
    SelectObject(canvas.dc, pen);
    const POINT corner[] = {{2, 2}, {8, 2}, {8, 9}};
    ASSERT_TRUE(Polyline(canvas.dc, corner, 3));
    // The first segment gives columns 2 to 7 and the second gives rows 2 to 8. The corner (8, 2),
    // left out by the first, is drawn as the start of the second, and the end of the whole
    // polyline stays empty.
    EXPECT_EQ(canvas.CountTouched(), 6 + 7);
    EXPECT_TRUE(canvas.Touched(8, 2));
    EXPECT_FALSE(canvas.Touched(8, 9));
    // One point makes no segment, so the call fails.
    EXPECT_FALSE(Polyline(canvas.dc, corner, 1));

    Canvas wide(20, 20);
    HPEN thick = CreatePen(PS_SOLID, 3, kInk);
    SelectObject(wide.dc, thick);
    MoveToEx(wide.dc, 5, 10, nullptr);
    LineTo(wide.dc, 15, 10);
    // A pen 3 wide reaches one pixel to each side of the line and also beyond both ends: rows 9 to
    // 11 and columns 4 to 15, hence 12 * 3 pixels. Unlike a thin line, it covers the end point.
    EXPECT_EQ(wide.Drawn(), (RECT{4, 9, 16, 12}));
    EXPECT_EQ(wide.CountTouched(), 12 * 3);

    // The current position is still (15, 10), so a visible line to (15, 19) would pass through
    // (15, 15).
    SelectObject(wide.dc, GetStockObject(NULL_PEN));
    LineTo(wide.dc, 15, 19);
    EXPECT_FALSE(wide.Touched(15, 15));
    SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
    DeleteObject(thick);
}

TEST(GraphicsShapes, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
    Canvas canvas(20, 20);
    HPEN pen = CreatePen(PS_SOLID, 1, kInk);
    HBRUSH brush = CreateSolidBrush(RGB(0, 200, 0));
    SelectObject(canvas.dc, pen);
    SelectObject(canvas.dc, brush);
    ASSERT_TRUE(Rectangle(canvas.dc, 2, 3, 8, 7));
    EXPECT_EQ(canvas.Drawn(), (RECT{2, 3, 8, 7}));
    for (int y = 3; y < 7; ++y) {
        for (int x = 2; x < 8; ++x) {
            // The right and bottom coordinates are excluded, so the outline runs along column 7
            // and row 6 rather than 8 and 7.
            const bool edge = x == 2 || x == 7 || y == 3 || y == 6;
            EXPECT_EQ(canvas.At(x, y), edge ? kInk : RGB(0, 200, 0)) << x << ", " << y;
        }
    }
    Canvas hollow(20, 20);
    SelectObject(hollow.dc, GetStockObject(NULL_PEN));
    SelectObject(hollow.dc, brush);
    Rectangle(hollow.dc, 2, 3, 8, 7);
    // Without a pen the shape loses its last column and row: the fill ends at 7 and 6, not at 8
    // and 7.
    EXPECT_EQ(hollow.Drawn(), (RECT{2, 3, 7, 6}));

    Canvas framed(20, 20);
    RECT box{1, 1, 5, 4};
    FrameRect(framed.dc, &box, brush);
    EXPECT_EQ(framed.Drawn(), box);
    // The frame is drawn with the brush and is one pixel thick. On a box 4 wide and 3 high that is
    // two full rows of 4 and one middle row with 2 side pixels.
    EXPECT_EQ(framed.CountTouched(), 4 * 2 + 2 * 1);
    SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
    SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
    SelectObject(hollow.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST(GraphicsPixels, SetPixelHonoursOriginAndClip) {
    RECT clip{5, 5, 10, 10};
    Canvas canvas(12, 12, 2, 3, &clip);
    // Logical (4, 4) lands on (6, 7), inside the clip. Logical (0, 0) lands on (2, 3), outside it,
    // so setting and reading there both give CLR_INVALID.
    EXPECT_EQ(SetPixel(canvas.dc, 4, 4, kInk), kInk);
    EXPECT_EQ(canvas.At(6, 7), kInk);
    EXPECT_EQ(GetPixel(canvas.dc, 4, 4), kInk);
    EXPECT_EQ(SetPixel(canvas.dc, 0, 0, kInk), CLR_INVALID);
    EXPECT_EQ(GetPixel(canvas.dc, 0, 0), CLR_INVALID);
    EXPECT_EQ(canvas.CountTouched(), 1);
    RECT box{};
    EXPECT_EQ(GetClipBox(canvas.dc, &box), SIMPLEREGION);
    // The clip box comes back in logical coordinates: {5, 5, 10, 10} less the origin (2, 3). The
    // rectangle given to IntersectClipRect is logical as well, so {0, 0, 4, 4} leaves {3, 2, 4,
    // 4}.
    EXPECT_EQ(box, (RECT{3, 2, 8, 7}));
    EXPECT_EQ(IntersectClipRect(canvas.dc, 0, 0, 4, 4), SIMPLEREGION);
    EXPECT_EQ(GetClipBox(canvas.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT{3, 2, 4, 4}));
    EXPECT_EQ(IntersectClipRect(canvas.dc, 20, 20, 30, 30), NULLREGION);
}

TEST(GraphicsContexts, RestoreDcBringsBackObjectsColoursAndClip) {
    Canvas canvas(10, 10);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(canvas.dc, red);
    SetTextColor(canvas.dc, RGB(1, 2, 3));
    const int level = SaveDC(canvas.dc);
    EXPECT_EQ(level, 1);
    SelectObject(canvas.dc, GetStockObject(BLACK_BRUSH));
    SetTextColor(canvas.dc, RGB(9, 9, 9));
    SetBkMode(canvas.dc, TRANSPARENT);
    IntersectClipRect(canvas.dc, 0, 0, 1, 1);
    EXPECT_EQ(SaveDC(canvas.dc), 2);
    // A negative number counts back from the newest saved state, a positive one names a level.
    // Restoring removes that state from the stack, so after both calls level 1 no longer exists
    // and a third restore fails.
    EXPECT_TRUE(RestoreDC(canvas.dc, -1));
    EXPECT_TRUE(RestoreDC(canvas.dc, level));
    EXPECT_FALSE(RestoreDC(canvas.dc, 1));
    EXPECT_EQ(GetTextColor(canvas.dc), RGB(1, 2, 3));
    EXPECT_EQ(GetBkMode(canvas.dc), OPAQUE);
    SelectObject(canvas.dc, GetStockObject(NULL_PEN));
    // With the null pen the fill stops one short of 11, so it reaches column and row 9. A red
    // pixel there shows both that the brush is back and that the clip of one pixel is gone.
    Rectangle(canvas.dc, 0, 0, 11, 11);
    EXPECT_EQ(canvas.At(9, 9), RGB(255, 0, 0));
    SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

TEST(GraphicsHandles, StaleOrWrongHandlesFailWithoutHarm) {
    Canvas canvas(10, 10);
    RECT all{0, 0, 10, 10};
    HBRUSH brush = CreateSolidBrush(kInk);
    SelectObject(canvas.dc, brush);
    // Deleting a selected brush leaves the context drawing with it.
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(Rectangle(canvas.dc, 0, 0, 10, 10));
    EXPECT_EQ(canvas.At(5, 5), kInk);
    // Clears the error so that the value read below must come from the failed FillRect.
    SetLastError(0);
    // The deleted handle is dead to callers even though the context goes on drawing with the
    // brush.
    EXPECT_EQ(FillRect(canvas.dc, &all, brush), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SelectObject(canvas.dc, brush), nullptr);
    EXPECT_FALSE(DeleteObject(brush));

    HPEN pen = CreatePen(PS_SOLID, 1, kInk);
    // A handle of the wrong kind is refused like a stale one: here a pen is passed as a device
    // context.
    EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(pen), GetStockObject(BLACK_PEN)), nullptr);
    EXPECT_EQ(FillRect(reinterpret_cast<HDC>(pen), &all, GetSysColorBrush(0)), 0);
    DeleteObject(pen);

    // Uses a bare framebuffer instead of Canvas, whose destructor would delete the context once
    // more.
    Framebuffer fb(4, 4);
    HDC gone = CreateFramebufferDC(&fb, 0, 0, nullptr);
    EXPECT_TRUE(DeleteDC(gone));
    EXPECT_FALSE(LineTo(gone, 3, 3));
    EXPECT_FALSE(DeleteDC(gone));
    EXPECT_EQ(SetTextColor(gone, 0), CLR_INVALID);

    // Deleting a stock object reports success but has no effect, so the brush still fills
    // afterwards.
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    ASSERT_EQ(FillRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 1);
    EXPECT_EQ(canvas.At(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetStockObject(99), nullptr);
    EXPECT_EQ(CreateBitmap(0, 4, 1, 1, nullptr), nullptr);
    // A depth of 8 bits per pixel is refused, as is the zero width above.
    EXPECT_EQ(CreateBitmap(4, 4, 1, 8, nullptr), nullptr);
}

TEST(GraphicsIcons, DrawnWithStraightAlphaAndScaled) {
    // Pixels are listed row by row from the top, with alpha in the highest byte, then red, green
    // and blue. Straight alpha means the colour is not already multiplied: half-covered red is
    // still stored as FF.
    const IconImage icon{2, 2, {0x00FF0000u, 0x80FF0000u, 0xFFFF0000u, 0xFF0000FFu}};
    Canvas canvas(10, 10, 1, 1);
    // Starts at -1 because the origin (1, 1) would otherwise leave the framebuffer's first row and
    // column unfilled.
    RECT all{-1, -1, 9, 9};
    FillRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // A width and height of 0 draw the icon at its own size, 2 by 2 here.
    ASSERT_TRUE(DrawIconImage(canvas.dc, 0, 0, icon, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(canvas.At(1, 1), RGB(255, 255, 255));  // transparent
    // Alpha 0x80 is 128 of 255. Red stays 255, while green and blue keep 255 * 127 / 255 = 127 of
    // the white below.
    EXPECT_EQ(canvas.At(2, 1), RGB(255, 127, 127));  // half over white
    EXPECT_EQ(canvas.At(1, 2), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(2, 2), RGB(0, 0, 255));

    // Stretched to 4 by 4 at framebuffer (5, 5), each icon pixel becomes a 2 by 2 block. (6, 6) is
    // therefore still in the transparent block, (8, 8) is the last blue pixel and (9, 9) lies
    // outside.
    ASSERT_TRUE(DrawIconImage(canvas.dc, 4, 4, icon, 4, 4, nullptr, DI_NORMAL));
    EXPECT_EQ(canvas.At(5, 5), RGB(255, 255, 255));
    EXPECT_EQ(canvas.At(6, 6), RGB(255, 255, 255));
    EXPECT_EQ(canvas.At(5, 7), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(8, 8), RGB(0, 0, 255));
    EXPECT_EQ(canvas.At(9, 9), RGB(255, 255, 255));

    // A background brush fills the icon's rectangle first.
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    ASSERT_TRUE(DrawIconImage(canvas.dc, 0, 0, icon, 0, 0, green, DI_NORMAL));
    EXPECT_EQ(canvas.At(1, 1), RGB(0, 255, 0));
    // The half-covered red now blends with the green just filled in, not with the earlier picture:
    // 128 of red and 127 of green.
    EXPECT_EQ(canvas.At(2, 1), RGB(128, 127, 0));
    DeleteObject(green);

    // Claims 4 by 4 but holds one pixel instead of 16; the call must fail rather than read past
    // the data.
    const IconImage broken{4, 4, {0xFF000000u}};
    EXPECT_FALSE(DrawIconImage(canvas.dc, 0, 0, broken, 0, 0, nullptr, DI_NORMAL));
}

}  // namespace
