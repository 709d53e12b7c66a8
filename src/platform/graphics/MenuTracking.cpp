#include "platform/graphics/MenuTracking.h"

#include <algorithm>

#include "platform/graphics/WindowPainting.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Input.h"
#include "platform/windows/Menu.h"
#include "platform/windows/MessageQueue.h"
#include "platform/windows/Painting.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowClass.h"

namespace platform {

namespace {

constexpr int kBarItemPadding = 7;
constexpr int kItemHeight = 20;
constexpr int kSeparatorHeight = 8;
constexpr int kCheckColumn = 20;
constexpr int kShortcutGap = 24;
constexpr int kBorder = 2;
constexpr char kPopupClass[] = "PlatformMenuPopup";
constexpr UINT kNoState = static_cast<UINT>(-1);

// Measuring needs a font, not pixels.
HDC MeasuringDc() {
    static Framebuffer nowhere(1, 1);
    static HDC dc = [] {
        RECT nothing{0, 0, 0, 0};
        HDC d = CreateFramebufferDC(&nowhere, 0, 0, &nothing);
        SelectObject(d, GetStockObject(DEFAULT_GUI_FONT));
        return d;
    }();
    return dc;
}

int TextWidth(const std::string& text) {
    RECT r{0, 0, 0, 0};
    DrawText(MeasuringDc(), text.c_str(), -1, &r, DT_SINGLELINE | DT_CALCRECT);
    return r.right;
}

std::string ItemText(HMENU menu, int position) {
    char text[256] = {};
    GetMenuString(menu, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
    return text;
}

struct PopupItem {
    int position;
    UINT id;
    UINT state;
    std::string label;
    std::string shortcut;
    RECT rect;  // client coordinates
};

struct Popup {
    HWND window = nullptr;
    HWND owner = nullptr;
    HMENU menu = nullptr;
    std::vector<PopupItem> items;
    int hot = -1;  // index into items
};

Popup popup;

bool Selectable(const PopupItem& item) {
    return item.state != kNoState && !(item.state & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) &&
           !(item.state & MF_POPUP);
}

SIZE LayOutPopup(HMENU menu, std::vector<PopupItem>* items) {
    int labelWidth = 0;
    int shortcutWidth = 0;
    const int count = GetMenuItemCount(menu);
    int y = kBorder;
    for (int i = 0; i < count; ++i) {
        PopupItem item;
        item.position = i;
        item.id = GetMenuItemID(menu, i);
        item.state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        const std::string text = ItemText(menu, i);
        const std::size_t tab = text.find('\t');
        item.label = text.substr(0, tab);
        if (tab != std::string::npos) item.shortcut = text.substr(tab + 1);
        const bool separator = item.state != kNoState && (item.state & MF_SEPARATOR);
        const int height = separator ? kSeparatorHeight : kItemHeight;
        item.rect = RECT{kBorder, y, 0, y + height};
        y += height;
        if (!separator) {
            labelWidth = std::max(labelWidth, TextWidth(item.label));
            if (!item.shortcut.empty())
                shortcutWidth = std::max(shortcutWidth, TextWidth(item.shortcut));
        }
        items->push_back(std::move(item));
    }
    const int width = kBorder * 2 + kCheckColumn + labelWidth +
                      (shortcutWidth > 0 ? kShortcutGap + shortcutWidth : 0) + kCheckColumn;
    for (PopupItem& item : *items) item.rect.right = width - kBorder;
    return SIZE{std::max(width, 60), y + kBorder};
}

void ClosePopup() {
    HWND window = popup.window;
    HWND owner = popup.owner;
    popup = Popup{};
    if (window && IsWindow(window)) DestroyWindow(window);
    if (owner && IsWindow(owner)) RefreshMenuBar(owner);
}

int ItemAt(POINT point) {
    for (std::size_t i = 0; i < popup.items.size(); ++i) {
        if (PtInRect(&popup.items[i].rect, point)) return static_cast<int>(i);
    }
    return -1;
}

void Choose(int index) {
    if (index < 0 || index >= static_cast<int>(popup.items.size())) return;
    const PopupItem& item = popup.items[index];
    if (!Selectable(item)) return;
    HWND owner = popup.owner;
    const UINT id = item.id;
    ClosePopup();
    PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
}

void SetHot(HWND hwnd, int index) {
    if (index == popup.hot) return;
    popup.hot = index;
    InvalidateRect(hwnd, nullptr, FALSE);
}

void PaintPopup(HWND hwnd) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, reinterpret_cast<HBRUSH>(COLOR_MENU + 1));
    FrameRect(dc, &client, reinterpret_cast<HBRUSH>(COLOR_BTNSHADOW + 1));
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    for (std::size_t i = 0; i < popup.items.size(); ++i) {
        const PopupItem& item = popup.items[i];
        if (item.state != kNoState && (item.state & MF_SEPARATOR)) {
            const int y = (item.rect.top + item.rect.bottom) / 2;
            HGDIOBJ previous = SelectObject(dc, shadow);
            MoveToEx(dc, item.rect.left + 2, y, nullptr);
            LineTo(dc, item.rect.right - 2, y);
            SelectObject(dc, previous);
            continue;
        }
        const bool hot = static_cast<int>(i) == popup.hot && Selectable(item);
        const bool grayed = item.state != kNoState && (item.state & (MF_GRAYED | MF_DISABLED));
        if (hot) FillRect(dc, &item.rect, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
        SetTextColor(dc, GetSysColor(hot      ? COLOR_HIGHLIGHTTEXT
                                     : grayed ? COLOR_GRAYTEXT
                                              : COLOR_MENUTEXT));
        if (item.state != kNoState && (item.state & MF_CHECKED)) {
            RECT mark{item.rect.left, item.rect.top, item.rect.left + kCheckColumn,
                      item.rect.bottom};
            DrawText(dc, "\xE2\x9C\x93", -1, &mark, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        }
        RECT label{item.rect.left + kCheckColumn, item.rect.top, item.rect.right, item.rect.bottom};
        DrawText(dc, item.label.c_str(), -1, &label, DT_SINGLELINE | DT_VCENTER);
        if (!item.shortcut.empty()) {
            RECT shortcut{label.left, label.top, item.rect.right - kCheckColumn, label.bottom};
            DrawText(dc, item.shortcut.c_str(), -1, &shortcut,
                     DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
        }
    }
    DeleteObject(shadow);
    EndPaint(hwnd, &paint);
}

void MoveHot(HWND hwnd, int step) {
    const int count = static_cast<int>(popup.items.size());
    for (int n = 1; n <= count; ++n) {
        const int index =
            ((popup.hot < 0 ? (step > 0 ? -1 : 0) : popup.hot) + step * n + count * 2) % count;
        if (Selectable(popup.items[index])) {
            SetHot(hwnd, index);
            return;
        }
    }
}

LRESULT PopupProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const bool ours = hwnd == popup.window;
    switch (message) {
        case WM_PAINT:
            if (!ours) break;
            PaintPopup(hwnd);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_MOUSEMOVE:
            if (ours) SetHot(hwnd, ItemAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
            return 0;
        case WM_LBUTTONUP: {
            if (!ours) return 0;
            const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT client{};
            GetClientRect(hwnd, &client);
            if (!PtInRect(&client, point)) {
                ClosePopup();
                return 0;
            }
            Choose(ItemAt(point));
            return 0;
        }
        case WM_KEYDOWN:
            if (!ours) return 0;
            if (wParam == VK_ESCAPE) ClosePopup();
            if (wParam == VK_DOWN) MoveHot(hwnd, 1);
            if (wParam == VK_UP) MoveHot(hwnd, -1);
            if (wParam == VK_RETURN) Choose(popup.hot);
            return 0;
        case WM_ACTIVATE:
            // Another window took the activation: the menu closes, after this
            // message is done with the window.
            if (ours && LOWORD(wParam) == WA_INACTIVE) PostMessage(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_CLOSE:
            if (ours) ClosePopup();
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// A popup or its window going away by other means (destroyed with all the
// thread's windows, say) leaves no stale handle behind.
void OnDestroyed(HWND hwnd) {
    if (hwnd == popup.window) {
        popup = Popup{};
    } else if (hwnd == popup.owner) {
        HWND window = popup.window;
        popup = Popup{};
        if (window && IsWindow(window)) DestroyWindow(window);
    }
}

bool RegisterPopupClass() {
    static const bool registered = [] {
        AddWindowDestroyListener(&OnDestroyed);
        WNDCLASS description{
            CS_GLOBALCLASS, PopupProcedure, 0,       0,
            nullptr,        nullptr,        nullptr, reinterpret_cast<HBRUSH>(COLOR_MENU + 1),
            nullptr,        kPopupClass};
        return RegisterClass(&description) != 0;
    }();
    return registered;
}

}  // namespace

std::vector<MenuBarItem> LayOutMenuBar(HWND topLevel) {
    std::vector<MenuBarItem> items;
    HMENU menu = GetMenu(topLevel);
    POINT corner{0, 0};
    RECT frame{};
    if (!menu || !GetWindowRect(topLevel, &frame) || !ClientToScreen(topLevel, &corner)) {
        return items;
    }
    const int barHeight = corner.y - frame.top;
    if (barHeight <= 0) return items;
    int x = 0;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MenuBarItem item;
        item.position = i;
        item.text = ItemText(menu, i);
        item.state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (item.state != kNoState && (item.state & MF_SEPARATOR)) continue;
        const int width = TextWidth(item.text) + 2 * kBarItemPadding;
        item.rect = RECT{x, 0, x + width, barHeight};
        x += width;
        items.push_back(std::move(item));
    }
    return items;
}

void DrawMenuBarInto(HWND topLevel, Framebuffer& surface) {
    const std::vector<MenuBarItem> items = LayOutMenuBar(topLevel);
    if (items.empty() && !GetMenu(topLevel)) return;
    POINT corner{0, 0};
    RECT frame{};
    GetWindowRect(topLevel, &frame);
    ClientToScreen(topLevel, &corner);
    RECT bar{0, 0, surface.width, corner.y - frame.top};
    if (IsRectEmpty(&bar)) return;
    HDC dc = CreateFramebufferDC(&surface, 0, 0, &bar);
    if (!dc) return;
    FillRect(dc, &bar, reinterpret_cast<HBRUSH>(COLOR_MENU + 1));
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    const bool open = popup.window && popup.owner == topLevel;
    for (const MenuBarItem& item : items) {
        RECT r = item.rect;
        const bool grayed = item.state != kNoState && (item.state & (MF_GRAYED | MF_DISABLED));
        const bool active = open && GetSubMenu(GetMenu(topLevel), item.position) == popup.menu;
        if (active) FillRect(dc, &r, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
        SetTextColor(dc, GetSysColor(active   ? COLOR_HIGHLIGHTTEXT
                                     : grayed ? COLOR_GRAYTEXT
                                              : COLOR_MENUTEXT));
        DrawText(dc, item.text.c_str(), -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
    DeleteDC(dc);
}

HWND OpenMenuBarPopup(HWND topLevel, int surfaceX) {
    ClosePopup();
    HMENU bar = GetMenu(topLevel);
    if (!bar || !RegisterPopupClass()) return nullptr;
    for (const MenuBarItem& item : LayOutMenuBar(topLevel)) {
        if (surfaceX < item.rect.left || surfaceX >= item.rect.right) continue;
        if (item.state != kNoState && (item.state & (MF_GRAYED | MF_DISABLED))) return nullptr;
        HMENU submenu = GetSubMenu(bar, item.position);
        if (!submenu) return nullptr;
        std::vector<PopupItem> items;
        const SIZE size = LayOutPopup(submenu, &items);
        RECT frame{};
        GetWindowRect(topLevel, &frame);
        const int x = frame.left + item.rect.left;
        const int y = frame.top + item.rect.bottom;
        popup.owner = topLevel;
        popup.menu = submenu;
        popup.items = std::move(items);
        popup.window =
            CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupClass, "", WS_POPUP, x, y,
                           size.cx, size.cy, topLevel, nullptr, GetModuleHandle(nullptr), nullptr);
        if (!popup.window) {
            popup = Popup{};
            return nullptr;
        }
        ShowWindow(popup.window, SW_SHOW);
        SetFocus(popup.window);
        RefreshMenuBar(topLevel);  // the bar shows the open item
        return popup.window;
    }
    return nullptr;
}

HWND GetOpenMenuPopup() {
    return popup.window && IsWindow(popup.window) ? popup.window : nullptr;
}

RECT GetMenuPopupItemRect(HWND window, int position) {
    if (!window || window != popup.window) return RECT{0, 0, 0, 0};
    for (const PopupItem& item : popup.items) {
        if (item.position == position) return item.rect;
    }
    return RECT{0, 0, 0, 0};
}

}  // namespace platform
