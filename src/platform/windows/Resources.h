#pragma once

// Resources: menus, accelerator tables and icons that a program registers with
// the layer under its instance, an id and a language, and loads back by id.
// The layer picks the language the way the platform does: the user's locale
// language (LC_ALL, else LC_MESSAGES, else LANG; "fr..." is French), then the
// neutral language, then US English, then any language the resource has.

#include <vector>

#include "platform/windows/WinTypes.h"

namespace platform {

// One item of a menu resource: a command (text and id), a popup (text and its
// items) or a separator (no text). Texts carry & mnemonics and "\t" before the
// shortcut, as shown.
struct MenuResourceItem {
    const char* text = nullptr;
    UINT id = 0;
    std::vector<MenuResourceItem> items;
    UINT flags = 0;  // MF_GRAYED, MF_CHECKED, ...

    static MenuResourceItem Command(const char* text, UINT id) { return {text, id, {}, 0}; }
    static MenuResourceItem Popup(const char* text, std::vector<MenuResourceItem> items) {
        return {text, 0, std::move(items), MF_POPUP};
    }
    static MenuResourceItem Separator() { return {nullptr, 0, {}, MF_SEPARATOR}; }
};

// Registration, before the first load; a second registration of the same
// instance, id and language replaces the first. The data is copied.
void RegisterMenuResource(HINSTANCE instance, WORD id, LANGID language,
                          const std::vector<MenuResourceItem>& menuBar);
void RegisterAcceleratorResource(HINSTANCE instance, WORD id, const std::vector<ACCEL>& entries);
// An icon's image is data of the graphics service, which reads it back with
// GetIconImage; the layer only keeps the pointer.
void RegisterIconResource(HINSTANCE instance, WORD id, const void* image);

// The language menus are chosen for, from the locale (see above).
LANGID GetUserDefaultUILanguage();

// A new menu (the caller owns it, or the window it is attached to) or null with
// ERROR_RESOURCE_NAME_NOT_FOUND. Names by MAKEINTRESOURCE only.
HMENU LoadMenu(HINSTANCE instance, LPCSTR name);
HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name);
// Program icons by id, or with a null instance the standard IDI_* icons (which
// have no image). Icons are shared: DestroyIcon is accepted and does nothing.
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
BOOL DestroyIcon(HICON icon);
const void* GetIconImage(HICON icon);
// Standard cursors (IDC_*) with a null instance.
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
// IMAGE_ICON as LoadIcon and IMAGE_CURSOR as LoadCursor; sizes and options are
// accepted and ignored.
void* LoadImage(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT options);

}  // namespace platform
