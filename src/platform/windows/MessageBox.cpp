/*
 * Shows a modal message box and returns the id of the chosen button. MessageBox disables other
 * windows, creates the box, ties a BoxState on its own stack to it through a window property and
 * runs the state's loop until there is an answer. The answer comes from BoxProcedure or from the
 * display backend, and both go through Finish, which keeps the first one. Button sets, defaults
 * and validity checks are derived from the flags by Buttons.
 */
#include "platform/windows/MessageBox.h"

#include <algorithm>
#include <vector>

#include "platform/display/Backend.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Input.h"
#include "platform/windows/MessageQueue.h"
#include "platform/windows/ModalLoop.h"
#include "platform/windows/Resources.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowClass.h"
#include "platform/windows/WindowInternal.h"

namespace platform {

namespace {

constexpr char kBoxClass[] = "PlatformMessageBox";
constexpr char kRequestProperty[] = "MessageBoxRequest";

struct BoxState {
    MessageBoxRequest request;
    ModalLoop loop;  // ends with the answer
};

// The order matters, because the default button is chosen by its index here. An unknown type falls
// back to a lone OK.
std::vector<int> Buttons(UINT flags) {
    switch (flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        case MB_CANCELTRYCONTINUE:
            return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
        default:
            return {IDOK};
    }
}

// Escape and the close box: Cancel where there is one, OK for a lone OK button.
int CancelAnswer(UINT flags) {
    if (MessageBoxHasButton(flags, IDCANCEL)) return IDCANCEL;
    if ((flags & MB_TYPEMASK) == MB_OK) return IDOK;
    // Zero stands for no answer, and Finish ignores it: a Yes/No box cannot be dismissed with
    // Escape or the close box.
    return 0;
}

BoxState* StateOf(HWND hwnd) {
    return static_cast<BoxState*>(GetProp(hwnd, kRequestProperty));
}

void Finish(BoxState* state, int answer) {
    if (state == nullptr || state->loop.IsDone() || answer == 0) return;
    state->loop.Done(answer);
}

LRESULT BoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null for messages that arrive during CreateWindowEx, before the property is set, so each
    // case allows for it.
    BoxState* state = StateOf(hwnd);
    switch (message) {
        case WM_COMMAND:
            if (state != nullptr && MessageBoxHasButton(state->request.flags, LOWORD(wParam))) {
                Finish(state, LOWORD(wParam));
            }
            return 0;
        case WM_CLOSE:
            if (state != nullptr) Finish(state, CancelAnswer(state->request.flags));
            // Handled without DefWindowProc, so the window stays until MessageBox destroys it
            // after the loop.
            return 0;
        case WM_KEYDOWN:
            if (state == nullptr) return 0;
            if (wParam == VK_RETURN) Finish(state, MessageBoxDefaultAnswer(state->request.flags));
            if (wParam == VK_ESCAPE) Finish(state, CancelAnswer(state->request.flags));
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void RegisterBoxClass() {
    static bool registered = false;
    if (registered) return;
    WNDCLASS box{CS_GLOBALCLASS,
                 BoxProcedure,
                 0,
                 0,
                 nullptr,
                 nullptr,
                 LoadCursor(nullptr, IDC_ARROW),
                 reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
                 nullptr,
                 kBoxClass};
    // Stays false if registration fails, so the next box tries again.
    registered = RegisterClass(&box) != 0;
}

// Disables what the box keeps from the user; returns what it disabled.
std::vector<HWND> DisableOthers(HWND owner, UINT flags) {
    std::vector<HWND> candidates;
    if (owner == nullptr || (flags & MB_MODEMASK) != MB_APPLMODAL) {
        for (HWND top = GetTopWindow(nullptr); top != nullptr; top = GetWindow(top, GW_HWNDPREV)) {
            candidates.push_back(top);
        }
    } else {
        // The owner may be a child window; its top-level window is the one to block.
        candidates.push_back(GetAncestor(owner, GA_ROOT));
    }
    std::vector<HWND> disabled;
    for (HWND hwnd : candidates) {
        // Windows that were already disabled are left out, so closing the box does not enable what
        // something else had disabled, such as an outer message box.
        if (IsWindowEnabled(hwnd)) {
            EnableWindow(hwnd, FALSE);
            disabled.push_back(hwnd);
        }
    }
    return disabled;
}

}  // namespace

namespace {
MessageBoxSizer boxSizer = nullptr;
}  // namespace

void SetMessageBoxSizer(MessageBoxSizer sizer) {
    boxSizer = sizer;
}

int MessageBoxDefaultAnswer(UINT flags) {
    std::vector<int> buttons = Buttons(flags);
    // MB_DEFBUTTON2 is 0x100 and gives index 1, so with MB_YESNO the default is IDNO. An index
    // past the last button falls back to the first.
    std::size_t index = (flags & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

bool MessageBoxHasButton(UINT flags, int answer) {
    std::vector<int> buttons = Buttons(flags);
    return std::find(buttons.begin(), buttons.end(), answer) != buttons.end();
}

// The result points into the stack frame of the running MessageBox call and must not be kept once
// the box has closed.
const MessageBoxRequest* GetMessageBoxRequest(HWND box) {
    BoxState* state = IsWindow(box) ? StateOf(box) : nullptr;
    return state != nullptr ? &state->request : nullptr;
}

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
    if (owner != nullptr && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    RegisterBoxClass();
    BoxState state;
    state.request.owner = owner;
    state.request.text = text != nullptr ? text : "";
    state.request.caption = caption != nullptr ? caption : "Error";
    state.request.flags = flags;

    HWND focus = GetFocus();
    // Done before the box exists, so the box cannot end up in its own list of disabled windows.
    std::vector<HWND> disabled = DisableOthers(owner, flags);
    SIZE screen = display::CurrentBackend().ScreenSize();
    // The size also centers the box: 360 by 140 on an 800 by 600 screen is placed at 220, 230.
    const SIZE size = boxSizer != nullptr ? boxSizer(state.request, screen) : SIZE{360, 140};
    HWND box = CreateWindowEx(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kBoxClass,
                              state.request.caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                              (screen.cx - size.cx) / 2, (screen.cy - size.cy) / 2, size.cx,
                              size.cy, owner, nullptr, GetModuleHandle(nullptr), nullptr);
    if (box == nullptr) {
        for (HWND hwnd : disabled) EnableWindow(hwnd, TRUE);
        return 0;
    }
    state.request.box = box;
    // Has to precede the loop; without the property BoxProcedure finds no state and no button
    // could end the box.
    SetProp(box, kRequestProperty, &state);
    ShowWindow(box, SW_SHOW);

    // A backend may answer at once, which marks the loop done before Exec is called. An id the box
    // has no button for becomes the default answer.
    if (std::optional<int> answer = display::CurrentBackend().AnswerMessageBox(state.request)) {
        Finish(&state,
               MessageBoxHasButton(flags, *answer) ? *answer : MessageBoxDefaultAnswer(flags));
    }
    const int answer = static_cast<int>(state.loop.Exec(box));
    if (IsWindow(box)) {
        RemoveProp(box, kRequestProperty);
        DestroyWindow(box);
    }
    // Enabling comes before the focus is restored, because SetFocus refuses a window that is
    // disabled or has a disabled ancestor.
    for (HWND hwnd : disabled) {
        if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
    }
    if (focus != nullptr && IsWindow(focus)) SetFocus(focus);
    return answer;
}

}  // namespace platform
