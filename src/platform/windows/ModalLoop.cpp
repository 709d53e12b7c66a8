/*
 * Runs a nested message loop in which Step handles or awaits one message and Exec turns the way
 * the loop ended into a result.
 */
#include "platform/windows/ModalLoop.h"

#include "platform/windows/MessageQueue.h"
#include "platform/windows/Window.h"

namespace platform {

INT_PTR ModalLoop::Exec(HWND window) {
    while (!done && IsWindow(window)) {
        if (!Step()) break;
    }
    if (quit) {
        // A quit outranks an answer already given by Done, and the outer loop receives the same
        // exit code.
        PostQuitMessage(quitCode);
        return 0;
    }
    return done ? result : 0;
}

bool ModalLoop::Step() {
    MSG message{};
    if (!PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (mayWait && !mayWait()) return false;
        WaitMessage();
        return true;
    }
    if (endsAtQuit && message.message == WM_QUIT) {
        quit = true;
        quitCode = static_cast<int>(message.wParam);
        return false;
    }
    if (takeMessage && takeMessage(message)) return true;
    TranslateMessage(&message);
    DispatchMessage(&message);
    return true;
}

void ModalLoop::Done(INT_PTR value) {
    // The first answer stands, so later calls cannot replace it.
    if (done) return;
    done = true;
    result = value;
}

}  // namespace platform
