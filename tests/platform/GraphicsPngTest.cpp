/*
 * Checks the PNG writer by writing framebuffers to disk, reading the bytes back and comparing
 * pixels. DecodePng is an independent reader built on zlib: it walks the chunks, joins the image
 * data, inflates it and fills a second framebuffer. One test uses a computed pattern, one covers
 * input that must be refused, and the last paints a large scene through the GDI-style calls before
 * the same round trip. Decoded pixels come back with full alpha, so the comparison also needs the
 * source pixels to be opaque.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/GraphicsCanvas.h"
#include "platform/graphics/Png.h"
#include "support/TempDir.h"

using namespace platform;
using namespace graphicstest;

namespace {

// The bytes are widened to unsigned before shifting, because a promoted int would overflow for a
// top byte of 0x80 or more. Bytes 00 00 00 0D give 13. Four readable bytes are the caller's duty.
std::uint32_t BigEndian(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// A reader for what our writer makes: checks the signature, every chunk's CRC
// and the header, inflates the data and returns the pixels (opaque).
testing::AssertionResult DecodePng(const std::vector<std::uint8_t>& png, Framebuffer* out) {
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) {
        return testing::AssertionFailure() << "bad signature";
    }
    std::vector<std::uint8_t> data;
    int width = 0;
    int height = 0;
    bool ended = false;
    for (std::size_t at = 8; at < png.size();) {
        // Twelve bytes is the smallest chunk: length, type and CRC at four bytes apiece, with an
        // empty body.
        if (at + 12 > png.size()) return testing::AssertionFailure() << "truncated chunk";
        const std::uint32_t length = BigEndian(&png[at]);
        if (at + 12 + length > png.size()) return testing::AssertionFailure() << "long chunk";
        const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        const std::uint8_t* body = &png[at + 8];
        // The CRC covers the type and the body but not the length field, hence the start at offset
        // 4 and the size of 4 + length.
        const uLong crc = crc32(0L, &png[at + 4], 4 + length);
        if (crc != BigEndian(body + length))
            return testing::AssertionFailure() << "CRC of " << type;
        if (type == "IHDR") {
            if (length != 13) return testing::AssertionFailure() << "IHDR length";
            width = static_cast<int>(BigEndian(body));
            height = static_cast<int>(BigEndian(body + 4));
            if (body[8] != 8 || body[9] != 2 || body[10] || body[11] || body[12]) {
                return testing::AssertionFailure() << "not 8-bit RGB";
            }
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks at any byte, so the pieces are
            // joined first and inflated together after the loop.
            data.insert(data.end(), body, body + length);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    if (!ended) return testing::AssertionFailure() << "no IEND";
    // A row is one filter byte followed by three bytes per pixel: a width of 37 gives 112 bytes,
    // and 11 such rows give 1232.
    const std::size_t rowBytes = 1 + 3 * static_cast<std::size_t>(width);
    std::vector<std::uint8_t> raw(rowBytes * height);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    // rawSize goes in as the buffer's capacity and comes out as the bytes produced. Too much data
    // makes uncompress fail, and too little shows up as a smaller rawSize.
    if (uncompress(raw.data(), &rawSize, data.data(), static_cast<uLong>(data.size())) != Z_OK ||
        rawSize != raw.size()) {
        return testing::AssertionFailure() << "bad image data";
    }
    out->Resize(width, height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = &raw[rowBytes * y];
        // Filter 0 means the bytes are the colours themselves. The other filters are rejected
        // here, not undone, so a writer that starts using them needs a reader that does too.
        if (row[0] != 0) return testing::AssertionFailure() << "filter " << int{row[0]};
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + 1 + 3 * x;
            out->Row(y)[x] =
                0xFF000000u | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
    }
    return testing::AssertionSuccess();
}

TEST(GraphicsPng, WritesWhatItWasGivenPixelForPixel) {
    Framebuffer fb(37, 11);
    for (int y = 0; y < fb.height; ++y) {
        for (int x = 0; x < fb.width; ++x) {
            // The factors keep the channels within a byte, so none spills into its neighbour: red
            // reaches 36 * 7 = 252 and green 10 * 23 = 230, while blue is masked.
            fb.Row(y)[x] = 0xFF000000u |
                           static_cast<std::uint32_t>(x * 7 << 16 | y * 23 << 8 | ((x * y) & 0xFF));
        }
    }
    TempDir dir;
    const std::string path = dir.File("card.png");
    ASSERT_TRUE(WritePng(fb, path));
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, EncodePng(fb));
    Framebuffer back;
    ASSERT_TRUE(DecodePng(bytes, &back));
    EXPECT_EQ(back.width, 37);
    EXPECT_EQ(back.height, 11);
    EXPECT_TRUE(back.pixels == fb.pixels);

    bytes[40] ^= 0x10;  // inside the image data: the CRC no longer holds
    EXPECT_FALSE(DecodePng(bytes, &back));
}

TEST(GraphicsPng, RefusesEmptyFramebuffersAndUnwritablePaths) {
    Framebuffer empty;
    EXPECT_TRUE(EncodePng(empty).empty());
    TempDir dir;
    EXPECT_FALSE(WritePng(empty, dir.File("empty.png")));
    // The framebuffer is valid this time, so the failure has to come from the path: missing
    // folders are not created.
    EXPECT_FALSE(WritePng(Framebuffer(4, 4), dir.File("no/such/folder/x.png")));
}

// The test card: what the program's windows are made of, written beside the
// tests as GraphicsTestCard.png for a person to look at.
TEST(GraphicsPng, TestCard) {
    Canvas canvas(560, 240);
    HDC dc = canvas.dc;
    RECT all{0, 0, 560, 240};
    // A system colour index plus one may stand in for a brush handle; the added one keeps index 0
    // apart from a null handle.
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));

    // A display area as the program paints it: black, blue midline, green trace,
    // analyzer bars and peak marks.
    RECT info{10, 10, 240, 230};
    FillRect(dc, &info, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HPEN green = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    HGDIOBJ oldPen = SelectObject(dc, blue);
    MoveToEx(dc, 10, 70, nullptr);
    LineTo(dc, 240, 70);
    SelectObject(dc, green);
    // Each column runs from beside the midline towards 70 - h, and LineTo leaves out its end
    // point. With h = 20 it paints rows 69 down to 51, with h = -20 rows 71 to 89, so the blue row
    // 70 stays visible.
    for (int x = 0; x < 230; ++x) {
        const int h = static_cast<int>(40 * std::sin(x / 9.0) * std::cos(x / 31.0));
        MoveToEx(dc, 10 + x, h > 0 ? 69 : 71, nullptr);
        LineTo(dc, 10 + x, 70 - h);
    }
    const COLORREF zones[] = {RGB(0, 255, 0),   RGB(192, 255, 0), RGB(255, 255, 0),
                              RGB(255, 192, 0), RGB(255, 128, 0), RGB(225, 0, 0)};
    for (int k = 0; k < 32; ++k) {
        const int level = static_cast<int>(90 * std::fabs(std::sin(k * 0.37 + 0.5)));
        // Zones are 15 pixels apart but up to 16 tall, so the next one covers the top row of the
        // one below. Level 40 gives rows 212-227, 197-212 and 188-197, and stops before zone 3
        // because 40 is not above 45.
        for (int z = 0; z < 6 && level > z * 15; ++z) {
            HBRUSH zone = CreateSolidBrush(zones[z]);
            const int top = 228 - z * 15 - std::min(16, level - z * 15);
            RECT bar{13 + k * 7, top, 13 + k * 7 + 6, 228 - z * 15};
            FillRect(dc, &bar, zone);
            DeleteObject(zone);
        }
        HBRUSH grey = CreateSolidBrush(RGB(160, 160, 160));
        // Two rows tall, with four rows free above the bar: at level 40 the bar starts at row 188
        // and the mark takes rows 182 and 183.
        RECT peak{13 + k * 7, 226 - level - 4, 13 + k * 7 + 6, 228 - level - 4};
        FillRect(dc, &peak, grey);
        DeleteObject(grey);
    }

    // Deck times: green, centred, transparent, height 20.
    HFONT twenty = CreateFont(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, nullptr);
    HGDIOBJ oldFont = SelectObject(dc, twenty);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 255, 0));
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    TextOut(dc, 67, 12, "  1.23.4", 8);
    TextOut(dc, 180, 12, "-  2.34.5", 9);

    // Text in the sizes and styles the controls use.
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetTextColor(dc, RGB(0, 0, 0));
    int y = 10;
    for (int height : {-11, 13, 16, 20, -24}) {
        HFONT font = CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        SelectObject(dc, font);
        char line[64];
        std::snprintf(line, sizeof line, "Height %d: Pulsadeck \xC3\xA9t\xC3\xA9 0123", height);
        TextOut(dc, 250, y, line, static_cast<int>(std::strlen(line)));
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        // Steps by the measured cell height, because a negative height asks for the character size
        // and yields a taller cell.
        y += tm.tmHeight + 2;
        // The font must leave the DC before it is deleted.
        SelectObject(dc, twenty);
        DeleteObject(font);
    }
    LOGFONT lf{};
    lf.lfHeight = -13;
    lf.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirect(&lf);
    lf.lfWeight = FW_NORMAL;
    lf.lfItalic = 1;
    HFONT italic = CreateFontIndirect(&lf);
    SelectObject(dc, bold);
    TextOut(dc, 250, y, "Bold: Start sound output", 24);
    SelectObject(dc, italic);
    TextOut(dc, 440, y, "Italic: Options", 15);
    y += 20;

    // Opaque text, a pattern fill, DrawText in a framed box.
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(10, 36, 106));
    SetTextColor(dc, RGB(255, 255, 255));
    TextOut(dc, 250, y, " Selected row ", 14);
    // Rows of a one-bit bitmap are padded to 16 bits, so each 8-pixel row takes one WORD. 0x55 and
    // 0xAA are opposite bit patterns, which makes the checkerboard.
    const WORD checker[2] = {0x0055, 0x00AA};
    HBITMAP bits = CreateBitmap(8, 2, 1, 1, checker);
    HBRUSH pattern = CreatePatternBrush(bits);
    // A monochrome pattern takes its two colours from the DC's text and background colours, so
    // both are set before the fill.
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    RECT track{400, y, 540, y + 14};
    FillRect(dc, &track, pattern);
    y += 22;
    RECT box{250, y, 540, y + 40};
    FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, "&Centred in its box", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    // An icon with soft edges.
    IconImage icon{16, 16, std::vector<std::uint32_t>(256)};
    for (int iy = 0; iy < 16; ++iy) {
        for (int ix = 0; ix < 16; ++ix) {
            const double d = std::hypot(ix - 7.5, iy - 7.5);
            // Opaque up to 7 pixels from the centre, fading out by 8. At (0, 7) the distance is
            // about 7.52, giving alpha 123; the corner at 10.6 goes negative and clamps to 0.
            const int alpha = std::clamp(static_cast<int>((8 - d) * 255), 0, 255);
            icon.argb[iy * 16 + ix] = static_cast<std::uint32_t>(alpha) << 24 | 0xC02020u;
        }
    }
    DrawIconImage(dc, 520, 200, icon, 0, 0, nullptr, DI_NORMAL);
    DrawIconImage(dc, 490, 192, icon, 24, 24, nullptr, DI_NORMAL);

    // The original font and pen go back first, so that none of the objects deleted below is still
    // selected.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(twenty);
    DeleteObject(bold);
    DeleteObject(italic);
    DeleteObject(pattern);
    DeleteObject(bits);
    DeleteObject(blue);
    DeleteObject(green);

    ASSERT_TRUE(WritePng(canvas.fb, "GraphicsTestCard.png"));
    std::ifstream in("GraphicsTestCard.png", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    Framebuffer back;
    ASSERT_TRUE(DecodePng(bytes, &back));
    EXPECT_TRUE(back.pixels == canvas.fb.pixels);
}

}  // namespace
