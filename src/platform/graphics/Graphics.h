#pragma once

// Graphics service: device contexts over 32-bit framebuffers, pens, brushes,
// fonts, text and icons, drawn by our own rasteriser.
//
// A device context draws into one framebuffer. Logical point (0, 0) of the
// context is the framebuffer pixel at its origin, and nothing is drawn outside
// its clip rectangle (framebuffer coordinates). Rectangles are half-open: right
// and bottom are not part of them.
//
// Text is UTF-8; a byte that does not start a valid sequence is read as Latin-1.
// Glyphs come from TrueType fonts found through fontconfig (the system's sans
// font when no face is named or the named face is not installed, DejaVu Sans
// when fontconfig finds nothing), rendered anti-aliased with FreeType and cached
// per font and glyph.
//
// Threads: objects are created, selected and drawn on the user-interface thread.
// Handle checks are thread-safe: a handle that is not (or no longer) valid makes
// a call fail (a null or FALSE result, ERROR_INVALID_HANDLE as the last error),
// never crash. Deleting an object that a context still holds is safe: the
// context keeps drawing with it until something else is selected.

#include <cstdint>
#include <vector>

#include "platform/Types.h"
#include "platform/graphics/Framebuffer.h"
#include "platform/windows/WinTypes.h"

namespace platform {

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* rect);
BOOL IsRectEmpty(const RECT* rect);
BOOL OffsetRect(RECT* rect, int dx, int dy);
BOOL InflateRect(RECT* rect, int dx, int dy);
// Both return FALSE and an empty result when the result is empty.
BOOL IntersectRect(RECT* result, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* result, const RECT* a, const RECT* b);
BOOL PtInRect(const RECT* rect, POINT point);
BOOL EqualRect(const RECT* a, const RECT* b);

// Colours (COLORREF): 0x00BBGGRR.
constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// The framebuffer pixel of a colour and back.
constexpr std::uint32_t PixelFromColor(COLORREF c) {
    return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}
constexpr COLORREF ColorFromPixel(std::uint32_t p) {
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// System colours beyond those of the window system, as their index;
// (HBRUSH)(index + 1) is accepted wherever a brush is, and fills with that colour.
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
constexpr int COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;
// CLR_INVALID for an unknown index.
COLORREF GetSysColor(int index);
// A stock brush of that colour: never deleted. Null for an unknown index.
HBRUSH GetSysColorBrush(int index);

// Stock objects. Deleting one succeeds and changes nothing.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;
HGDIOBJ GetStockObject(int object);

BOOL DeleteObject(HGDIOBJ object);

// Pens. PS_SOLID of width 0 or 1 is one pixel wide; a wider pen draws a square
// of its width centred on each point of the line. Other styles draw solid.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;
constexpr int PS_DASHDOTDOT = 4;
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;
HPEN CreatePen(int style, int width, COLORREF color);

// Brushes. A pattern brush over a monochrome bitmap paints its 0 bits in the
// context's text colour and its 1 bits in its background colour; over a 32-bit
// bitmap it paints the bitmap's colours. Patterns repeat from the context's
// origin (moved by SetBrushOrgEx), so neighbouring fills line up.
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
constexpr int HS_HORIZONTAL = 0;
constexpr int HS_VERTICAL = 1;
constexpr int HS_FDIAGONAL = 2;
constexpr int HS_BDIAGONAL = 3;
constexpr int HS_CROSS = 4;
constexpr int HS_DIAGCROSS = 5;
// An 8 by 8 hatch in the given colour over the background colour (OPAQUE) or
// over what is there (TRANSPARENT).
HBRUSH CreateHatchBrush(int hatch, COLORREF color);

// Bitmaps: 1 bit per pixel (rows padded to 16 bits, the most significant bit
// leftmost) or 32 bits per pixel (0x00RRGGBB, rows unpadded). Bits may be null
// for a zeroed bitmap.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);

// Fonts. A positive height is the cell height (ascent plus descent), a negative
// one the character height (the cell without its internal leading), 0 a
// default of 16 pixels of cell. Width, escapement, orientation, character set
// and precisions are accepted and ignored.
constexpr int FW_DONTCARE = 0;
constexpr int FW_THIN = 100;
constexpr int FW_LIGHT = 300;
constexpr int FW_NORMAL = 400;
constexpr int FW_MEDIUM = 500;
constexpr int FW_SEMIBOLD = 600;
constexpr int FW_BOLD = 700;
constexpr int FW_HEAVY = 900;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE CLEARTYPE_QUALITY = 5;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr int LF_FACESIZE = 32;

struct LOGFONT {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                 DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, const char* faceName);
HFONT CreateFontIndirect(const LOGFONT* font);
// Starts reading fontconfig's configuration (tens of files, read at the first
// font otherwise) on a thread of its own, so that it overlaps what the program
// does; a font the record of the stock fonts' faces does not answer waits for
// it, and the record is brought up to date once it is read. Any thread, any
// number of times.
void StartFontConfiguration();
// Reads the record of the stock fonts' faces the last start left in the
// user's cache folder. Where it no longer holds, the first text needs
// fontconfig: its reading starts at once. Where it holds, it can start once
// the first window shows.
void PrepareFonts();
// The LOGFONT a font was created with; for other objects 0. Returns the bytes
// written.
int GetObject(HGDIOBJ object, int size, void* buffer);

struct TEXTMETRIC {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    char tmFirstChar;
    char tmLastChar;
    char tmDefaultChar;
    char tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// Icons: a program icon's image is an IconImage, registered with the window
// system as the icon resource's data (RegisterIconResource) and read back from
// the icon handle. Pixels are 0xAARRGGBB with straight (not premultiplied) alpha.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};
constexpr UINT DI_MASK = 1;
constexpr UINT DI_IMAGE = 2;
constexpr UINT DI_NORMAL = 3;
// An icon without an image (a standard icon) draws nothing and succeeds.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// Width or height 0 takes the icon's own; other sizes scale it (nearest pixel).
// A background brush, if any, fills the rectangle first.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step,
                HBRUSH background, UINT flags);
// What DrawIconEx does with an icon's image.
BOOL DrawIconImage(HDC dc, int x, int y, const IconImage& image, int width, int height,
                   HBRUSH background, UINT flags);

// Device contexts over a framebuffer, for the window system and for tests. The
// framebuffer must outlive the context. The clip rectangle is in framebuffer
// coordinates and is cut to the framebuffer; null means the whole framebuffer.
// A fresh context selects the black pen, the white brush and the system font,
// with black text on a white opaque background, TA_LEFT | TA_TOP.
HDC CreateFramebufferDC(Framebuffer* framebuffer, int originX, int originY, const RECT* clip);
BOOL DeleteDC(HDC dc);

// Returns the previously selected object of that kind, null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// SaveDC returns the new depth (1 for the first save); RestoreDC takes a depth
// or a negative count from the top.
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT GDI_ERROR = 0xFFFFFFFF;
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);

// Clipping, in logical coordinates. The results are the platform's region
// kinds: NULLREGION when nothing is left, SIMPLEREGION otherwise.
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
int GetClipBox(HDC dc, RECT* rect);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);

constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
int GetDeviceCaps(HDC dc, int index);

// Fills with the brush, right and bottom excluded.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// A one-pixel frame in the brush.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// Outlined with the pen and filled with the brush, right and bottom excluded.
// With the null pen the fill loses its last column and row.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);

// Lines from the current position; the last pixel of a line is not drawn.
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
// CLR_INVALID outside the clip rectangle.
COLORREF GetPixel(HDC dc, int x, int y);

// Text. TextOut places the text by the alignment; with OPAQUE the text's cell
// (its extent) is filled with the background colour first.
BOOL TextOut(HDC dc, int x, int y, const char* text, int length);
BOOL GetTextExtentPoint32(HDC dc, const char* text, int length, SIZE* size);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
// Copies the selected font's face name; returns its length.
int GetTextFace(HDC dc, int size, char* name);

constexpr UINT DT_TOP = 0x0;
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_RIGHT = 0x2;
constexpr UINT DT_VCENTER = 0x4;
constexpr UINT DT_BOTTOM = 0x8;
constexpr UINT DT_WORDBREAK = 0x10;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_EXPANDTABS = 0x40;
constexpr UINT DT_NOCLIP = 0x100;
constexpr UINT DT_CALCRECT = 0x400;
constexpr UINT DT_NOPREFIX = 0x800;
constexpr UINT DT_END_ELLIPSIS = 0x8000;
// Formats text in a rectangle: lines broken at '\n' (and at blanks with
// DT_WORDBREAK) unless DT_SINGLELINE; DT_VCENTER and DT_BOTTOM only with
// DT_SINGLELINE; '&' underlines the next character ("&&" is one '&') unless
// DT_NOPREFIX; DT_CALCRECT only measures, setting the rectangle's right and
// bottom. A length of -1 means up to the terminating zero. Returns the text's
// height, 0 on failure.
int DrawText(HDC dc, const char* text, int length, RECT* rect, UINT format);

}  // namespace platform
