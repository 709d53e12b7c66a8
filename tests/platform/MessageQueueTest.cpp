/*
 * Tests a thread's message queue: posting and sending, the order in which posted messages, quit
 * and paint come out, timers, and key translation. Messages are either fetched by hand with
 * GetMessage or PeekMessage, or dispatched by the driver's RunUntilIdle and then read from the
 * recording class's log. Several tests first run the queue empty so that leftovers of window
 * creation do not get in the way. Worker threads post, invalidate or try to send, while the
 * windows belong to the test's own thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/kernel/Kernel.h"
#include "support/HeadlessDriver.h"
#include "support/RecordingWindow.h"

using namespace platform;
using testing_support::HeadlessDriver;
using testing_support::RecordingClass;

namespace {

class MessageQueueTest : public testing::Test {
  protected:
    HeadlessDriver driver;
    RecordingClass windows{"QueueWindow"};
};

TEST_F(MessageQueueTest, PostFromAWorkerWakesAWaitingGetMessage) {
    HWND hwnd = windows.CreateTopLevel();
    driver.RunUntilIdle();
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        // Gives the test's thread time to block in GetMessage, so that the post has to wake it
        // rather than be found waiting.
        Sleep(30);
        posted = true;
        EXPECT_TRUE(PostMessage(hwnd, WM_USER + 10, 42, 0));
    });
    MSG msg{};
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
    worker.join();
    EXPECT_TRUE(posted.load()) << "GetMessage returned before anything was posted";
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.message, WM_USER + 10);
    EXPECT_EQ(msg.wParam, 42u);
}

TEST_F(MessageQueueTest, PostsFromManyWorkersAllArriveInOrderPerWorker) {
    HWND hwnd = windows.CreateTopLevel();
    driver.RunUntilIdle();
    constexpr int kWorkers = 4;
    constexpr int kPosts = 500;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        // Each worker has its own message number and counts up in wParam, so worker 2 posts
        // WM_USER + 2 with 0 to 499. Workers may interleave freely; only the order within one is
        // checked. w is captured by value because the loop changes it.
        workers.emplace_back([hwnd, w] {
            for (int i = 0; i < kPosts; ++i) PostMessage(hwnd, WM_USER + w, i, 0);
        });
    }
    std::vector<int> next(kWorkers, 0);
    int received = 0;
    MSG msg{};
    // Stops after 4 * 500 = 2000 messages, since one more GetMessage would block. The > 0 also
    // rejects -1, the error result, which would count as true.
    while (received < kWorkers * kPosts && GetMessage(&msg, nullptr, 0, 0) > 0) {
        int worker = static_cast<int>(msg.message - WM_USER);
        ASSERT_GE(worker, 0);
        ASSERT_LT(worker, kWorkers);
        EXPECT_EQ(static_cast<int>(msg.wParam), next[worker]++);
        ++received;
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(received, kWorkers * kPosts);
}

TEST_F(MessageQueueTest, FilterOnAWindowThatIsGoneIsAnError) {
    HWND hwnd = windows.CreateTopLevel();
    DestroyWindow(hwnd);
    MSG msg{};
    EXPECT_EQ(GetMessage(&msg, hwnd, 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageQueueTest, InvalidateFromAWorkerWakesTheLoopForPaint) {
    HWND hwnd = windows.CreateTopLevel("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // Uses up the first paint, so the WM_PAINT below comes from the worker's InvalidateRect.
    driver.RunUntilIdle();
    std::thread worker([&] {
        Sleep(20);
        InvalidateRect(hwnd, nullptr, FALSE);
    });
    MSG msg{};
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
    worker.join();
    EXPECT_EQ(msg.message, WM_PAINT);
    EXPECT_EQ(msg.hwnd, hwnd);
}

TEST_F(MessageQueueTest, PostingToAWindowThatIsGoneFails) {
    HWND hwnd = windows.CreateTopLevel();
    PostMessage(hwnd, WM_USER, 0, 0);
    DestroyWindow(hwnd);
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "its posted messages went with it";
}

TEST_F(MessageQueueTest, SendMessageIsReentrantOnTheSameThread) {
    HWND hwnd = windows.CreateTopLevel();
    windows.handler = [](HWND self, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
        if (message != WM_USER) return false;
        // Counts down by sending itself the next step from inside the handler.
        *result = wParam == 0 ? 100 : 1 + SendMessage(self, WM_USER, wParam - 1, 0);
        return true;
    };
    // Steps 5 down to 1 each add 1 to the 100 returned for 0, giving 105 from six nested calls.
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 5, 0), 105);
}

TEST_F(MessageQueueTest, SendMessageFromAnotherThreadIsRefused) {
    HWND hwnd = windows.CreateTopLevel();
    windows.Clear();
    // Starts at -1 so that the 0 below is known to come from the refused call. The error is read
    // in the worker because each thread has its own.
    LRESULT result = -1;
    DWORD error = 0;
    std::thread worker([&] {
        result = SendMessage(hwnd, WM_USER, 0, 0);
        error = GetLastError();
    });
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, ERROR_WINDOW_OF_OTHER_THREAD);
    EXPECT_TRUE(windows.log.empty());
}

TEST_F(MessageQueueTest, QuitComesAfterPostedMessagesWithItsCode) {
    HWND hwnd = windows.CreateTopLevel();
    driver.RunUntilIdle();
    // The quit is requested first yet fetched last: it is reported only once no posted message is
    // left.
    PostQuitMessage(3);
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    MSG msg{};
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "one quit per request";
}

TEST_F(MessageQueueTest, DefaultProcessingOfCloseDestroysTheWindow) {
    HWND hwnd = windows.CreateTopLevel("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    driver.RequestClose(hwnd);
    driver.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    std::vector<UINT> seen = windows.Messages(hwnd);
    auto at = [&](UINT message) {
        // A message that never arrived gets the index seen.size(). Without WM_CLOSE the first
        // comparison could pass, but the second would fail.
        return std::find(seen.begin(), seen.end(), message) - seen.begin();
    };
    EXPECT_LT(at(WM_SYSCOMMAND), at(WM_CLOSE));
    EXPECT_LT(at(WM_CLOSE), at(WM_DESTROY));
}

TEST_F(MessageQueueTest, AWindowThatHandlesCloseStaysOpen) {
    HWND hwnd = windows.CreateTopLevel();
    windows.handler = [](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
        *result = 0;
        // Returning true marks WM_CLOSE as handled, so the default processing that destroys the
        // window is not reached; other messages go on to it.
        return message == WM_CLOSE;
    };
    PostMessage(hwnd, WM_CLOSE, 0, 0);
    driver.RunUntilIdle();
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(MessageQueueTest, PaintComesOnlyWhenNothingElseIsQueued) {
    HWND top = windows.CreateTopLevel("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND child = windows.CreateChild(top, 1, 10, 10, 50, 50);
    driver.RunUntilIdle();
    windows.Clear();

    // Invalidated before the posts, to show that paint gives way to them whatever the order. The
    // whole of top is invalid, which takes in the child as well.
    InvalidateRect(top, nullptr, TRUE);
    PostMessage(top, WM_USER + 1, 0, 0);
    PostMessage(child, WM_USER + 2, 0, 0);
    driver.RunUntilIdle();
    std::vector<std::pair<HWND, UINT>> order;
    for (const auto& entry : windows.log) {
        if (entry.message == WM_PAINT || entry.message >= WM_USER) {
            order.emplace_back(entry.hwnd, entry.message);
        }
    }
    std::vector<std::pair<HWND, UINT>> expected{
        {top, WM_USER + 1}, {child, WM_USER + 2}, {top, WM_PAINT}, {child, WM_PAINT}};
    EXPECT_EQ(order, expected) << "posted first, then paints, parents before children, once each";

    // A hidden window is not painted however invalid it is.
    ShowWindow(top, SW_HIDE);
    InvalidateRect(top, nullptr, TRUE);
    windows.Clear();
    driver.RunUntilIdle();
    EXPECT_TRUE(windows.Of(WM_PAINT).empty());
}

TEST_F(MessageQueueTest, UpdateWindowPaintsAtOnce) {
    HWND top = windows.CreateTopLevel("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    driver.RunUntilIdle();
    windows.Clear();
    RECT area{0, 0, 10, 10};
    InvalidateRect(top, &area, FALSE);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(top, &update, FALSE));
    EXPECT_EQ(update.right, 10);
    // Paints without going through the queue, hence a logged WM_PAINT although the loop has not
    // run. That empties the update area, so the second call does nothing.
    UpdateWindow(top);
    EXPECT_EQ(windows.Of(WM_PAINT).size(), 1u);
    EXPECT_FALSE(GetUpdateRect(top, nullptr, FALSE));
    UpdateWindow(top);
    EXPECT_EQ(windows.Of(WM_PAINT).size(), 1u) << "nothing left to paint";
}

TEST_F(MessageQueueTest, TimersFireCoalescedAndStopWhenKilled) {
    HWND hwnd = windows.CreateTopLevel();
    ASSERT_EQ(SetTimer(hwnd, 334, 20, nullptr), 334u);
    MSG msg{};
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE) << "waits for the timer";
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 334u);
    // However long the loop was busy, one WM_TIMER is waiting, not one per period.
    Sleep(80);
    int timers = 0;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_TIMER) ++timers;
    }
    EXPECT_EQ(timers, 1);
    ASSERT_TRUE(KillTimer(hwnd, 334));
    Sleep(40);
    // Two periods of 20 ms have passed since the kill; the filter shows that no WM_TIMER was left
    // over or added.
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_FALSE(KillTimer(hwnd, 334));
}

// Global because a timer procedure is a plain function that gets no user data; the test resets it
// before use.
std::atomic<int> timerProcedureCalls{0};
void CountingTimer(HWND, UINT message, UINT_PTR, DWORD) {
    if (message == WM_TIMER) ++timerProcedureCalls;
}

TEST_F(MessageQueueTest, TimerProcedureIsCalledByDispatch) {
    HWND hwnd = windows.CreateTopLevel();
    timerProcedureCalls = 0;
    // With no window and no id given, the layer picks the id, which is needed later to kill the
    // timer.
    UINT_PTR id = SetTimer(nullptr, 0, 10, CountingTimer);
    ASSERT_NE(id, 0u);
    MSG msg{};
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_TIMER);
    DispatchMessage(&msg);
    EXPECT_EQ(timerProcedureCalls.load(), 1);
    EXPECT_TRUE(windows.Of(WM_TIMER).empty()) << "the procedure, not the window, gets it";
    KillTimer(nullptr, id);
    // The old message is dispatched a second time, standing for one that was fetched before the
    // timer was killed.
    DispatchMessage(&msg);
    EXPECT_EQ(timerProcedureCalls.load(), 1) << "a killed timer's procedure is not called";
    (void)hwnd;
}

TEST_F(MessageQueueTest, TranslateMessageTypesCharactersOfKeys) {
    HWND hwnd = windows.CreateTopLevel("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    driver.RunUntilIdle();
    windows.Clear();
    driver.TypeText("aB3!");
    driver.PressKey(VK_LEFT);
    driver.RunUntilIdle();
    std::string typed;
    for (const auto& entry : windows.Of(WM_CHAR)) typed += static_cast<char>(entry.wParam);
    EXPECT_EQ(typed, "aB3!");
    std::vector<WPARAM> keys;
    for (const auto& entry : windows.Of(WM_KEYDOWN)) keys.push_back(entry.wParam);
    // B and ! each need Shift, whose own key-down shows up; ! is typed as Shift with the 1 key.
    // The arrow key adds a key-down but no character, so there are four characters and seven
    // key-downs.
    std::vector<WPARAM> expected{'A', VK_SHIFT, 'B', '3', VK_SHIFT, '1', VK_LEFT};
    EXPECT_EQ(keys, expected);
    for (const auto& entry : windows.log) EXPECT_EQ(entry.hwnd, hwnd);
}

TEST_F(MessageQueueTest, PeekWithoutRemovingLeavesTheMessage) {
    HWND hwnd = windows.CreateTopLevel();
    driver.RunUntilIdle();
    PostMessage(hwnd, WM_USER + 3, 0, 0);
    MSG msg{};
    EXPECT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    // The message is still there and matches the filter by window and number; this call removes
    // it, so the last one finds nothing.
    EXPECT_TRUE(PeekMessage(&msg, hwnd, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
