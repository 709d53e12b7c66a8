#pragma once

// Dialog resources and the modal dialog box. A program registers a dialog
// template (caption, size in dialog units, font, items) under its instance and
// an id; DialogBox makes the dialog window from it, owned by the owner, centred
// over it, and runs a modal loop until the dialog procedure calls EndDialog.
//
// The items are drawn and worked by the dialog window itself: static texts
// (left, centred or right aligned), static icons (SS_ICON, the icon by its
// resource id) and push buttons, a click on which sends WM_COMMAND with the
// button's id (0 in the high word). Enter sends the default push button's id
// (IDOK when there is none), Escape and the close box IDCANCEL.
//
// Dialog units: a horizontal unit is a quarter of the dialog font's average
// character width, a vertical one an eighth of its height, both taken from the
// font's size in points at 96 dots per inch (a character 7/12 as wide as the
// font is high, a line 5/4 of it).
//
// User-interface thread only.

#include <string>
#include <vector>

#include "platform/windows/WinTypes.h"

namespace platform {

constexpr DWORD SS_ICON = 0x3;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_CENTER = 0x800;

struct DialogItemTemplate {
    std::string className;  // "static" or "button"
    std::string text;       // for an SS_ICON static: empty
    int id = 0;
    DWORD style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    WORD icon = 0;                     // SS_ICON: the icon resource
};

struct DialogTemplate {
    std::string caption;
    DWORD style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    int cx = 0, cy = 0;  // dialog units
    std::string fontFace;
    int fontPoints = 9;
    std::vector<DialogItemTemplate> items;
};

// Registration before the first DialogBox; a second one with the same instance
// and id replaces the first. The template is copied.
void RegisterDialogResource(HINSTANCE instance, WORD id, const DialogTemplate& dialog);

using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the dialog modally: its owner's top-level window is disabled while it is
// up. The procedure gets WM_INITDIALOG (lParam: param) before the dialog is
// shown, then every message first; TRUE from it means handled. Returns the
// EndDialog result, -1 with ERROR_RESOURCE_NAME_NOT_FOUND for an unknown
// template or ERROR_INVALID_WINDOW_HANDLE for an invalid owner. A WM_QUIT taken
// while it is up ends it with 0 and is posted again for the outer loop.
INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure,
                       LPARAM param);
INT_PTR DialogBox(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure);
// Ends the modal loop of the dialog with the result; FALSE for a window that is
// no dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);

// For drawing: the template of a dialog window while it is up, else null, and
// the pixel rectangle of an item in its client area.
const DialogTemplate* GetDialogTemplate(HWND dialog);
RECT GetDialogItemRect(HWND dialog, const DialogItemTemplate& item);
// The size of a dialog unit in pixels, for the template's font.
SIZE GetDialogBaseUnits(HWND dialog);
// The push button at a client point, 0 when none.
int DialogButtonAt(HWND dialog, POINT point);

}  // namespace platform
