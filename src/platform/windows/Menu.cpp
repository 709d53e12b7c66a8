/*
 * Keeps menus and accelerator tables behind handles and carries out the calls that build, query
 * and change them. Both kinds live in one MenuTables object whose maps are searched and changed
 * under the state lock. A menu holds its items by value but names its submenus by handle, so
 * walking into a popup is a fresh lookup. Build turns resource data into menus through the same
 * AppendMenu that programs call, and TranslateAccelerator turns key messages into WM_COMMAND.
 * Drawing the bar and opening menus by keyboard are handed to the hooks from SetMenuHooks.
 */
#include "platform/windows/Menu.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/kernel/Kernel.h"
#include "platform/windows/Input.h"
#include "platform/windows/MessageQueue.h"
#include "platform/windows/Painting.h"
#include "platform/windows/Resources.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowInternal.h"

namespace platform {

namespace {

// A popup entry sets popup and leaves id at 0; other entries set id and leave popup null.
struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::string text;
    HMENU popup = nullptr;
};

struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
};

// Each Menu is allocated on its own, so a pointer from FindMenu stays valid while other menus are
// added and ends with DestroyMenu.
struct MenuTables {
    std::unordered_map<HMENU, std::unique_ptr<Menu>> menus;
    std::unordered_map<HACCEL, std::vector<ACCEL>> accelerators;
    // Shared by both kinds of handle and only ever raised, so a menu and an accelerator table
    // never get the same value: the first two handles are 0x20010 and 0x20020, whatever they name.
    std::uintptr_t next = 0x20010;
};

MenuTables& Tables() {
    static MenuTables tables;
    return tables;
}

// Does not lock; the caller must hold the state lock, since the counter is read and raised in two
// steps.
template <typename Handle>
Handle NextHandle() {
    auto& tables = Tables();
    Handle handle = reinterpret_cast<Handle>(tables.next);
    tables.next += 0x10;
    return handle;
}

// The lock covers the lookup only; callers use the returned menu after it is released.
Menu* FindMenu(HMENU menu) {
    std::lock_guard guard(detail::GetState().lock);
    auto& menus = Tables().menus;
    auto it = menus.find(menu);
    if (it == menus.end()) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    return it->second.get();
}

HMENU NewMenu(bool popup) {
    std::lock_guard guard(detail::GetState().lock);
    HMENU handle = NextHandle<HMENU>();
    auto menu = std::make_unique<Menu>();
    menu->popup = popup;
    Tables().menus.emplace(handle, std::move(menu));
    return handle;
}

// The item by command (searched depth first through popups) or by position.
MenuItem* FindItem(HMENU menu, UINT item, UINT flags) {
    Menu* found = FindMenu(menu);
    if (found == nullptr) return nullptr;
    // A position counts in this menu alone and is never carried into submenus, unlike a command
    // id.
    if (flags & MF_BYPOSITION) {
        return item < found->items.size() ? &found->items[item] : nullptr;
    }
    for (MenuItem& entry : found->items) {
        // Popup entries keep id 0 and separators are usually added with 0, so without these tests
        // a search for command 0 would stop at one of them.
        if ((entry.flags & MF_POPUP) == 0 && (entry.flags & MF_SEPARATOR) == 0 &&
            entry.id == item) {
            return &entry;
        }
        if (entry.flags & MF_POPUP) {
            // A submenu is searched at its place in the order, so among duplicate ids the first
            // one met depth first wins. A submenu that no longer exists yields null and the search
            // goes on.
            if (MenuItem* inner = FindItem(entry.popup, item, flags)) return inner;
        }
    }
    return nullptr;
}

HMENU Build(const std::vector<MenuResourceItem>& items, bool popup) {
    HMENU menu = popup ? CreatePopupMenu() : CreateMenu();
    for (const MenuResourceItem& item : items) {
        if (item.flags & MF_SEPARATOR) {
            AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        } else if (item.flags & MF_POPUP) {
            // The submenu has to exist before it is appended, because AppendMenu refuses a handle
            // that is not in the table.
            HMENU sub = Build(item.items, true);
            AppendMenu(menu, MF_POPUP | (item.flags & ~MF_POPUP), reinterpret_cast<UINT_PTR>(sub),
                       item.text);
        } else {
            AppendMenu(menu, MF_STRING | item.flags, item.id, item.text);
        }
    }
    return menu;
}

// GetKeyState reports a held key in the sign bit. It prefers the keys adopted with the thread's
// last input message, so a modifier released since then still counts.
bool Pressed(int key) {
    return GetKeyState(key) < 0;
}

}  // namespace

namespace detail {

bool IsMenu(HMENU menu) {
    std::lock_guard guard(GetState().lock);
    return Tables().menus.count(menu) != 0;
}

HMENU LoadClassMenu(HINSTANCE instance, LPCSTR name) {
    return LoadMenu(instance, name);
}

// Menus loaded from resources are built here (Resources.cpp finds the data).
HMENU BuildMenu(const std::vector<MenuResourceItem>& menuBar) {
    return Build(menuBar, false);
}

}  // namespace detail

HMENU CreateMenu() {
    return NewMenu(false);
}
HMENU CreatePopupMenu() {
    return NewMenu(true);
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text) {
    Menu* found = FindMenu(menu);
    if (found == nullptr) return FALSE;
    MenuItem entry;
    // These two flags belong to the call, not to the item, and are not stored.
    entry.flags = flags & ~(MF_APPEND | MF_BYPOSITION);
    if (flags & MF_POPUP) {
        if (!detail::IsMenu(reinterpret_cast<HMENU>(item))) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
        entry.popup = reinterpret_cast<HMENU>(item);
    } else {
        entry.id = item;
    }
    // Text given for a separator is dropped, and null text leaves an empty string.
    if ((flags & MF_SEPARATOR) == 0 && text != nullptr) entry.text = text;
    found->items.push_back(std::move(entry));
    return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
    std::unique_ptr<Menu> owned;
    {
        std::lock_guard guard(detail::GetState().lock);
        auto& menus = Tables().menus;
        auto it = menus.find(menu);
        if (it == menus.end()) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
        // Taking the menu out of the table first lets the submenus be destroyed after the lock is
        // released, each call locking for itself. It also ends the recursion if a submenu leads
        // back to this menu, since the handle is no longer found.
        owned = std::move(it->second);
        menus.erase(it);
    }
    for (const MenuItem& item : owned->items) {
        if (item.popup != nullptr) DestroyMenu(item.popup);
    }
    return TRUE;
}

HMENU GetMenu(HWND hwnd) {
    detail::Window* window = detail::FindWindow(hwnd);
    // Only a top-level window carries a menu bar, so a child gives null.
    if (window == nullptr || window->parent != nullptr) return nullptr;
    return window->menu;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    detail::Window* window = detail::FindWindow(hwnd);
    if (window == nullptr) return FALSE;
    if (window->parent != nullptr || (menu != nullptr && !detail::IsMenu(menu))) {
        SetLastError(window->parent != nullptr ? ERROR_INVALID_WINDOW_HANDLE
                                               : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // Remembered before the change: replacing one menu by another keeps the bar, and WM_SIZE is
    // sent only when the bar appears or disappears.
    bool hadBar = window->menu != nullptr;
    window->menu = menu;
    if (hadBar != (menu != nullptr)) {
        // The client area moved under the bar: tell the window its new size.
        SIZE client = detail::ClientSize(*window);
        SendMessage(hwnd, WM_SIZE, SIZE_RESTORED,
                    MAKELPARAM(static_cast<WORD>(client.cx), static_cast<WORD>(client.cy)));
    }
    // The WM_SIZE handler may have destroyed the window.
    if (IsWindow(hwnd)) InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

namespace {
// Both hooks stay null until SetMenuHooks is called, so their callers test them first.
MenuBarRefresher menuBarRefresher = nullptr;
MenuKeyboardHandler menuKeyboardHandler = nullptr;
}  // namespace

void SetMenuHooks(MenuBarRefresher refresher, MenuKeyboardHandler keyboard) {
    menuBarRefresher = refresher;
    menuKeyboardHandler = keyboard;
}

void OpenMenuByKeyboard(HWND hwnd, unsigned character) {
    if (menuKeyboardHandler && IsWindow(hwnd)) menuKeyboardHandler(hwnd, character);
}

BOOL DrawMenuBar(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    // The hook gets the top-level window even when a child was passed. Without a hook the call
    // still succeeds.
    if (menuBarRefresher) menuBarRefresher(GetAncestor(hwnd, GA_ROOT));
    return TRUE;
}

int GetMenuItemCount(HMENU menu) {
    Menu* found = FindMenu(menu);
    return found == nullptr ? -1 : static_cast<int>(found->items.size());
}

UINT GetMenuItemID(HMENU menu, int position) {
    Menu* found = FindMenu(menu);
    if (found == nullptr || position < 0 ||
        static_cast<std::size_t>(position) >= found->items.size()) {
        return static_cast<UINT>(-1);
    }
    const MenuItem& item = found->items[static_cast<std::size_t>(position)];
    if (item.flags & MF_POPUP) return static_cast<UINT>(-1);
    return static_cast<UINT>(item.id);
}

// Null means either a bad position or an item that opens no submenu.
HMENU GetSubMenu(HMENU menu, int position) {
    Menu* found = FindMenu(menu);
    if (found == nullptr || position < 0 ||
        static_cast<std::size_t>(position) >= found->items.size()) {
        return nullptr;
    }
    return found->items[static_cast<std::size_t>(position)].popup;
}

int GetMenuString(HMENU menu, UINT item, char* buffer, int bufferSize, UINT flags) {
    MenuItem* found = FindItem(menu, item, flags);
    if (found == nullptr) return 0;
    // Without a buffer the full length is returned, not counting the terminator, so a caller needs
    // one byte more.
    if (buffer == nullptr || bufferSize <= 0) return static_cast<int>(found->text.size());
    // One byte is kept for the terminator: "Open" with a bufferSize of 3 stores "Op" and returns
    // 2.
    int length = std::min(static_cast<int>(found->text.size()), bufferSize - 1);
    std::memcpy(buffer, found->text.data(), static_cast<std::size_t>(length));
    buffer[length] = '\0';
    return length;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    MenuItem* found = FindItem(menu, item, flags);
    if (found == nullptr) return static_cast<UINT>(-1);
    UINT state = found->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP |
                                 MF_DEFAULT | MF_HILITE | MF_MENUBREAK | MF_MENUBARBREAK);
    if (found->flags & MF_POPUP) {
        // The item count goes into the second byte: a popup with 5 items adds 0x500. The mask
        // keeps larger counts from spilling into higher bits.
        state |= static_cast<UINT>(GetMenuItemCount(found->popup) & 0xFF) << 8;
    }
    return state;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    // The same argument says how to find the item and which state to set; FindItem looks at
    // MF_BYPOSITION, the line below at MF_CHECKED.
    MenuItem* found = FindItem(menu, item, check);
    if (found == nullptr) return static_cast<DWORD>(-1);
    DWORD previous = found->flags & MF_CHECKED;
    found->flags = (found->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return previous;
}

// The result is the old state, not a success flag: 0 means the item was enabled, -1 that it was
// not found.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    MenuItem* found = FindItem(menu, item, enable);
    if (found == nullptr) return -1;
    BOOL previous = static_cast<BOOL>(found->flags & (MF_GRAYED | MF_DISABLED));
    found->flags =
        (found->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
    if (entries == nullptr || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard guard(detail::GetState().lock);
    HACCEL handle = NextHandle<HACCEL>();
    // The entries are copied, so the caller's array need not outlive the call.
    Tables().accelerators.emplace(handle, std::vector<ACCEL>(entries, entries + count));
    return handle;
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    std::lock_guard guard(detail::GetState().lock);
    if (Tables().accelerators.erase(table) == 0) {
        SetLastError(ERROR_INVALID_ACCEL_HANDLE);
        return FALSE;
    }
    return TRUE;
}

int CopyAcceleratorTable(HACCEL table, ACCEL* entries, int count) {
    std::lock_guard guard(detail::GetState().lock);
    auto& tables = Tables().accelerators;
    auto it = tables.find(table);
    if (it == tables.end()) {
        SetLastError(ERROR_INVALID_ACCEL_HANDLE);
        return 0;
    }
    int size = static_cast<int>(it->second.size());
    if (entries == nullptr) return size;
    // A negative count is treated as 0; for a table of 5 entries, a count of 3 copies 3 and a
    // count of 9 copies 5.
    int copied = std::min(size, std::max(count, 0));
    std::copy_n(it->second.begin(), copied, entries);
    return copied;
}

int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg) {
    if (msg == nullptr) return 0;
    bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    bool character = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!keyDown && !character) return 0;
    std::vector<ACCEL> entries;
    {
        std::lock_guard guard(detail::GetState().lock);
        auto& tables = Tables().accelerators;
        auto it = tables.find(table);
        if (it == tables.end()) {
            SetLastError(ERROR_INVALID_ACCEL_HANDLE);
            return 0;
        }
        // Works on a copy so that the lock is not held during SendMessage, whose handler may call
        // menu functions or destroy this very table.
        entries = it->second;
    }
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    bool shift = Pressed(VK_SHIFT);
    bool control = Pressed(VK_CONTROL);
    bool alt = Pressed(VK_MENU);
    for (const ACCEL& entry : entries) {
        bool virtualKey = (entry.fVirt & FVIRTKEY) != 0;
        if (virtualKey) {
            if (!keyDown || entry.key != msg->wParam) continue;
            // The modifiers must match exactly: with Control and Shift held, an entry that has
            // FCONTROL alone is skipped.
            if (shift != ((entry.fVirt & FSHIFT) != 0) ||
                control != ((entry.fVirt & FCONTROL) != 0) || alt != ((entry.fVirt & FALT) != 0)) {
                continue;
            }
        } else {
            if (!character || entry.key != msg->wParam) continue;
            // A character already reflects Shift and Control, so only Alt is compared.
            if (alt != ((entry.fVirt & FALT) != 0)) continue;
        }
        // The first matching entry wins. The result is 1 whatever the handler returns, which tells
        // the message loop that the key is used up.
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
        return 1;
    }
    return 0;
}

}  // namespace platform
