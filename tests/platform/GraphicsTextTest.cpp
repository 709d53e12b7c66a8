/*
 * Checks the text side of the graphics layer: font creation and metrics, TextOut, and DrawText.
 * Expectations are mostly relative, so few glyph sizes are fixed: the tests measure a string or
 * font with the same API, then compare where the pixels land or whether two framebuffers match.
 * Small helpers paint on a fresh canvas and return a bounding box or a copy of the pixels. Fonts
 * belong to the test that creates them, so they must be deselected from a canvas before they are
 * deleted, and a helper that borrows one must not delete it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/GraphicsCanvas.h"

using namespace platform;
using namespace graphicstest;

namespace {

// Pixels of exactly this colour are fully inked; one that is neither this nor the paper colour is
// a partly covered glyph edge.
constexpr COLORREF kText = RGB(255, 255, 255);

// A font selected into a canvas for the test's lifetime.
struct FontScope {
    // Deleted with the scope. A function that only borrows the font sets this to null before
    // returning, which leaves the caller's handle alive.
    HFONT font;
    // Used again in the destructor, so the canvas that owns it has to be declared before the scope
    // and thus destroyed after it.
    HDC dc;
    HGDIOBJ previous;
    FontScope(HDC d, HFONT f) : font(f), dc(d), previous(SelectObject(d, f)) {}
    ~FontScope() {
        // Puts the earlier font back first, because a font should not be deleted while it is
        // selected.
        SelectObject(dc, previous);
        DeleteObject(font);
    }
};

// The caller owns the result. A height above zero asks for the cell height, one below zero for the
// character height, and a null face leaves the choice to the font mapper.
HFONT Font(int height, int weight = FW_NORMAL, bool italic = false, const char* face = nullptr) {
    return CreateFont(height, 0, 0, 0, weight, italic, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

// Metrics describe the font selected in a DC, so a throwaway canvas is needed. Its size plays no
// part, and the font is deselected at the end so that the caller may delete it.
TEXTMETRIC Metrics(HFONT font) {
    Canvas canvas(4, 4);
    HGDIOBJ previous = SelectObject(canvas.dc, font);
    TEXTMETRIC tm{};
    EXPECT_TRUE(GetTextMetrics(canvas.dc, &tm));
    SelectObject(canvas.dc, previous);
    return tm;
}

// Gives the face the DC really uses, not the one that was asked for; this is how a fallback
// becomes visible.
std::string Face(HFONT font) {
    Canvas canvas(4, 4);
    HGDIOBJ previous = SelectObject(canvas.dc, font);
    char name[64] = {};
    GetTextFace(canvas.dc, sizeof name, name);
    SelectObject(canvas.dc, previous);
    return name;
}

// Measures with whatever font dc holds at the moment. The length passed on is in bytes, so a
// two-byte UTF-8 letter counts as two.
SIZE Extent(HDC dc, const char* text) {
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &size));
    return size;
}

// For h = 16 the first font has a 16-pixel cell, made of ascent plus descent. The second has 16
// pixels left after the internal leading is taken off, so its cell must be taller than 16.
TEST(GraphicsFonts, PositiveHeightIsTheCellAndNegativeTheCharacter) {
    for (int h : {11, 16, 20, 33}) {
        HFONT cell = Font(h);
        HFONT character = Font(-h);
        TEXTMETRIC a = Metrics(cell);
        TEXTMETRIC b = Metrics(character);
        EXPECT_EQ(a.tmHeight, h);
        EXPECT_EQ(a.tmAscent + a.tmDescent, h);
        EXPECT_EQ(b.tmHeight - b.tmInternalLeading, h);
        EXPECT_GT(b.tmHeight, h);
        EXPECT_GT(a.tmInternalLeading, 0);
        EXPECT_GT(a.tmAveCharWidth, 0);
        EXPECT_GE(a.tmMaxCharWidth, a.tmAveCharWidth);
        DeleteObject(cell);
        DeleteObject(character);
    }
    // Height 0 asks for the default size, expected here to be a 16-pixel cell.
    HFONT byDefault = Font(0);
    EXPECT_EQ(Metrics(byDefault).tmHeight, 16);
    DeleteObject(byDefault);
}

TEST(GraphicsFonts, MissingFaceFallsBackToTheSansFace) {
    HFONT missing = Font(20, FW_NORMAL, false, "No Such Face At All");
    HFONT unnamed = Font(20);
    HFONT serif = Font(20, FW_NORMAL, false, "DejaVu Serif");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(Face(missing), "DejaVu Sans");
    EXPECT_EQ(Face(unnamed), "DejaVu Sans");
    EXPECT_EQ(Face(serif), "DejaVu Serif");

    Canvas canvas(4, 4);
    HGDIOBJ previous = SelectObject(canvas.dc, missing);
    // Comparing widths goes further than comparing names: the missing face must measure like the
    // unnamed one and unlike the serif one.
    SIZE a = Extent(canvas.dc, "Fallback text");
    SelectObject(canvas.dc, unnamed);
    SIZE b = Extent(canvas.dc, "Fallback text");
    SelectObject(canvas.dc, serif);
    SIZE c = Extent(canvas.dc, "Fallback text");
    SelectObject(canvas.dc, previous);
    EXPECT_EQ(a.cx, b.cx);
    EXPECT_NE(a.cx, c.cx);
    DeleteObject(missing);
    DeleteObject(unnamed);
    DeleteObject(serif);
}

TEST(GraphicsFonts, BoldAndItalicAreKeptAndReadBack) {
    LOGFONT lf{};
    lf.lfHeight = -14;
    lf.lfWeight = FW_BOLD;
    lf.lfItalic = 1;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    HFONT boldItalic = CreateFontIndirect(&lf);
    HFONT regular = Font(-14);
    ASSERT_NE(boldItalic, nullptr);
    LOGFONT back{};
    // With a buffer, GetObject returns the number of bytes stored, so a full LOGFONT is expected
    // back.
    EXPECT_EQ(GetObject(boldItalic, sizeof back, &back), static_cast<int>(sizeof back));
    EXPECT_EQ(back.lfWeight, FW_BOLD);
    EXPECT_STREQ(back.lfFaceName, "DejaVu Sans");
    // The LOGFONT above echoes the request, while the metrics come through a DC and tell what was
    // selected there.
    TEXTMETRIC tm = Metrics(boldItalic);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    EXPECT_EQ(tm.tmItalic, 1);

    Canvas canvas(4, 4);
    HGDIOBJ previous = SelectObject(canvas.dc, boldItalic);
    SIZE bold = Extent(canvas.dc, "Weight");
    SelectObject(canvas.dc, regular);
    SIZE normal = Extent(canvas.dc, "Weight");
    SelectObject(canvas.dc, previous);
    EXPECT_GT(bold.cx, normal.cx);
    DeleteObject(boldItalic);
    DeleteObject(regular);
    EXPECT_EQ(CreateFontIndirect(nullptr), nullptr);
}

// Each stock font is made at its first request, once, whichever threads ask
// at once; it keeps its height and weight, and deleting it does nothing.
TEST(GraphicsFonts, StockFontsAreMadeOnceWhenFirstAskedFor) {
    const struct {
        int index;
        LONG height;
        LONG weight;
    } stockFonts[] = {{SYSTEM_FONT, 16, FW_BOLD},         {DEVICE_DEFAULT_FONT, 16, FW_BOLD},
                      {DEFAULT_GUI_FONT, -11, FW_NORMAL}, {ANSI_VAR_FONT, -11, FW_NORMAL},
                      {ANSI_FIXED_FONT, -12, FW_NORMAL},  {OEM_FIXED_FONT, -12, FW_NORMAL},
                      {SYSTEM_FIXED_FONT, -12, FW_NORMAL}};
    for (const auto& stock : stockFonts) {
        // Sized before the threads start, so the references they capture stay valid. Each thread
        // writes its own element, so the vector needs no lock.
        std::vector<HGDIOBJ> seen(8);
        {
            // The inner block ends the lifetime of the jthreads, and their destructors join. By
            // the time the handles are compared, every write to them has finished.
            std::vector<std::jthread> askers;
            for (HGDIOBJ& handle : seen) {
                askers.emplace_back([&handle, &stock] { handle = GetStockObject(stock.index); });
            }
        }
        ASSERT_NE(seen[0], nullptr) << stock.index;
        for (HGDIOBJ handle : seen) EXPECT_EQ(handle, seen[0]) << stock.index;
        LOGFONT back{};
        ASSERT_EQ(GetObject(seen[0], sizeof back, &back), static_cast<int>(sizeof back));
        EXPECT_EQ(back.lfHeight, stock.height) << stock.index;
        EXPECT_EQ(back.lfWeight, stock.weight) << stock.index;
        // After the delete, the same index must give the same handle, and the handle must still
        // describe a font that can be selected and measured.
        DeleteObject(seen[0]);
        EXPECT_EQ(GetStockObject(stock.index), seen[0]) << stock.index;
        // With a null buffer, GetObject returns the size it would need, which is a cheap test that
        // the object is still a font.
        EXPECT_EQ(GetObject(seen[0], 0, nullptr), static_cast<int>(sizeof back)) << stock.index;
        EXPECT_GT(Metrics(static_cast<HFONT>(seen[0])).tmHeight, 0) << stock.index;
    }
    // The pens and brushes between them are no fonts.
    EXPECT_EQ(GetObject(GetStockObject(BLACK_PEN), 0, nullptr), 0);
}

// Text drawn at (x, y) with the given alignment, white on the paper.
RECT DrawnBox(HFONT font, const char* text, int x, int y, UINT align) {
    // The canvas must be large enough to hold the text at every position the tests use; otherwise
    // its edge would cut the box and the comparison would say nothing about alignment.
    Canvas canvas(300, 120);
    FontScope scope(canvas.dc, font);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, kText);
    SetTextAlign(canvas.dc, align);
    EXPECT_TRUE(TextOut(canvas.dc, x, y, text, static_cast<int>(std::strlen(text))));
    scope.font = nullptr;  // the caller deletes it
    return canvas.Drawn();
}

TEST(GraphicsText, DrawnPixelsLieInsideTheMeasuredExtent) {
    // Leading blanks count towards the extent but leave no ink. The slack of two average character
    // widths in the last check below has to cover them.
    const char* texts[] = {"Pulsadeck",           "  0.12.3", "-  3.04.5", "Move Down",
                           "The quick brown fox", "WWW"};
    for (int height : {-11, 13, 20, -24}) {
        HFONT font = Font(height);
        Canvas measure(4, 4);
        HGDIOBJ previous = SelectObject(measure.dc, font);
        TEXTMETRIC tm{};
        GetTextMetrics(measure.dc, &tm);
        for (const char* text : texts) {
            SIZE size = Extent(measure.dc, text);
            EXPECT_EQ(size.cy, tm.tmHeight);
            RECT box = DrawnBox(font, text, 10, 20, TA_LEFT | TA_TOP);
            EXPECT_GE(box.left, 10) << text << " at " << height;
            EXPECT_GE(box.top, 20) << text << " at " << height;
            // The right edge of a RECT is exclusive: text at x = 10 with an extent of 60 may have
            // its last inked column at 69, which gives right = 70.
            EXPECT_LE(box.right, 10 + size.cx) << text << " at " << height;
            EXPECT_LE(box.bottom, 20 + size.cy) << text << " at " << height;
            // And the extent is not much larger than the ink.
            EXPECT_GE(box.right - box.left, size.cx - 2 * tm.tmAveCharWidth) << text;
        }
        SelectObject(measure.dc, previous);
        DeleteObject(font);
    }
}

TEST(GraphicsText, AlignmentMovesTheTextByItsExtentAndAscent) {
    HFONT font = Font(20);
    Canvas measure(4, 4);
    HGDIOBJ previous = SelectObject(measure.dc, font);
    const char* text = "Align me";
    SIZE size = Extent(measure.dc, text);
    TEXTMETRIC tm{};
    GetTextMetrics(measure.dc, &tm);
    SelectObject(measure.dc, previous);

    // The box for left and top alignment serves as the reference. The other alignments must give
    // the same box, merely shifted, so the shape of the glyphs drops out of the comparison.
    const RECT reference = DrawnBox(font, text, 150, 50, TA_LEFT | TA_TOP);
    struct Case {
        UINT align;
        int dx;
        int dy;
    };
    // The offsets say how far the text moves from the reference. Integer division rounds towards
    // zero, so an extent of 61 centres with -61 / 2 = -30, not -31. Baseline alignment lifts the
    // text by the ascent and bottom alignment by the whole cell.
    const Case cases[] = {
        {TA_CENTER | TA_TOP, -size.cx / 2, 0},
        {TA_RIGHT | TA_TOP, -size.cx, 0},
        {TA_LEFT | TA_BASELINE, 0, -tm.tmAscent},
        {TA_CENTER | TA_BASELINE, -size.cx / 2, -tm.tmAscent},
        {TA_RIGHT | TA_BOTTOM, -size.cx, -tm.tmHeight},
    };
    for (const Case& c : cases) {
        RECT box = DrawnBox(font, text, 150, 50, c.align);
        RECT expected = reference;
        OffsetRect(&expected, c.dx, c.dy);
        EXPECT_EQ(box, expected) << "align " << c.align;
    }
    DeleteObject(font);
}

TEST(GraphicsText, OpaqueFillsTheCellAndTransparentKeepsTheBackground) {
    HFONT font = Font(16);
    Canvas opaque(200, 40);
    Canvas transparent(200, 40);
    const char* text = "Opaque, or not";
    SIZE size{};
    // Both canvases get the same text at the same place and differ only in the background mode, so
    // they can be compared pixel by pixel afterwards.
    for (Canvas* canvas : {&opaque, &transparent}) {
        HGDIOBJ previous = SelectObject(canvas->dc, font);
        size = Extent(canvas->dc, text);
        SetTextColor(canvas->dc, kText);
        SetBkColor(canvas->dc, RGB(0, 0, 160));
        SetBkMode(canvas->dc, canvas == &opaque ? OPAQUE : TRANSPARENT);
        TextOut(canvas->dc, 5, 7, text, static_cast<int>(std::strlen(text)));
        SelectObject(canvas->dc, previous);
    }
    // An opaque draw fills the whole text cell, so the drawn box equals the measured extent
    // exactly, whatever the glyphs look like.
    EXPECT_EQ(opaque.Drawn(), (RECT{5, 7, 5 + size.cx, 7 + size.cy}));
    int inked = 0;
    int softEdges = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 200; ++x) {
            COLORREF t = transparent.At(x, y);
            if (t == kPaper) {
                // Where no glyph is, the opaque text shows its background.
                POINT p{x, y};
                RECT cell{5, 7, 5 + size.cx, 7 + size.cy};
                // PtInRect leaves out the right and bottom edges, just as the filled cell does, so
                // pixels on those edges must still be paper.
                EXPECT_EQ(opaque.At(x, y), PtInRect(&cell, p) ? RGB(0, 0, 160) : kPaper);
            } else {
                ++inked;
                softEdges += t != kText ? 1 : 0;
            }
        }
    }
    EXPECT_GT(inked, 100);
    EXPECT_GT(softEdges, 0) << "glyphs are anti-aliased";
    DeleteObject(font);
}

TEST(GraphicsText, UpdateCpAdvancesThePositionByTheExtent) {
    HFONT font = Font(16);
    Canvas canvas(200, 40);
    FontScope scope(canvas.dc, font);
    // In this mode TextOut ignores its x and y and starts at the DC's current position, which it
    // then moves on by the width of the text.
    SetTextAlign(canvas.dc, TA_UPDATECP);
    MoveToEx(canvas.dc, 10, 5, nullptr);
    TextOut(canvas.dc, 0, 0, "abc", 3);
    TextOut(canvas.dc, 0, 0, "de", 2);
    POINT at{};
    // MoveToEx hands back the previous position through its last argument; here it serves to read
    // where the text ended. The two pieces together must advance as far as "abcde" in one go, and
    // y must stay at 5.
    MoveToEx(canvas.dc, 0, 0, &at);
    EXPECT_EQ(at.x, 10 + Extent(canvas.dc, "abcde").cx);
    EXPECT_EQ(at.y, 5);
}

TEST(GraphicsText, Utf8IsDecodedAndStrayBytesReadAsLatin1) {
    HFONT font = Font(16);
    Canvas canvas(4, 4);
    FontScope scope(canvas.dc, font);
    // The literals are split because a hex escape swallows all hex digits after it: \xA9 followed
    // by c would be read as one longer number. The lone \xE9 has no continuation byte after it, so
    // it must measure like the two-byte form of the same letter.
    EXPECT_EQ(Extent(canvas.dc,
                     "Pr\xC3\xA9"
                     "c\xC3\xA9"
                     "dent")
                  .cx,
              Extent(canvas.dc,
                     "Pr\xE9"
                     "c\xE9"
                     "dent")
                  .cx);
    // On its own, \xC3 is a Latin-1 letter of its own and not half of the pair, so the widths
    // differ.
    EXPECT_NE(Extent(canvas.dc, "\xC3\xA9").cx, Extent(canvas.dc, "\xC3").cx);
    // A cut sequence: its lead byte is a Latin-1 letter, the rest an invisible control.
    EXPECT_EQ(Extent(canvas.dc, "\xE2\x82").cx, Extent(canvas.dc, "\xC3\xA2").cx);
    SIZE empty{};
    EXPECT_TRUE(GetTextExtentPoint32(canvas.dc, "", 0, &empty));
    EXPECT_EQ(empty.cx, 0);
}

// DrawText against TextOut at the position it should have chosen.
struct Drawn {
    Framebuffer fb;
    // What DrawText returned, which is the height of the text.
    int result = 0;
    // The rectangle after the call; with DT_CALCRECT it holds the measured size instead of the one
    // passed in.
    RECT rect{};
};

// The rectangle comes by value because DrawText may rewrite it; the changed copy is returned in
// the result, and the caller's own stays as it was.
Drawn WithDrawText(HFONT font, const char* text, RECT rect, UINT format) {
    Canvas canvas(200, 80);
    FontScope scope(canvas.dc, font);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, kText);
    Drawn d;
    d.result = DrawText(canvas.dc, text, -1, &rect, format);
    d.rect = rect;
    d.fb = canvas.fb;
    scope.font = nullptr;
    return d;
}

// The canvas must have the same size as the one in WithDrawText, because the tests compare the two
// pixel arrays whole. A null clip means no extra clipping.
Framebuffer WithTextOut(HFONT font, const char* text, int x, int y, const RECT* clip = nullptr) {
    Canvas canvas(200, 80, 0, 0, clip);
    FontScope scope(canvas.dc, font);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, kText);
    TextOut(canvas.dc, x, y, text, static_cast<int>(std::strlen(text)));
    scope.font = nullptr;
    return canvas.fb;
}

TEST(GraphicsDrawText, SingleLineAlignmentsPlaceTheTextLikeTextOut) {
    HFONT font = Font(16);
    Canvas measure(4, 4);
    HGDIOBJ previous = SelectObject(measure.dc, font);
    SIZE size = Extent(measure.dc, "Centred");
    SelectObject(measure.dc, previous);
    const RECT box{20, 10, 180, 70};
    struct Case {
        UINT format;
        int x;
        int y;
    };
    // The box is 160 wide and 60 high. A text of 57 by 16 would start at x = 20 + 103 / 2 = 71
    // when centred and at 123 when right-aligned, and at y = (80 - 16) / 2 = 32 in the middle or
    // 54 at the bottom.
    const Case cases[] = {
        {DT_SINGLELINE, 20, 10},
        {DT_SINGLELINE | DT_CENTER, 20 + (160 - size.cx) / 2, 10},
        {DT_SINGLELINE | DT_RIGHT, 180 - size.cx, 10},
        {DT_SINGLELINE | DT_VCENTER, 20, (10 + 70 - size.cy) / 2},
        {DT_SINGLELINE | DT_CENTER | DT_VCENTER, 20 + (160 - size.cx) / 2, (80 - size.cy) / 2},
        {DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, 180 - size.cx, 70 - size.cy},
    };
    for (const Case& c : cases) {
        Drawn d = WithDrawText(font, "Centred", box, c.format);
        EXPECT_EQ(d.result, size.cy);
        EXPECT_TRUE(d.fb.pixels == WithTextOut(font, "Centred", c.x, c.y).pixels)
            << "format " << c.format;
    }
    DeleteObject(font);
}

TEST(GraphicsDrawText, CalcRectMeasuresWithoutDrawing) {
    HFONT font = Font(16);
    Canvas measure(4, 4);
    HGDIOBJ previous = SelectObject(measure.dc, font);
    SIZE open = Extent(measure.dc, "Open");
    SIZE line = Extent(measure.dc, "one two three");
    SelectObject(measure.dc, previous);

    // The ampersand marks the next letter and takes no width, so the result must be as wide as
    // plain "Open". The rectangle keeps its top left corner and shrinks to the text.
    Drawn single = WithDrawText(font, "&Open", RECT{5, 6, 100, 100}, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(single.rect, (RECT{5, 6, 5 + open.cx, 6 + open.cy}));
    EXPECT_EQ(single.result, open.cy);
    for (std::uint32_t p : single.fb.pixels) ASSERT_EQ(p, PixelFromColor(kPaper));

    // The width comes from the wider line and the height from both. The rectangle starts with no
    // height, which must not limit the result.
    Drawn lines = WithDrawText(font, "one two three\nfour", RECT{0, 0, 190, 0}, DT_CALCRECT);
    EXPECT_EQ(lines.rect, (RECT{0, 0, line.cx, 2 * line.cy}));
    // Word breaking at a width that holds only "one two".
    Drawn wrapped =
        WithDrawText(font, "one two three", RECT{0, 0, line.cx - 1, 0}, DT_CALCRECT | DT_WORDBREAK);
    // One pixel less than the full line pushes "three" onto a second line, and the right edge then
    // shrinks to the wider of the two.
    EXPECT_EQ(wrapped.result, 2 * line.cy);
    EXPECT_LT(wrapped.rect.right, line.cx);
    DeleteObject(font);
}

TEST(GraphicsDrawText, PrefixUnderlinesAndClipsToTheRectangle) {
    HFONT font = Font(16);
    // Three drawings of the same word: with the marker handled, without a marker, and with
    // DT_NOPREFIX, where the ampersand is drawn as a character.
    Drawn prefixed = WithDrawText(font, "&Open", RECT{10, 10, 150, 40}, DT_SINGLELINE);
    Drawn plain = WithDrawText(font, "Open", RECT{10, 10, 150, 40}, DT_SINGLELINE);
    Drawn literal = WithDrawText(font, "&Open", RECT{10, 10, 150, 40}, DT_SINGLELINE | DT_NOPREFIX);
    int added = 0;
    for (std::size_t i = 0; i < plain.fb.pixels.size(); ++i) {
        if (prefixed.fb.pixels[i] != plain.fb.pixels[i]) {
            ++added;
            // Glyphs must match exactly in both drawings, so a pixel that differs belongs to the
            // underline, which is solid and has no soft edges.
            EXPECT_EQ(prefixed.fb.pixels[i], PixelFromColor(kText));  // the underline
        }
    }
    EXPECT_GT(added, 3);
    EXPECT_FALSE(literal.fb.pixels == plain.fb.pixels);

    // Text wider than its rectangle is cut at the rectangle.
    const RECT narrow{10, 10, 30, 40};
    Drawn cut = WithDrawText(font, "Clipped text", narrow, DT_SINGLELINE);
    // Clipping is expected to drop pixels without moving or reshaping any, so TextOut on a canvas
    // clipped to the same rectangle must match.
    EXPECT_TRUE(cut.fb.pixels == WithTextOut(font, "Clipped text", 10, 10, &narrow).pixels);
    Drawn uncut = WithDrawText(font, "Clipped text", narrow, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_TRUE(uncut.fb.pixels == WithTextOut(font, "Clipped text", 10, 10).pixels);
    DeleteObject(font);
}

TEST(GraphicsDrawText, EndEllipsisShortensTextThatDoesNotFit) {
    HFONT font = Font(16);
    Canvas measure(4, 4);
    HGDIOBJ previous = SelectObject(measure.dc, font);
    // The width is taken from the expected result. With two spare pixels, the shortened text fits,
    // but one more character before the dots does not.
    const int width = Extent(measure.dc, "A long title...").cx;
    SelectObject(measure.dc, previous);
    // DT_NOCLIP keeps the rectangle from cutting anything, so the match has to come from
    // shortening the string itself.
    Drawn d = WithDrawText(font, "A long title that goes on", RECT{0, 0, width + 2, 20},
                           DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
    EXPECT_TRUE(d.fb.pixels == WithTextOut(font, "A long title...", 0, 0).pixels);
    DeleteObject(font);
}

}  // namespace
