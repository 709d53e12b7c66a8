/*
 * Paints a dialog straight from its template: the ground first, then the items in template order,
 * so that a later item covers an earlier one. The font, text colour and transparent background are
 * set once before the loop, and the texts of buttons and statics rely on them.
 */
#include "platform/graphics/DialogDrawing.h"

#include "platform/modules/Modules.h"
#include "platform/windows/Dialog.h"
#include "platform/windows/Resources.h"
#include "platform/windows/Window.h"

namespace platform {

namespace {

constexpr COLORREF kGround = RGB(30, 31, 35);
constexpr COLORREF kText = RGB(232, 234, 238);
constexpr COLORREF kFace = RGB(54, 57, 64);
constexpr COLORREF kBorder = RGB(96, 101, 112);
constexpr COLORREF kAccent = RGB(0, 180, 255);

// The rectangle is a copy, shrunk after each one-pixel ring: width 2 on 0..10 draws the rings
// 0..10 and 1..9.
void Frame(HDC dc, RECT r, COLORREF color, int width) {
    HBRUSH brush = CreateSolidBrush(color);
    for (int i = 0; i < width; ++i) {
        FrameRect(dc, &r, brush);
        InflateRect(&r, -1, -1);
    }
    DeleteObject(brush);
}

}  // namespace

bool DrawDialog(HDC dc, HWND dialog) {
    const DialogTemplate* dialogTemplate = GetDialogTemplate(dialog);
    if (!dialogTemplate || !dc) return false;
    RECT client{};
    GetClientRect(dialog, &client);
    HBRUSH ground = CreateSolidBrush(kGround);
    FillRect(dc, &client, ground);
    DeleteObject(ground);
    // Points become pixels at 96 to the inch, so the default of 9 gives 9 * 96 / 72 = 12. The
    // negative height passed below asks for an em of that size, not a cell.
    const int pixels = (dialogTemplate->fontPoints > 0 ? dialogTemplate->fontPoints : 9) * 96 / 72;
    HFONT font = CreateFont(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                            DEFAULT_PITCH, dialogTemplate->fontFace.c_str());
    HGDIOBJ previousFont = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kText);
    for (const DialogItemTemplate& item : dialogTemplate->items) {
        RECT r = GetDialogItemRect(dialog, item);
        if (item.className == "button") {
            HBRUSH face = CreateSolidBrush(kFace);
            FillRect(dc, &r, face);
            DeleteObject(face);
            // The low four bits are a number, not separate flags, so they are masked out and
            // compared whole.
            const bool isDefault = (item.style & 0xF) == BS_DEFPUSHBUTTON;
            Frame(dc, r, isDefault ? kAccent : kBorder, isDefault ? 2 : 1);
            DrawText(dc, item.text.c_str(), -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        } else if ((item.style & 0xF) == SS_ICON) {
            DrawIconEx(dc, r.left, r.top,
                       LoadIcon(GetModuleHandle(nullptr), MAKEINTRESOURCE(item.icon)),
                       r.right - r.left, r.bottom - r.top, 0, nullptr, DI_NORMAL);
        } else {
            const UINT align = (item.style & 0xF) == SS_CENTER  ? DT_CENTER
                               : (item.style & 0xF) == SS_RIGHT ? DT_RIGHT
                                                                : DT_LEFT;
            DrawText(dc, item.text.c_str(), -1, &r, DT_WORDBREAK | align);
        }
    }
    // The font must leave the context before it is deleted.
    SelectObject(dc, previousFont);
    if (font) DeleteObject(font);
    return true;
}

}  // namespace platform
