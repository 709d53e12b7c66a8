/*
 * Runs a window's menu bar: lays it out and draws it, opens one popup at a time below it, and
 * follows mouse and keyboard until an item is chosen or the menu is dismissed. A click comes in
 * through OpenMenuBarPopup, Alt or F10 through OnMenuKey; both can lead to OpenBarPopupAt, after
 * which PopupProcedure handles the popup's input. Two globals carry the state: popup describes the
 * open window, session the owner and the focus to give back. State is cleared before windows are
 * destroyed or focused, because those calls can come back into this code.
 */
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
// What GetMenuState returns for an item that does not exist. It has the bit of each MF_* flag set,
// so it must be tested before flags are read.
constexpr UINT kNoState = static_cast<UINT>(-1);

// Measuring needs a font, not pixels.
HDC MeasuringDc() {
    // Declared before the context so that it is constructed first; the context keeps a pointer to
    // it and both live until the program ends.
    static Framebuffer nowhere(1, 1);
    static HDC dc = [] {
        RECT nothing{0, 0, 0, 0};
        HDC d = CreateFramebufferDC(&nowhere, 0, 0, &nothing);
        // The same font as in PaintPopup and DrawMenuBarInto; with another one the measured widths
        // would not fit the drawn text.
        SelectObject(d, GetStockObject(DEFAULT_GUI_FONT));
        return d;
    }();
    return dc;
}

// The rectangle starts at 0, so the right edge that DT_CALCRECT sets is the width itself. Without
// DT_NOPREFIX a mnemonic's '&' takes no room: "&File" is as wide as "File".
int TextWidth(const std::string& text) {
    RECT r{0, 0, 0, 0};
    DrawText(MeasuringDc(), text.c_str(), -1, &r, DT_SINGLELINE | DT_CALCRECT);
    return r.right;
}

std::string ItemText(HMENU menu, int position) {
    // Zeroed, so that the text is empty if GetMenuString writes nothing. The buffer holds at most
    // 255 bytes of text and the terminating zero.
    char text[256] = {};
    GetMenuString(menu, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
    return text;
}

// One line of the popup as it was when the popup opened. Text and state are copies, so a change to
// the menu shows only when the popup is opened again.
struct PopupItem {
    int position;
    UINT id;
    UINT state;
    std::string label;
    std::string shortcut;
    RECT rect;  // client coordinates
};

// The fields are filled together in OpenBarPopupAt and reset together by assigning Popup{}. A null
// window means that no popup is open, or that its window is still being created.
struct Popup {
    HWND window = nullptr;
    HWND owner = nullptr;
    HMENU menu = nullptr;
    std::vector<PopupItem> items;
    int hot = -1;  // index into items
};

Popup popup;

// A menu in use, from the first popup or the keyboard's selection of the bar
// to the end: the focus to give back, and the bar item that the keyboard has
// selected while no popup is open.
struct Session {
    HWND owner = nullptr;
    HWND restoreFocus = nullptr;
    bool keyboard = false;  // entered with the keyboard
    int barHot = -1;        // bar position selected with no popup open, or -1
};

// A null owner means that no menu is in use.
Session session;

// The MF_* flags of an item's state. A popup's state carries its item count in
// the high byte, which must not be read as flags (nine items look like
// MF_SEPARATOR).
UINT Flags(UINT state) {
    // Must come first: kNoState has the MF_POPUP bit set too and would otherwise come out as 0xFF,
    // that is grayed, disabled and checked at once.
    if (state == kNoState) return 0;
    return (state & MF_POPUP) ? (state & 0xFF) : state;
}

// Whether the item can be highlighted and chosen. kNoState needs its own test because Flags turns
// it into 0, which looks like a plain enabled item. Items with a submenu are left out: a popup
// opens no further popup.
bool Selectable(const PopupItem& item) {
    return item.state != kNoState &&
           !(Flags(item.state) & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP));
}

// Stacks the items from the top border down and returns the window size. With an item, a separator
// and an item the rows are 2 to 22, 22 to 30 and 30 to 50, and the height is 52.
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
        // Without a tab, find gives npos and substr takes the whole text as the label.
        item.label = text.substr(0, tab);
        if (tab != std::string::npos) item.shortcut = text.substr(tab + 1);
        const bool separator = (Flags(item.state) & MF_SEPARATOR) != 0;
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
    // A label of 50 and a shortcut of 40 give 4 + 20 + 50 + 24 + 40 + 20 = 158; without shortcuts
    // the gap goes too and the width is 94. The last column keeps the right margin as wide as the
    // check column.
    const int width = kBorder * 2 + kCheckColumn + labelWidth +
                      (shortcutWidth > 0 ? kShortcutGap + shortcutWidth : 0) + kCheckColumn;
    // The right edges have to wait for this second pass, since the widest label and shortcut are
    // known only after the whole menu is measured.
    for (PopupItem& item : *items) item.rect.right = width - kBorder;
    return SIZE{std::max(width, 60), y + kBorder};
}

void ClosePopup() {
    HWND window = popup.window;
    HWND owner = popup.owner;
    // Cleared before DestroyWindow: messages and OnDestroyed calls that come during the
    // destruction then find no popup and do not close it a second time. The later RefreshMenuBar
    // also needs it, to draw the bar without an open item.
    popup = Popup{};
    if (window && IsWindow(window)) DestroyWindow(window);
    if (owner && IsWindow(owner)) RefreshMenuBar(owner);
}

// Ends the menu: closes the popup, unselects the bar and gives the focus back.
void EndMenu() {
    // The session is taken out before anything else happens, so the focus change at the end finds
    // no selected bar and BarKillFocus does not start another EndMenu. With no menu in use the
    // handles are null and the call changes nothing.
    const Session ended = session;
    session = Session{};
    ClosePopup();
    if (ended.owner && IsWindow(ended.owner)) RefreshMenuBar(ended.owner);
    if (ended.restoreFocus && IsWindow(ended.restoreFocus)) SetFocus(ended.restoreFocus);
}

void BeginSession(HWND owner, bool keyboard) {
    // The same menu goes on, for instance from a bar selection to a popup or from one popup to the
    // next. The focus may already have been moved to the top-level window by then, so the first
    // restoreFocus is kept. Once the keyboard was used, the session stays a keyboard one.
    if (session.owner == owner) {
        session.keyboard = session.keyboard || keyboard;
        return;
    }
    // Ending the other window's menu gives its focus back first, so GetFocus below does not pick
    // up a window of that menu.
    if (session.owner) EndMenu();
    session.owner = owner;
    session.restoreFocus = GetFocus();
    session.keyboard = keyboard;
}

// The character after the first single '&' of a text, in lower case; 0 when
// there is none or it is not ASCII.
unsigned MnemonicOf(const std::string& text) {
    // Stops one short of the end, so a trailing '&' counts for nothing and text[i + 1] exists. "A
    // && &B" skips the pair and gives 'b'.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i + 1]);
        if (c >= 0x80) return 0;
        return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    }
    return 0;
}

unsigned Lower(unsigned c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Index of the item under a client point, -1 on the border. Rectangles exclude their bottom, so a
// point on the edge between two rows belongs to the lower one only. Separators and grayed items
// are found as well; callers filter them.
int ItemAt(POINT point) {
    for (std::size_t i = 0; i < popup.items.size(); ++i) {
        if (PtInRect(&popup.items[i].rect, point)) return static_cast<int>(i);
    }
    return -1;
}

void Choose(int index) {
    // Takes in -1 from ItemAt or from a popup without a hot item: the menu then stays open.
    if (index < 0 || index >= static_cast<int>(popup.items.size())) return;
    const PopupItem& item = popup.items[index];
    if (!Selectable(item)) return;
    HWND owner = popup.owner;
    // Copied out before EndMenu, which empties popup.items and leaves the item reference dangling.
    const UINT id = item.id;
    EndMenu();
    // Posted, not sent, so the owner handles the command after the popup is gone and the focus is
    // back. The high word 0 marks a command from a menu.
    PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
}

void SetHot(HWND hwnd, int index) {
    // Mouse moves within one item end here and cause no repaint.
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
    // Covers the whole client area, which is why WM_ERASEBKGND can report the background as done.
    FillRect(dc, &client, reinterpret_cast<HBRUSH>(COLOR_MENU + 1));
    FrameRect(dc, &client, reinterpret_cast<HBRUSH>(COLOR_BTNSHADOW + 1));
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    for (std::size_t i = 0; i < popup.items.size(); ++i) {
        const PopupItem& item = popup.items[i];
        if (Flags(item.state) & MF_SEPARATOR) {
            const int y = (item.rect.top + item.rect.bottom) / 2;
            HGDIOBJ previous = SelectObject(dc, shadow);
            MoveToEx(dc, item.rect.left + 2, y, nullptr);
            LineTo(dc, item.rect.right - 2, y);
            // The shadow pen is taken out of the context again, so that it is not selected when it
            // is deleted below.
            SelectObject(dc, previous);
            continue;
        }
        // The mouse can make a grayed item hot; it is then drawn without the highlight.
        const bool hot = static_cast<int>(i) == popup.hot && Selectable(item);
        const bool grayed = (Flags(item.state) & (MF_GRAYED | MF_DISABLED)) != 0;
        if (hot) FillRect(dc, &item.rect, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
        SetTextColor(dc, GetSysColor(hot      ? COLOR_HIGHLIGHTTEXT
                                     : grayed ? COLOR_GRAYTEXT
                                              : COLOR_MENUTEXT));
        if (Flags(item.state) & MF_CHECKED) {
            RECT mark{item.rect.left, item.rect.top, item.rect.left + kCheckColumn,
                      item.rect.bottom};
            DrawText(dc, "\xE2\x9C\x93", -1, &mark, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        }
        RECT label{item.rect.left + kCheckColumn, item.rect.top, item.rect.right, item.rect.bottom};
        DrawText(dc, item.label.c_str(), -1, &label, DT_SINGLELINE | DT_VCENTER);
        if (!item.shortcut.empty()) {
            RECT shortcut{label.left, label.top, item.rect.right - kCheckColumn, label.bottom};
            // DT_NOPREFIX shows an '&' in a shortcut as it is, while in the label above it
            // underlines the mnemonic.
            DrawText(dc, item.shortcut.c_str(), -1, &shortcut,
                     DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
        }
    }
    DeleteObject(shadow);
    EndPaint(hwnd, &paint);
}

// Moves the selection to the next selectable item in the direction of step (1 or -1), going round
// the ends. With nothing selectable the hot item stays as it is.
void MoveHot(HWND hwnd, int step) {
    const int count = static_cast<int>(popup.items.size());
    for (int n = 1; n <= count; ++n) {
        // With no hot item, the start is chosen so that down reaches index 0 first and up the last
        // one. Adding count * 2 keeps the left side of % from going negative: in five items, up
        // from 0 gives (0 - 1 + 10) % 5 = 4, and down from 4 gives (4 + 1 + 10) % 5 = 0.
        const int index =
            ((popup.hot < 0 ? (step > 0 ? -1 : 0) : popup.hot) + step * n + count * 2) % count;
        if (Selectable(popup.items[index])) {
            SetHot(hwnd, index);
            return;
        }
    }
}

// Defined further down, in the second unnamed namespace of this source; the popup's keys need them
// here.
int BarPositionOf(HWND topLevel, HMENU submenu);
int NeighbourOnBar(HWND topLevel, int position, int step);
HWND OpenBarPopupAt(HWND topLevel, int position, bool keyboard);
void SelectBar(HWND topLevel, int position);

LRESULT PopupProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // False while CreateWindowEx is still running, as popup.window is set from its result, and
    // again once ClosePopup has cleared the state. Such messages must not touch popup's data.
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
            // A release outside the popup dismisses the menu; one inside it, on the border or a
            // grayed item, leaves it open.
            if (!PtInRect(&client, point)) {
                EndMenu();
                return 0;
            }
            Choose(ItemAt(point));
            return 0;
        }
        case WM_KEYDOWN:
            if (!ours) return 0;
            if (wParam == VK_ESCAPE) {
                // From the keyboard, Escape steps back to the bar; else it ends.
                if (session.keyboard) {
                    // Position and owner are read before ClosePopup clears them. A submenu no
                    // longer on the bar gives -1, and SelectBar then ends the menu.
                    const int position = BarPositionOf(popup.owner, popup.menu);
                    HWND owner = popup.owner;
                    ClosePopup();
                    SelectBar(owner, position);
                } else {
                    EndMenu();
                }
            }
            if (wParam == VK_DOWN) MoveHot(hwnd, 1);
            if (wParam == VK_UP) MoveHot(hwnd, -1);
            if (wParam == VK_LEFT || wParam == VK_RIGHT) {
                HWND owner = popup.owner;
                const int next = NeighbourOnBar(owner, BarPositionOf(owner, popup.menu),
                                                wParam == VK_RIGHT ? 1 : -1);
                // Passing true turns a menu opened with the mouse into a keyboard one, so that
                // Escape now steps back to the bar.
                if (next >= 0) OpenBarPopupAt(owner, next, true);
            }
            if (wParam == VK_RETURN) Choose(popup.hot);
            return 0;
        case WM_CHAR: {
            if (!ours) return 0;
            // The item of that mnemonic: chosen when it is the only one, else
            // the selection moves to the next of them.
            std::vector<int> matches;
            for (std::size_t i = 0; i < popup.items.size(); ++i) {
                if (Selectable(popup.items[i]) &&
                    MnemonicOf(popup.items[i].label) == Lower(static_cast<unsigned>(wParam))) {
                    matches.push_back(static_cast<int>(i));
                }
            }
            if (matches.size() == 1) {
                Choose(matches.front());
            } else if (!matches.empty()) {
                // The indices were collected in ascending order, as upper_bound requires. With
                // matches 1 and 4, hot 1 moves to 4 and hot 4 goes round to 1; with no hot item
                // (-1) the first match is taken.
                auto next = std::upper_bound(matches.begin(), matches.end(), popup.hot);
                SetHot(hwnd, next == matches.end() ? matches.front() : *next);
            }
            return 0;
        }
        case WM_ACTIVATE:
            // Another window took the activation: the menu closes, after this
            // message is done with the window.
            if (ours && LOWORD(wParam) == WA_INACTIVE) PostMessage(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_CLOSE:
            // Handled here and not by DefWindowProc, so that the session ends and the focus goes
            // back along with the window. By the time the posted message arrives the popup may
            // already be closed, hence the test.
            if (ours) EndMenu();
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// A popup or its window going away by other means (destroyed with all the
// thread's windows, say) leaves no stale handle behind.
void OnDestroyed(HWND hwnd) {
    // The owner is going away, so its session is dropped without a repaint of its bar or a focus
    // change.
    if (hwnd == session.owner) session = Session{};
    if (hwnd == session.restoreFocus) session.restoreFocus = nullptr;
    if (hwnd == popup.window) {
        popup = Popup{};
    } else if (hwnd == popup.owner) {
        HWND window = popup.window;
        // Cleared first, as in ClosePopup: destroying the popup calls this listener again, which
        // then finds nothing to do.
        popup = Popup{};
        if (window && IsWindow(window)) DestroyWindow(window);
    }
}

bool RegisterPopupClass() {
    // Runs once, so the destroy listener is added a single time; a failed registration is
    // remembered and not tried again.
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

// The bar lies between the top of the window and the top of its client area, and item rectangles
// count from the window's corner. Without a menu or without room for a bar the result is empty.
std::vector<MenuBarItem> LayOutMenuBar(HWND topLevel) {
    std::vector<MenuBarItem> items;
    HMENU menu = GetMenu(topLevel);
    POINT corner{0, 0};
    RECT frame{};
    if (!menu || !GetWindowRect(topLevel, &frame) || !ClientToScreen(topLevel, &corner)) {
        return items;
    }
    // With the window's top at 100 and the client area starting at 120 on the screen, the bar is
    // 20 high.
    const int barHeight = corner.y - frame.top;
    if (barHeight <= 0) return items;
    int x = 0;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MenuBarItem item;
        item.position = i;
        item.text = ItemText(menu, i);
        item.state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        // Separators take no room on the bar. An index into the result can therefore differ from
        // the menu position, which is why each item carries its position.
        if (Flags(item.state) & MF_SEPARATOR) continue;
        const int width = TextWidth(item.text) + 2 * kBarItemPadding;
        item.rect = RECT{x, 0, x + width, barHeight};
        x += width;
        items.push_back(std::move(item));
    }
    return items;
}

void DrawMenuBarInto(HWND topLevel, Framebuffer& surface) {
    const std::vector<MenuBarItem> items = LayOutMenuBar(topLevel);
    // A menu without visible items still gets its empty bar painted; only a window without a menu
    // is skipped.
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
        const bool grayed = (Flags(item.state) & (MF_GRAYED | MF_DISABLED)) != 0;
        // An open popup marks the item whose submenu it shows; only without one does the
        // keyboard's selection count. So a single item is highlighted at a time, even though the
        // state comes from two places.
        const bool active = (open && GetSubMenu(GetMenu(topLevel), item.position) == popup.menu) ||
                            (!open && session.owner == topLevel && session.barHot == item.position);
        if (active) FillRect(dc, &r, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
        SetTextColor(dc, GetSysColor(active   ? COLOR_HIGHLIGHTTEXT
                                     : grayed ? COLOR_GRAYTEXT
                                              : COLOR_MENUTEXT));
        DrawText(dc, item.text.c_str(), -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
    DeleteDC(dc);
}

// Opens the popup of the item under a click, as a mouse session. A click beside the items ends the
// menu in use, if there is one.
HWND OpenMenuBarPopup(HWND topLevel, int surfaceX) {
    for (const MenuBarItem& item : LayOutMenuBar(topLevel)) {
        if (surfaceX >= item.rect.left && surfaceX < item.rect.right) {
            return OpenBarPopupAt(topLevel, item.position, false);
        }
    }
    EndMenu();
    return nullptr;
}

// Null also when the handle is kept but its window no longer exists.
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

namespace platform {

namespace {

// Position of the bar item that owns this submenu, -1 when the bar has none such.
int BarPositionOf(HWND topLevel, HMENU submenu) {
    HMENU bar = GetMenu(topLevel);
    const int count = GetMenuItemCount(bar);
    for (int i = 0; i < count; ++i) {
        if (GetSubMenu(bar, i) == submenu) return i;
    }
    return -1;
}

// Unlike Selectable this lets MF_POPUP through, since bar items are expected to have a submenu.
bool Enabled(const MenuBarItem& item) {
    return !(Flags(item.state) & (MF_GRAYED | MF_DISABLED));
}

// The next enabled bar item after the position in the step's direction, round
// the end; -1 when there is none.
int NeighbourOnBar(HWND topLevel, int position, int step) {
    const std::vector<MenuBarItem> items = LayOutMenuBar(topLevel);
    const int count = static_cast<int>(items.size());
    int index = -1;
    // Turns the menu position into an index into items, where separators are missing. Position -1
    // matches nothing, so a step of 1 starts at the first item.
    for (int i = 0; i < count; ++i) {
        if (items[i].position == position) index = i;
    }
    for (int n = 1; n <= count; ++n) {
        // The same wrap-round as in MoveHot. The last round comes back to the starting item, so a
        // lone enabled item is its own neighbour.
        const int candidate =
            ((index < 0 ? (step > 0 ? -1 : 0) : index) + step * n + count * 2) % count;
        if (Enabled(items[candidate])) return items[candidate].position;
    }
    return -1;
}

// Replaces any open popup by that of the given bar position. Returns null when the item is
// missing, disabled or has no submenu, or when the window cannot be created.
HWND OpenBarPopupAt(HWND topLevel, int position, bool keyboard) {
    ClosePopup();
    HMENU bar = GetMenu(topLevel);
    if (!bar || !RegisterPopupClass()) return nullptr;
    for (const MenuBarItem& item : LayOutMenuBar(topLevel)) {
        if (item.position != position) continue;
        HMENU submenu = GetSubMenu(bar, item.position);
        if (!Enabled(item) || !submenu) break;
        // Before the popup takes the focus: a new session records the focused window here as the
        // one to go back to.
        BeginSession(topLevel, keyboard);
        // From here on SelectingBar is false, so the focus leaving the top-level window for the
        // popup does not make BarKillFocus end the menu.
        session.barHot = -1;
        std::vector<PopupItem> items;
        const SIZE size = LayOutPopup(submenu, &items);
        RECT frame{};
        GetWindowRect(topLevel, &frame);
        // Item rectangles count from the window's corner, so adding the frame gives screen
        // coordinates; the popup hangs from the item's lower left corner.
        const int x = frame.left + item.rect.left;
        const int y = frame.top + item.rect.bottom;
        popup.owner = topLevel;
        popup.menu = submenu;
        popup.items = std::move(items);
        popup.window =
            CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupClass, "", WS_POPUP, x, y,
                           size.cx, size.cy, topLevel, nullptr, GetModuleHandle(nullptr), nullptr);
        if (!popup.window) {
            // Reset before EndMenu, so that no owner or items remain without a window.
            popup = Popup{};
            EndMenu();
            return nullptr;
        }
        // Opened from the keyboard, the first item is selected at once.
        if (keyboard) MoveHot(popup.window, 1);
        ShowWindow(popup.window, SW_SHOW);
        SetFocus(popup.window);
        RefreshMenuBar(topLevel);  // the bar shows the open item
        return popup.window;
    }
    // Nothing was opened. If the arrow keys came from another popup, closed above, no bar item is
    // selected and the menu ends. If a bar item was selected (barHot is 0 or more), that selection
    // stays.
    if (!popup.window && session.owner == topLevel && session.barHot < 0) EndMenu();
    return nullptr;
}

// The keyboard selects a bar item with no popup open: keys go to the window
// itself until the menu ends.
void SelectBar(HWND topLevel, int position) {
    // Callers pass on -1 from NeighbourOnBar or BarPositionOf: with nothing to select, the menu
    // ends.
    if (position < 0) {
        EndMenu();
        return;
    }
    BeginSession(topLevel, true);
    session.barHot = position;
    // The Bar handlers act only on messages of the session's owner, so a focused child has to hand
    // over the keys. BeginSession has already noted that child for the way back.
    if (GetFocus() != topLevel) SetFocus(topLevel);
    RefreshMenuBar(topLevel);
}

// The bar item of the mnemonic, after the one in use when several share it.
int BarItemOfMnemonic(HWND topLevel, unsigned character) {
    const int current = popup.window ? BarPositionOf(topLevel, popup.menu) : session.barHot;
    std::vector<int> matches;
    for (const MenuBarItem& item : LayOutMenuBar(topLevel)) {
        if (Enabled(item) && MnemonicOf(item.text) == Lower(character)) {
            matches.push_back(item.position);
        }
    }
    if (matches.empty()) return -1;
    // Positions ascend as the bar is laid out. If positions 0 and 3 share a letter, 0 in use leads
    // to 3, and 3 in use back to 0; with nothing in use (-1) the first is taken.
    auto next = std::upper_bound(matches.begin(), matches.end(), current);
    return next == matches.end() ? matches.front() : *next;
}

// Alt or F10 alone (character 0) selects the first bar item, or ends a menu
// in use; Alt with a letter opens the popup of that mnemonic.
void OnMenuKey(HWND hwnd, unsigned character) {
    // The popup is a window of its own, so its owner is looked up in popup; for other windows,
    // child controls included, the root window holds the bar.
    HWND topLevel = hwnd == popup.window ? popup.owner : GetAncestor(hwnd, GA_ROOT);
    if (!topLevel || !GetMenu(topLevel)) return;
    if (character == 0) {
        if (session.owner) {
            EndMenu();
        } else {
            SelectBar(topLevel, NeighbourOnBar(topLevel, -1, 1));
        }
        return;
    }
    const int position = BarItemOfMnemonic(topLevel, character);
    if (position >= 0) OpenBarPopupAt(topLevel, position, true);
}

// True only for the window whose bar is selected by keyboard with no popup open. The three
// handlers below test it first, so other windows' messages pass without effect.
bool SelectingBar(HWND hwnd) {
    return session.owner == hwnd && session.barHot >= 0 && !popup.window;
}

LRESULT BarKeyDown(HWND hwnd, UINT, WPARAM wParam, LPARAM) {
    if (!SelectingBar(hwnd)) return 0;
    switch (wParam) {
        case VK_LEFT:
        case VK_RIGHT:
            SelectBar(hwnd, NeighbourOnBar(hwnd, session.barHot, wParam == VK_RIGHT ? 1 : -1));
            break;
        case VK_DOWN:
        case VK_UP:
        case VK_RETURN:
            OpenBarPopupAt(hwnd, session.barHot, true);
            break;
        case VK_ESCAPE:
            EndMenu();
            break;
        default:
            break;
    }
    return 0;
}

LRESULT BarCharacter(HWND hwnd, UINT, WPARAM wParam, LPARAM) {
    if (!SelectingBar(hwnd)) return 0;
    const int position = BarItemOfMnemonic(hwnd, static_cast<unsigned>(wParam));
    // A letter that matches no enabled item leaves the selection as it is.
    if (position >= 0) OpenBarPopupAt(hwnd, position, true);
    return 0;
}

// The focus leaving the window whose bar is selected ends the menu.
LRESULT BarKillFocus(HWND hwnd, UINT, WPARAM wParam, LPARAM) {
    if (SelectingBar(hwnd) && reinterpret_cast<HWND>(wParam) != hwnd) {
        // The focus is already on its way to another window; giving it back would take it away
        // from there.
        session.restoreFocus = nullptr;
        EndMenu();
    }
    return 0;
}

}  // namespace

void InstallMenuTracking() {
    // The static makes the hooks and handlers go in once, however often this is called. Until then
    // keys do not reach the bar, though OpenBarPopupAt registers the popup class by itself.
    static const bool installed = [] {
        SetMenuHooks(&RefreshMenuBar, &OnMenuKey);
        SetDefaultMessageHandler(WM_KEYDOWN, &BarKeyDown);
        SetDefaultMessageHandler(WM_CHAR, &BarCharacter);
        SetDefaultMessageHandler(WM_KILLFOCUS, &BarKillFocus);
        return RegisterPopupClass();
    }();
    (void)installed;
}

}  // namespace platform
