#pragma once

// The one modal loop of the thread, run by whatever shows a window modally: the
// dialog box, the message box, and the toolkit's modal windows. Exec takes and
// dispatches the thread's messages until Done is called or the window it runs
// for is gone, and returns Done's result. Done may come before Exec (a dialog
// ended while it is being made): Exec then returns at once.
//
// The hooks let a user of the loop keep messages from other windows or make
// commands of keys; without them every message is translated and dispatched.
//
// User-interface thread only; a loop runs once.

#include <functional>

#include "platform/windows/WinTypes.h"

namespace platform {

class ModalLoop {
  public:
    ModalLoop() = default;
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;

    // Each message before it is translated and dispatched: true when the hook
    // has dealt with it (dropped it, or made a command of it).
    std::function<bool(MSG& message)> takeMessage;
    // Asked when the queue is empty, before the loop waits: false ends the loop.
    std::function<bool()> mayWait;
    // True: a WM_QUIT taken while the loop runs ends it with 0 and is posted
    // again for the outer loop. False: it goes through like any other message.
    bool endsAtQuit = true;

    // Runs until Done, until the window is gone, or until a hook or a quit ends
    // the loop; returns Done's result, 0 when the loop ended otherwise.
    INT_PTR Exec(HWND window);
    // One step: takes one message, or waits for one when there is none. False
    // when the loop has to end (a hook or a quit says so).
    bool Step();
    void Done(INT_PTR result);
    bool IsDone() const { return done; }

  private:
    bool done = false;
    INT_PTR result = 0;
    bool quit = false;
    int quitCode = 0;
};

}  // namespace platform
