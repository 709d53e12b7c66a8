/*
 * Runs modal dialogs from templates registered in memory under an instance and a numeric id.
 * DialogBoxParam looks the template up, disables the owner's root window, creates a hidden popup,
 * attaches its own DialogState as a window property and runs the modal loop until EndDialog marks
 * it done. Buttons are not created as windows here: DialogProcedure compares clicks with the
 * template's rectangles and sends itself WM_COMMAND, which the program's procedure sees first. A
 * template must be registered before its dialog is opened.
 */
#include "platform/windows/Dialog.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/display/Backend.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Input.h"
#include "platform/windows/MessageQueue.h"
#include "platform/windows/ModalLoop.h"
#include "platform/windows/Resources.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowClass.h"

namespace platform {

namespace {

constexpr char kDialogClass[] = "PlatformDialog";
constexpr char kStateProperty[] = "DialogState";

// Built on first use, so a registration made while other static objects are being constructed
// still finds a live map.
std::map<std::pair<HINSTANCE, WORD>, DialogTemplate>& Templates() {
    static std::map<std::pair<HINSTANCE, WORD>, DialogTemplate> templates;
    return templates;
}

// Lives on the stack of DialogBoxParam, so pointers to it or into it are valid only until that
// call returns.
struct DialogState {
    DialogTemplate dialog;
    DLGPROC procedure = nullptr;
    SIZE unit{};     // pixels per 4 horizontal and 8 vertical dialog units
    ModalLoop loop;  // EndDialog ends it
};

// Null also for a dialog window whose property is not yet set or already removed, as during
// creation and destruction.
DialogState* StateOf(HWND hwnd) {
    return IsWindow(hwnd) ? static_cast<DialogState*>(GetProp(hwnd, kStateProperty)) : nullptr;
}

// The low four bits of the style hold the button type. The first default button in template order
// wins, and IDOK stands in when there is none.
int DefaultButton(const DialogTemplate& dialog) {
    for (const DialogItemTemplate& item : dialog.items) {
        if (item.className == "button" && (item.style & 0xF) == BS_DEFPUSHBUTTON) return item.id;
    }
    return IDOK;
}

LRESULT DialogProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState* state = StateOf(hwnd);
    // A nonzero answer from the program's procedure ends the handling, so it can override the
    // keys, closing and clicks below.
    if (state && state->procedure && state->procedure(hwnd, message, wParam, lParam)) return 0;
    state = StateOf(hwnd);  // the procedure may have ended the dialog
    switch (message) {
        case WM_KEYDOWN:
            if (!state) return 0;
            if (wParam == VK_RETURN) {
                // The command comes back through this function, so the program's procedure handles
                // Return just like a click on the default button.
                SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(DefaultButton(state->dialog), 0), 0);
            }
            if (wParam == VK_ESCAPE) SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            return 0;
        // Closing is only a request to cancel: the window stays until the program's procedure
        // calls EndDialog. Passing the message to DefWindowProc would destroy the window instead.
        case WM_CLOSE:
            if (state) SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            return 0;
        case WM_LBUTTONUP: {
            const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // 0 means no button was hit, so a button whose id is 0 never sends a command.
            if (int id = DialogButtonAt(hwnd, point)) {
                SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
            }
            return 0;
        }
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

bool RegisterDialogClass() {
    // Registration is tried once and its result kept, whether it succeeded or not.
    static const bool registered = [] {
        WNDCLASS description{
            CS_GLOBALCLASS, DialogProcedure, 0, 0, nullptr, nullptr, LoadCursor(nullptr, IDC_ARROW),
            nullptr,  // the dialog's drawing fills its ground
            nullptr,        kDialogClass};
        return RegisterClass(&description) != 0;
    }();
    return registered;
}

// The font's average character width and height for the template's points at
// 96 dots per inch; without a graphics service a common 6 by 15 cell.
SIZE BaseUnitsFor(const DialogTemplate& dialog) {
    // At 9 points the height is 9 * 96 / 72 = 12 pixels, which gives a cell 7 wide (12 * 7 / 12)
    // and 15 high (12 * 5 / 4).
    const int height = (dialog.fontPoints > 0 ? dialog.fontPoints : 9) * 96 / 72;
    return SIZE{std::max(1, height * 7 / 12), std::max(1, height * 5 / 4)};
}

}  // namespace

// Registering the same pair again replaces the template, but an open dialog keeps its own copy. A
// null instance means the main module, as it does in the lookup.
void RegisterDialogResource(HINSTANCE instance, WORD id, const DialogTemplate& dialog) {
    Templates()[{instance ? instance : GetModuleHandle(nullptr), id}] = dialog;
}

INT_PTR DialogBox(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure) {
    return DialogBoxParam(instance, name, owner, procedure, 0);
}

// Returns the value given to EndDialog, or -1 when the dialog could not be created; a program that
// passes -1 to EndDialog cannot tell the two apart.
INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure,
                       LPARAM param) {
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    // Only numeric ids are looked up; a string name counts as not found.
    auto found = IS_INTRESOURCE(name)
                     ? Templates().find({instance ? instance : GetModuleHandle(nullptr),
                                         static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name))})
                     : Templates().end();
    if (found == Templates().end() || !RegisterDialogClass()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    DialogState state;
    state.dialog = found->second;
    state.procedure = procedure;
    state.unit = BaseUnitsFor(state.dialog);
    // 200 units wide with a 7 pixel base gives 200 * 7 / 4 = 350 pixels.
    const int width = state.dialog.cx * state.unit.cx / 4;
    const int height = state.dialog.cy * state.unit.cy / 8;
    HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    RECT over{};
    if (top) {
        GetWindowRect(top, &over);
    } else {
        const SIZE screen = display::CurrentBackend().ScreenSize();
        over = RECT{0, 0, screen.cx, screen.cy};
    }
    // Centres over the owner or the screen: between 100 and 900, a width of 350 starts at (1000 -
    // 350) / 2 = 325. The lower limit of 0 keeps the left and top edges from going negative.
    const int x = std::max<LONG>(0, (over.left + over.right - width) / 2);
    const int y = std::max<LONG>(0, (over.top + over.bottom - height) / 2);

    HWND focus = GetFocus();
    // An owner that was already disabled, for example by an outer dialog, must stay disabled
    // afterwards, so only a change made here is undone.
    const bool ownerWasEnabled = top && IsWindowEnabled(top);
    if (ownerWasEnabled) EnableWindow(top, FALSE);
    // Created hidden so that WM_INITDIALOG can fill the dialog in before it is seen.
    const DWORD style = (state.dialog.style | WS_POPUP) & ~(WS_VISIBLE | WS_CHILD);
    HWND dialog =
        CreateWindowEx(WS_EX_DLGMODALFRAME, kDialogClass, state.dialog.caption.c_str(), style, x, y,
                       width, height, top, nullptr, GetModuleHandle(nullptr), nullptr);
    if (!dialog) {
        if (ownerWasEnabled) EnableWindow(top, TRUE);
        return -1;
    }
    // Attached only after creation, so the program's procedure does not get the creation messages;
    // WM_INITDIALOG is then passed to it directly.
    SetProp(dialog, kStateProperty, &state);
    if (procedure) procedure(dialog, WM_INITDIALOG, 0, param);
    // The procedure may already have ended the dialog in WM_INITDIALOG, in which case it is not
    // shown.
    if (!state.loop.IsDone() && IsWindow(dialog)) {
        ShowWindow(dialog, SW_SHOW);
        SetFocus(dialog);
    }
    const INT_PTR result = state.loop.Exec(dialog);
    if (IsWindow(dialog)) {
        // Removed before the window is destroyed, so messages sent during destruction no longer
        // reach the program's procedure or this state.
        RemoveProp(dialog, kStateProperty);
        DestroyWindow(dialog);
    }
    // Both handles are checked again because code run by the loop may have destroyed those
    // windows.
    if (ownerWasEnabled && IsWindow(top)) EnableWindow(top, TRUE);
    if (focus && IsWindow(focus)) SetFocus(focus);
    return result;
}

// Only hides the window and records the result; DialogBoxParam destroys it once the loop returns.
// The first result stands, and further calls succeed without changing it.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    DialogState* state = StateOf(dialog);
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!state->loop.IsDone()) {
        state->loop.Done(result);
        ShowWindow(dialog, SW_HIDE);
    }
    return TRUE;
}

const DialogTemplate* GetDialogTemplate(HWND dialog) {
    DialogState* state = StateOf(dialog);
    return state ? &state->dialog : nullptr;
}

// For a window that is not an open dialog the units are 0 by 0, which makes its item rectangles
// empty.
SIZE GetDialogBaseUnits(HWND dialog) {
    DialogState* state = StateOf(dialog);
    return state ? state->unit : SIZE{0, 0};
}

RECT GetDialogItemRect(HWND dialog, const DialogItemTemplate& item) {
    const SIZE unit = GetDialogBaseUnits(dialog);
    // Position and size are rounded down separately: x 10 and cx 50 at 7 pixels give left 17 and
    // right 17 + 87 = 104.
    const int left = item.x * unit.cx / 4;
    const int top = item.y * unit.cy / 8;
    return RECT{left, top, left + item.cx * unit.cx / 4, top + item.cy * unit.cy / 8};
}

int DialogButtonAt(HWND dialog, POINT point) {
    const DialogTemplate* dialogTemplate = GetDialogTemplate(dialog);
    if (!dialogTemplate) return 0;
    for (const DialogItemTemplate& item : dialogTemplate->items) {
        if (item.className != "button") continue;
        const RECT r = GetDialogItemRect(dialog, item);
        // The right and bottom edges are excluded, so buttons that touch never share a point;
        // where they overlap, the first in the template wins.
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) {
            return item.id;
        }
    }
    return 0;
}

}  // namespace platform
