#pragma once

// Runs a modal window's own loop (Fenetre::Show) and, each time that loop has
// nothing left to do, the next step of a script: a step injects the user's
// input or looks at what the earlier ones did. So a test drives a dialog
// exactly as its user does, keys and all, through the loop that really runs it.
// A dialog still up once the script has run out is hidden, and the test fails.
//
// The loop waits only while a main window exists: set mainWindowHandle first.

#include <functional>
#include <vector>

#include "toolkit/Fenetre.h"

namespace testing_support {

class DialogScript {
  public:
    DialogScript& Then(std::function<void()> step);
    // Runs the body, which shows a modal window (its Show, or a command that
    // opens one), and the script while the window's loop runs. Steps left over
    // when the body returns fail the test.
    void Run(const std::function<void()>& body);

    // The newest modal window of class T that is up, or null.
    template <class T>
    static T* Shown() {
        for (auto window = Fenetre::allFenetres.rbegin(); window != Fenetre::allFenetres.rend();
             ++window) {
            if (auto* found = dynamic_cast<T*>(*window); found != nullptr && found->modalActive) {
                return found;
            }
        }
        return nullptr;
    }

  private:
    static void Tick(platform::HWND, platform::UINT, platform::UINT_PTR, platform::DWORD);

    std::vector<std::function<void()>> steps;
    std::size_t next = 0;
    int idleTicks = 0;
    bool hiddenByScript = false;
};

}  // namespace testing_support
