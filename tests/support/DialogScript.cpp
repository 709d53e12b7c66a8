#include "DialogScript.h"

#include <gtest/gtest.h>

#include "platform/windows/Windows.h"

namespace testing_support {

using namespace platform;

namespace {
DialogScript* running = nullptr;
// Ticks the window may stay up after the last step before the script gives up.
constexpr int kPatience = 200;
}  // namespace

DialogScript& DialogScript::Then(std::function<void()> step) {
    steps.push_back(std::move(step));
    return *this;
}

void DialogScript::Tick(HWND, UINT, UINT_PTR, DWORD) {
    DialogScript& script = *running;
    if (script.next < script.steps.size()) {
        // Taken before it runs: a step may end the loop.
        std::function<void()> step = script.steps[script.next++];
        step();
        return;
    }
    if (++script.idleTicks > kPatience && !script.hiddenByScript) {
        if (Fenetre* window = Shown<Fenetre>()) {
            if (window->kind == Fenetre::kModalDialog) {
                script.hiddenByScript = true;
                window->Hide();
            }
        }
    }
}

void DialogScript::Run(const std::function<void()>& body) {
    running = this;
    // A timer comes only when no message waits: each step sees the earlier
    // ones' input handled.
    UINT_PTR timer = SetTimer(nullptr, 0, 1, &DialogScript::Tick);
    body();
    KillTimer(nullptr, timer);
    running = nullptr;
    EXPECT_FALSE(hiddenByScript) << "the window was still up after the last step";
    EXPECT_EQ(next, steps.size()) << "the window's loop ended before step " << next + 1;
}

}  // namespace testing_support
