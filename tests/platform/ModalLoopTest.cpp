#include "platform/windows/ModalLoop.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/Windows.h"
#include "support/HeadlessDriver.h"
#include "support/RecordingWindow.h"

using namespace platform;
using testing_support::HeadlessDriver;
using testing_support::RecordingClass;

namespace {

constexpr UINT kFinish = WM_USER + 1;
constexpr UINT kOther = WM_USER + 2;

TEST(ModalLoop, RunsUntilDoneAndHooksSeeEveryMessageFirst) {
    HeadlessDriver driver;
    RecordingClass windows("ModalLoopWindow");
    HWND window = windows.CreateTopLevel();
    ModalLoop loop;
    windows.handler = [&](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT*) {
        if (message == kFinish) loop.Done(static_cast<INT_PTR>(wParam));
        return false;
    };
    std::vector<UINT> taken;
    loop.takeMessage = [&](MSG& message) {
        taken.push_back(message.message);
        return message.message == kOther;  // kept from the window
    };
    PostMessage(window, kOther, 0, 0);
    PostMessage(window, kFinish, 42, 0);
    PostMessage(window, kOther, 0, 0);  // after Done: still queued afterwards
    EXPECT_EQ(loop.Exec(window), 42);
    EXPECT_EQ(taken, (std::vector<UINT>{kOther, kFinish}));
    EXPECT_TRUE(windows.Of(kOther).empty());
    MSG left{};
    ASSERT_TRUE(PeekMessage(&left, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(left.message, kOther);

    // Done before Exec (a dialog ended while it was made) returns at once.
    ModalLoop ended;
    ended.Done(7);
    ended.Done(8);  // the first result stays
    EXPECT_EQ(ended.Exec(window), 7);
}

TEST(ModalLoop, AQuitEndsItOrGoesThroughAndAnIdleHookOrAGoneWindowEndsIt) {
    HeadlessDriver driver;
    RecordingClass windows("ModalLoopQuitWindow");
    HWND window = windows.CreateTopLevel();
    {
        // Ended by the quit request, which is kept for the outer loop.
        ModalLoop loop;
        PostQuitMessage(5);
        EXPECT_EQ(loop.Exec(window), 0);
        MSG msg{};
        EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
        EXPECT_EQ(msg.wParam, 5u);
    }
    {
        // A loop that lets the quit through ends only when its idle hook says so.
        ModalLoop loop;
        loop.endsAtQuit = false;
        int idle = 0;
        loop.mayWait = [&] {
            ++idle;
            return false;
        };
        PostQuitMessage(6);
        PostMessage(window, kOther, 0, 0);
        EXPECT_EQ(loop.Exec(window), 0);
        EXPECT_EQ(idle, 1);
        EXPECT_EQ(windows.Of(kOther).size(), 1u);
        MSG msg{};
        EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "the quit was taken";
    }
    {
        // A window destroyed by one of the messages ends its loop.
        ModalLoop loop;
        windows.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT*) {
            if (message == kFinish) DestroyWindow(hwnd);
            return false;
        };
        PostMessage(window, kFinish, 0, 0);
        EXPECT_EQ(loop.Exec(window), 0);
        EXPECT_FALSE(IsWindow(window));
    }
}

}  // namespace
