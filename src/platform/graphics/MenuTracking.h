#pragma once

// The menu bar of a top-level window and the popup menus it opens: what a
// display does with a click on the bar. A popup is a window of the layer that
// lists the submenu's items (greyed ones in grey, a check mark, the shortcut
// text after a tab on the right); a click on an enabled item posts WM_COMMAND
// with its id (0 in the high word) to the menu's window and closes the popup,
// as do Escape, a click elsewhere and the loss of the activation.
//
// User-interface thread only.

#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/windows/WinTypes.h"

namespace platform {

// The keyboard works the menus too: Alt or F10 alone selects the bar (Left and
// Right move along it, Down, Up or Enter open the popup, Escape leaves), Alt
// with a letter opens the popup of that & mnemonic; in a popup Up and Down move,
// Left and Right go to the neighbouring popups, a letter chooses the item of
// that mnemonic and Escape steps back to the bar. The focus comes back to where
// it was when the menu ends. DrawMenuBar redraws the bar at once.
//
// Installs the keyboard handling and DrawMenuBar; InstallWindowPainting calls it.
void InstallMenuTracking();

struct MenuBarItem {
    int position;
    std::string text;
    UINT state;  // MF_* flags as GetMenuState gives them
    RECT rect;   // surface coordinates of the window (the bar is at the top)
};

// The items of the window's menu bar, left to right; empty without a menu.
std::vector<MenuBarItem> LayOutMenuBar(HWND topLevel);
// Draws the bar into the window's surface.
void DrawMenuBarInto(HWND topLevel, Framebuffer& surface);

// Opens the popup of the bar item at that surface x, closing any other; null
// when no item with a submenu lies there.
HWND OpenMenuBarPopup(HWND topLevel, int surfaceX);
// The popup that is open, or null.
HWND GetOpenMenuPopup();
// The client rectangle of a popup's item by position (empty when none).
RECT GetMenuPopupItemRect(HWND popup, int position);

}  // namespace platform
