#pragma once

// Menus and accelerator tables, built in code or loaded from the resources the
// program registered (Resources.h). Drawing the menu bar and tracking menus are
// the display's work; a chosen item reaches its window as WM_COMMAND with the
// item id and 0 in the high word.

#include "platform/windows/WinTypes.h"

namespace platform {

HMENU CreateMenu();
HMENU CreatePopupMenu();
// MF_STRING, MF_SEPARATOR or MF_POPUP (item = the submenu handle, which the menu
// then owns), with MF_GRAYED, MF_DISABLED and MF_CHECKED.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text);
// Destroys the menu and its submenus. A menu attached to a window is destroyed
// with the window.
BOOL DestroyMenu(HMENU menu);

HMENU GetMenu(HWND hwnd);
// Attaches the menu to a top-level window (null detaches it); the client area
// moves down or up by the menu bar. The old menu is not destroyed.
BOOL SetMenu(HWND hwnd, HMENU menu);
// Draws the window's menu bar again at once (through the display's menu hooks).
BOOL DrawMenuBar(HWND hwnd);
// -1 for an invalid menu.
int GetMenuItemCount(HMENU menu);
// The item's id; -1 (as UINT) for a popup, a separator gives 0.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// Copies the item's text (with its & marks) by MF_BYCOMMAND or MF_BYPOSITION;
// returns its length. Commands are also searched in submenus.
int GetMenuString(HMENU menu, UINT item, char* buffer, int bufferSize, UINT flags);
// MF_* flags of the item (for a popup, the item count in the high byte), or -1.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// Return the previous MF_CHECKED or MF_GRAYED|MF_DISABLED state, or -1 (as
// DWORD) when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);

// Where the display's menu tracking plugs in: DrawMenuBar calls the refresher
// with the top-level window, and the default processing of WM_SYSCOMMAND
// SC_KEYMENU (Alt or F10 alone: character 0; Alt with a letter: that
// character, lower case) calls the keyboard handler with the window that got
// the command. Either may be null.
using MenuBarRefresher = void (*)(HWND topLevel);
using MenuKeyboardHandler = void (*)(HWND hwnd, unsigned character);
void SetMenuHooks(MenuBarRefresher refresher, MenuKeyboardHandler keyboard);
// The keyboard handler's work, for the default processing.
void OpenMenuByKeyboard(HWND hwnd, unsigned character);

// Accelerator tables.
HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// Copies up to count entries (all when entries is null: returns the count).
int CopyAcceleratorTable(HACCEL table, ACCEL* entries, int count);
// For WM_KEYDOWN or WM_SYSKEYDOWN (FVIRTKEY entries, with exactly the modifier
// keys FSHIFT, FCONTROL and FALT down) or WM_CHAR/WM_SYSCHAR (character
// entries): sends WM_COMMAND with the command and 1 in the high word to the
// window and returns non-zero. Other messages give 0.
int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg);

}  // namespace platform
