/*
 * Turns a message box request into a size, a layout and drawn pixels. MessageBoxSize measures the
 * text to choose the box's size, and LayOutMessageBox places icon, text and buttons inside a given
 * size. Drawing and hit-testing both call that layout again rather than store it, so they agree as
 * long as they get the same request, width and height. The sizing repeats the layout's margin
 * arithmetic, so the two must change together.
 */
#include "platform/graphics/MessageBoxDrawing.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/WindowPainting.h"

namespace platform {

namespace {

constexpr int kMargin = 14;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 8;

struct ButtonKind {
    int id;
    const char* label;
};

// The order here is the order on screen, left to right, and the one the default-button index
// counts in. The fallback covers MB_OK and unknown types, so the list is never empty. The labels
// are string literals, which lets the layout keep bare pointers to them.
std::vector<ButtonKind> ButtonsOf(UINT flags) {
    switch (flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
        case MB_ABORTRETRYIGNORE:
            return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
        case MB_YESNOCANCEL:
            return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
        case MB_YESNO:
            return {{IDYES, "&Yes"}, {IDNO, "&No"}};
        case MB_RETRYCANCEL:
            return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
        case MB_CANCELTRYCONTINUE:
            return {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "&Try Again"}, {IDCONTINUE, "&Continue"}};
        default:
            return {{IDOK, "OK"}};
    }
}

// Created at the first call and shared from then on, so callers must not delete it. The negative
// height asks for a character height of 22 rather than a cell height.
HFONT GlyphFont() {
    static HFONT font =
        CreateFont(-22, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, nullptr);
    return font;
}

// The icon's shape, anti-aliased by 4 by 4 samples per pixel: a circle, or a
// triangle for a warning.
IconImage Shape(bool triangle, COLORREF color) {
    IconImage image{kIconSize, kIconSize,
                    std::vector<std::uint32_t>(static_cast<std::size_t>(kIconSize) * kIconSize)};
    // The top byte is cleared so that the coverage can be put there as alpha.
    const std::uint32_t rgb = PixelFromColor(color) & 0xFFFFFF;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    // Samples lie at the centres of quarter pixels: x + 0.125, 0.375, 0.625 and
                    // 0.875.
                    const double px = x + (sx + 0.5) / 4;
                    const double py = y + (sy + 0.5) / 4;
                    bool in;
                    if (triangle) {
                        // The half width grows evenly from 0 at y = 2 to 15 at y = 30. At y = 16
                        // it is 7.5, so the row is filled from 8.5 to 23.5.
                        const double half = (py - 2) / (kIconSize - 4) * (kIconSize / 2.0 - 1);
                        in = py >= 2 && py <= kIconSize - 2 &&
                             std::fabs(px - kIconSize / 2.0) <= half;
                    } else {
                        in = std::hypot(px - kIconSize / 2.0, py - kIconSize / 2.0) <=
                             kIconSize / 2.0 - 1;
                    }
                    inside += in ? 1 : 0;
                }
            }
            // Between 0 and 16 hits become an alpha of 0 to 255; 8 hits give 8 * 255 / 16 = 127.
            // The colour itself is not scaled by the coverage.
            image.argb[static_cast<std::size_t>(y) * kIconSize + x] =
                static_cast<std::uint32_t>(inside * 255 / 16) << 24 | rgb;
        }
    }
    return image;
}

// An icon flag that matches none of the three tests keeps the initial values, a blue disc with a
// white "i".
void DrawIconOf(HDC dc, UINT flags, const RECT& where) {
    const UINT icon = flags & MB_ICONMASK;
    bool triangle = false;
    COLORREF color = RGB(0, 90, 200);
    COLORREF ink = RGB(255, 255, 255);
    const char* glyph = "i";
    if (icon == MB_ICONHAND) {
        color = RGB(200, 30, 30);
        glyph = "X";
    } else if (icon == MB_ICONQUESTION) {
        glyph = "?";
    } else if (icon == MB_ICONEXCLAMATION) {
        triangle = true;
        color = RGB(240, 200, 0);
        ink = RGB(0, 0, 0);
        glyph = "!";
    }
    const IconImage image = Shape(triangle, color);
    DrawIconImage(dc, where.left, where.top, image, 0, 0, nullptr, DI_NORMAL);
    HGDIOBJ previous = SelectObject(dc, GlyphFont());
    SetTextColor(dc, ink);
    SetBkMode(dc, TRANSPARENT);
    RECT box = where;
    // The triangle is wider towards its base, so the glyph is centred lower: moving the top by 5
    // moves the middle by 2.5 pixels.
    if (triangle) box.top += 5;
    DrawText(dc, glyph, -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, previous);
}

// LineTo leaves out the end point, which the callers' coordinates allow for. The previous pen is
// selected back so that the caller can delete this one.
void Line(HDC dc, HPEN pen, int x0, int y0, int x1, int y1) {
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, previous);
}

void DrawButton(HDC dc, const MessageBoxLayout::Button& button) {
    RECT r = button.rect;
    if (button.isDefault) {
        // The frame takes the outermost pixel and the bevel moves inside it, so a default button
        // covers the same rectangle as the others.
        FrameRect(dc, &r, GetSysColorBrush(COLOR_HOTLIGHT));
        InflateRect(&r, -1, -1);
    }
    // GDI takes a system colour index plus one in place of a brush; the one keeps index 0 apart
    // from a null handle.
    FillRect(dc, &r, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
    // The order decides who owns the corners: the dark lines come after the light ones and take
    // over the bottom left pixel.
    Line(dc, light, r.left, r.bottom - 1, r.left, r.top);
    Line(dc, light, r.left, r.top, r.right - 1, r.top);
    Line(dc, dark, r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
    // Ending at top - 1 makes the last pixel drawn the one at top, so the dark edge includes the
    // upper right corner.
    Line(dc, dark, r.right - 1, r.bottom - 1, r.right - 1, r.top - 1);
    Line(dc, shadow, r.left + 1, r.bottom - 2, r.right - 2, r.bottom - 2);
    Line(dc, shadow, r.right - 2, r.bottom - 2, r.right - 2, r.top);
    DeleteObject(light);
    DeleteObject(shadow);
    DeleteObject(dark);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkMode(dc, TRANSPARENT);
    // DT_NOPREFIX is left out here, so the & in a label marks its mnemonic instead of being
    // printed.
    DrawText(dc, button.label, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
}

}  // namespace

// Measuring and drawing both use this one font; with different fonts the lines would break at
// other places than the size was computed for.
HFONT MessageBoxFont() {
    static HFONT font =
        CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, nullptr);
    return font;
}

SIZE MessageBoxSize(const MessageBoxRequest& request, SIZE screen) {
    constexpr int kMinTextWidth = 220;
    // Three fifths of the screen, held between 220 and 640: a width of 1024 gives 614, 1920 is
    // capped at 640, and 300 is raised to 220.
    const int maxTextWidth = std::max(kMinTextWidth, std::min(640, screen.cx * 3 / 5));
    const bool hasIcon = (request.flags & MB_ICONMASK) != 0;
    const int textLeft = hasIcon ? kMargin + kIconSize + kMargin : kMargin;

    // Only measuring happens here, so no window is needed. ReleaseDC deletes the context, which is
    // why the old font is not selected back.
    HDC dc = GetDC(nullptr);
    SelectObject(dc, MessageBoxFont());
    // Unwrapped lines first, so a short text gets a narrow box.
    RECT lines{0, 0, maxTextWidth, 0};
    DrawText(dc, request.text.c_str(), -1, &lines, DT_NOPREFIX | DT_EXPANDTABS | DT_CALCRECT);
    const int textWidth =
        std::clamp(static_cast<int>(lines.right - lines.left), kMinTextWidth, maxTextWidth);
    RECT wrapped{0, 0, textWidth, 0};
    // The second pass fixes the width and supplies only the height. Its flags must match those
    // DrawMessageBox draws with.
    DrawText(dc, request.text.c_str(), -1, &wrapped,
             DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS | DT_CALCRECT);
    ReleaseDC(nullptr, dc);

    const int count = static_cast<int>(ButtonsOf(request.flags).size());
    const int buttonRow = count * kButtonWidth + (count - 1) * kButtonGap;
    const int textHeight =
        std::max(static_cast<int>(wrapped.bottom - wrapped.top), hasIcon ? kIconSize : 0);
    // Three buttons take 3 * 75 + 2 * 8 = 241 pixels, 269 with margins. That exceeds the 248 of
    // the narrowest text without an icon, so there the buttons set the width.
    const int width = std::max(textLeft + textWidth + kMargin, buttonRow + 2 * kMargin);
    // The layout leaves half a margin between the text and the buttons.
    const int height = kMargin + textHeight + kMargin / 2 + kButtonHeight + kMargin;
    return SIZE{std::min<LONG>(width, screen.cx), std::min<LONG>(height, screen.cy)};
}

MessageBoxLayout LayOutMessageBox(const MessageBoxRequest& request, int width, int height) {
    MessageBoxLayout layout;
    int textLeft = kMargin;
    if (request.flags & MB_ICONMASK) {
        layout.icon = RECT{kMargin, kMargin, kMargin + kIconSize, kMargin + kIconSize};
        textLeft = kMargin + kIconSize + kMargin;
    }
    // The buttons hang from the bottom edge and the text gets what is left. A one-line box with an
    // icon is 90 high: the buttons start at 53 and the text area runs from 14 to 46, just the
    // icon's height.
    const int buttonsTop = height - kMargin - kButtonHeight;
    layout.text = RECT{textLeft, kMargin, width - kMargin, buttonsTop - kMargin / 2};
    const std::vector<ButtonKind> kinds = ButtonsOf(request.flags);
    const int count = static_cast<int>(kinds.size());
    const int row = count * kButtonWidth + (count - 1) * kButtonGap;
    int x = (width - row) / 2;
    // MB_DEFBUTTON2 is 0x100, so the shift yields the zero-based index 1.
    const int defaultIndex = static_cast<int>((request.flags & MB_DEFMASK) >> 8);
    for (int i = 0; i < count; ++i) {
        // An index past the last button falls back to the first, so one button is the default
        // whatever the flags say: MB_DEFBUTTON3 with Yes and No gives index 2 of 2 and frames Yes.
        layout.buttons.push_back({kinds[i].id, kinds[i].label,
                                  RECT{x, buttonsTop, x + kButtonWidth, buttonsTop + kButtonHeight},
                                  i == (defaultIndex < count ? defaultIndex : 0)});
        x += kButtonWidth + kButtonGap;
    }
    return layout;
}

void DrawMessageBox(HDC dc, const MessageBoxRequest& request, int width, int height) {
    const MessageBoxLayout layout = LayOutMessageBox(request, width, height);
    const int saved = SaveDC(dc);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    if (!IsRectEmpty(&layout.icon)) DrawIconOf(dc, request.flags, layout.icon);
    SelectObject(dc, MessageBoxFont());
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(dc, TRANSPARENT);
    // A short text stands level with the icon's middle; a long one starts at
    // the top of the text area.
    RECT text = layout.text;
    // DT_CALCRECT overwrites the rectangle it is given, so a copy is measured.
    RECT measure = text;
    DrawText(dc, request.text.c_str(), -1, &measure,
             DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS | DT_CALCRECT);
    const int textHeight = measure.bottom - measure.top;
    if (!IsRectEmpty(&layout.icon) && textHeight < kIconSize) {
        // A text 15 pixels high starts at 14 + 17 / 2 = 22.
        text.top = layout.icon.top + (kIconSize - textHeight) / 2;
    }
    DrawText(dc, request.text.c_str(), -1, &text, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    for (const MessageBoxLayout::Button& button : layout.buttons) DrawButton(dc, button);
    RestoreDC(dc, saved);
}

// The gaps between buttons, and their right and bottom edges, count as outside. Zero cannot be
// mistaken for a button, since the ids start at IDOK, which is 1.
int MessageBoxButtonAt(const MessageBoxRequest& request, int width, int height, POINT point) {
    for (const MessageBoxLayout::Button& button :
         LayOutMessageBox(request, width, height).buttons) {
        if (PtInRect(&button.rect, point)) return button.id;
    }
    return 0;
}

}  // namespace platform
