/*
 * Takes one message per step off the thread's queue and passes it through modal blocking, then the
 * main window's accelerators, then translation and dispatch.
 */
#include "toolkit/MessagePump.h"

#include "platform/windows/Windows.h"
#include "shell/globals.h"
#include "toolkit/Fenetre.h"

using namespace platform;

bool TranslateMainAccelerator(MSG* message) {
    if (mainWindowHandle == nullptr) {
        return false;
    }
    Fenetre* window = Fenetre::FindFenetre(mainWindowHandle);
    return window != nullptr && window->accelerators != nullptr &&
           TranslateAccelerator(window->hwnd, window->accelerators, message) != 0;
}

// What a modal loop keeps from the other toolkit windows: the user's input and
// the commands it would give.
static bool IsInputOrCommand(UINT message) {
    // WM_PAINT, for one, is not matched, so blocked windows still repaint.
    return (message >= 0x200 && message <= 0x209) || (message >= 0x100 && message <= 0x108) ||
           message == WM_COMMAND || message == WM_SYSCOMMAND;
}

int PumpModalMessage(HWND modalWindow) {
    MSG message{};
    if (!PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        // Tested only when the queue is empty, so messages already waiting are handled first.
        if (mainWindowHandle == nullptr) {
            return 1;
        }
        WaitMessage();
        return 0;
    }
    // A control resolves to the window that owns it, so input for the modal window's own controls
    // passes.
    Fenetre* target = Fenetre::FindFenetre(message.hwnd);
    if (target != nullptr && target->hwnd != modalWindow && IsInputOrCommand(message.message)) {
        return 0;
    }
    if (TranslateMainAccelerator(&message)) {
        return 0;
    }
    TranslateMessage(&message);
    DispatchMessage(&message);
    return 0;
}
