/*
 * Tests the Win32-style kernel calls of the platform layer: threads, events, mutexes, semaphores,
 * waits, the last error and time. Spawn starts a lambda on a thread of the layer and ExitCodeOf
 * waits for it, so a thread reports its findings through its exit code, often a wait result or 0
 * for success. Several lambdas refer to locals of the test, so a spawned thread must have ended
 * before its test returns. The death tests run in a child process because they check what happens
 * while a process exits.
 */
#include "platform/kernel/Kernel.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <vector>

using namespace platform;

namespace {

// Runs a lambda on a thread of the layer and returns the thread's handle.
template <typename F>
HANDLE Spawn(F* body, DWORD* id = nullptr) {
    // Only the pointer travels to the thread, so the lambda must live until the thread ends; a
    // temporary would dangle. The caller has to close the handle.
    return CreateThread(
        nullptr, 0, [](void* raw) -> DWORD { return (*static_cast<F*>(raw))(); }, body, 0, id);
}

DWORD ExitCodeOf(HANDLE thread) {
    // The limit of 5 seconds turns a hung thread into a failure instead of a stuck test run. The
    // handle stays open for the caller.
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    return code;
}

}  // namespace

TEST(KernelThreads, ExitCodeComesFromReturnExitThreadOrTermination) {
    auto returns = [] { return DWORD{7}; };
    auto exits = []() -> DWORD { ExitThread(42); };
    // The gate is never set, so the third thread ends only through TerminateThread.
    HANDLE gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    auto waits = [&] { return WaitForSingleObject(gate, INFINITE) == WAIT_OBJECT_0 ? 0u : 1u; };

    HANDLE a = Spawn(&returns);
    HANDLE b = Spawn(&exits);
    HANDLE c = Spawn(&waits);
    EXPECT_EQ(ExitCodeOf(a), 7u);
    EXPECT_EQ(ExitCodeOf(b), 42u);

    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(c, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(c, 50), WAIT_TIMEOUT);
    // The thread waits on an event without a time-out, and still ends.
    EXPECT_TRUE(TerminateThread(c, static_cast<DWORD>(-1)));
    EXPECT_EQ(ExitCodeOf(c), static_cast<DWORD>(-1));

    for (HANDLE h : {a, b, c, gate}) EXPECT_TRUE(CloseHandle(h));
}

TEST(KernelThreads, CreatedThreadKnowsTheIdItWasGiven) {
    std::atomic<DWORD> seen{0};
    auto body = [&] {
        seen = GetCurrentThreadId();
        return DWORD{0};
    };
    DWORD id = 0;
    HANDLE thread = Spawn(&body, &id);
    ExitCodeOf(thread);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(seen.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    CloseHandle(thread);
}

TEST(KernelThreads, PriorityRequestIsRememberedEvenWhenRefused) {
    HANDLE gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // The gate keeps the thread alive while its priority is set and read; SetEvent then lets it
    // finish before the locals it refers to are gone.
    auto body = [&] { return WaitForSingleObject(gate, 5000); };
    HANDLE thread = Spawn(&body);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
    SetEvent(gate);
    ExitCodeOf(thread);
    CloseHandle(thread);
    CloseHandle(gate);
}

TEST(KernelEvents, PulseWakesEveryCurrentWaiterAndLeavesTheEventReset) {
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> waiting{0};
    auto body = [&] {
        // The count rises just before the wait, so reaching three does not yet prove that the
        // threads are waiting; the pause after the loop covers the gap. A thread that missed the
        // pulse would stay blocked for up to 10 seconds, longer than the 5 that ExitCodeOf allows.
        ++waiting;
        return WaitForSingleObject(event, 10000);
    };
    std::vector<HANDLE> threads;
    for (int i = 0; i < 3; ++i) threads.push_back(Spawn(&body));
    while (waiting < 3) Sleep(1);
    Sleep(100);  // let all three reach their wait
    EXPECT_TRUE(PulseEvent(event));
    for (HANDLE t : threads) {
        EXPECT_EQ(ExitCodeOf(t), WAIT_OBJECT_0);
        CloseHandle(t);
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(KernelEvents, PulseWithNobodyWaitingIsLost) {
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    PulseEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
    SetEvent(event);
    // A manual-reset event stays set for every waiter until reset.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(KernelEvents, AutoResetEventReleasesOneWait) {
    // Created already set; the first wait consumes the signal, so the second finds the event
    // reset.
    HANDLE event = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(KernelWaits, TimedWaitReturnsItsTimeOutAfterTheTime) {
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    DWORD start = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(event, 120), WAIT_TIMEOUT);
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x00000070
    // is 0x80, or 128 ms.
    EXPECT_GE(GetTickCount() - start, 120u);
    CloseHandle(event);
}

TEST(KernelWaits, InvalidOrClosedHandlesFailWithoutCrashing) {
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(CloseHandle(event));
    // Cleared first so that ERROR_INVALID_HANDLE can only come from the failing wait.
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_FALSE(SetEvent(event));
    EXPECT_FALSE(ReleaseMutex(nullptr));
    DWORD code;
    EXPECT_FALSE(GetExitCodeThread(reinterpret_cast<HANDLE>(0x12345), &code));
}

TEST(KernelWaits, LastErrorBelongsToEachThread) {
    SetLastError(1234);
    auto body = [] {
        SetLastError(99);
        return GetLastError();
    };
    HANDLE thread = Spawn(&body);
    EXPECT_EQ(ExitCodeOf(thread), 99u);
    // The other thread's 99 must not show here, and the successful calls in ExitCodeOf must leave
    // 1234 alone.
    EXPECT_EQ(GetLastError(), 1234u);
    CloseHandle(thread);
}

TEST(KernelMutex, IsRecursiveAndOnlyTheOwnerReleases) {
    HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    // A second wait by the owner succeeds and counts, so two releases are needed and the third one
    // fails.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    auto other = [&] {
        DWORD rc = WaitForSingleObject(mutex, 50);
        BOOL released = ReleaseMutex(mutex);
        // The last error is per thread, so ERROR_NOT_OWNER has to be checked here and folded into
        // the exit code: 0 if all three conditions hold, otherwise 1.
        return rc == WAIT_TIMEOUT && !released && GetLastError() == ERROR_NOT_OWNER ? 0u : 1u;
    };
    HANDLE thread = Spawn(&other);
    EXPECT_EQ(ExitCodeOf(thread), 0u);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    CloseHandle(thread);
    CloseHandle(mutex);
}

TEST(KernelMutex, MutexOfAnEndedOwnerIsAbandonedOnce) {
    HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
    auto body = [&] { return WaitForSingleObject(mutex, 0); };
    HANDLE thread = Spawn(&body);
    EXPECT_EQ(ExitCodeOf(thread), WAIT_OBJECT_0);
    // WAIT_ABANDONED still grants ownership, which is why the release succeeds. This wait also
    // uses up the abandoned mark, so the next one returns WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(thread);
    CloseHandle(mutex);
}

// The process may end while threads still use their handles (a sound device's
// callback thread, a worker): exit-time destructors must not take the handles
// away from under them. A thread that finds its mutex gone ends the process
// with 3, one that crashes with a signal. The window is short, so the exit is
// tried several times.
TEST(KernelMutexDeathTest, HandlesStayValidForThreadsThatRunWhileTheProcessExits) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The block runs in a child process, so each attempt starts with fresh statics and
        // threads. The mutex and the counter are static because the thread body captures nothing.
        EXPECT_EXIT(
            {
                static HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
                static std::atomic<int> running{0};
                auto body = [](void*) -> DWORD {
                    running.fetch_add(1);
                    for (;;) {
                        if (WaitForSingleObject(mutex, 1000) != WAIT_OBJECT_0 ||
                            !ReleaseMutex(mutex)) {
                            // _exit skips the exit-time clean-up, so code 3 gets out even while
                            // another thread is already inside exit.
                            _exit(3);
                        }
                    }
                };
                for (int i = 0; i < 8; ++i) CreateThread(nullptr, 0, body, nullptr, 0, nullptr);
                while (running.load() < 8) Sleep(1);
                Sleep(10);
                std::exit(0);
            },
            testing::ExitedWithCode(0), "")
            << "attempt " << attempt;
    }
}

TEST(KernelSemaphore, ReleasePastTheMaximumFailsWith298) {
    HANDLE semaphore = CreateSemaphore(nullptr, 0, 2, nullptr);
    LONG previous = -1;
    // The count goes from 0 to its maximum of 2. One more would make 3, so that release fails and
    // changes nothing, as the two good waits and the timed-out third show.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(previous, 0);
    SetLastError(0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    // An initial count above the maximum gives no semaphore at all.
    EXPECT_EQ(CreateSemaphore(nullptr, 3, 2, nullptr), nullptr);
    CloseHandle(semaphore);
}

TEST(KernelTime, SystemTimeHasItsMilliseconds) {
    SYSTEMTIME time{};
    GetSystemTime(&time);
    EXPECT_GE(time.wYear, 2024);
    EXPECT_GE(time.wMonth, 1);
    EXPECT_LE(time.wMonth, 12);
    EXPECT_LT(time.wMilliseconds, 1000);
    DWORD before = GetTickCount();
    Sleep(30);
    EXPECT_GE(GetTickCount() - before, 30u);
}

// exit() runs the calling thread's destructors before the exit-time clean-up,
// which still locks and waits on that thread (closing the main window does).
TEST(KernelExitDeathTest, TheExitTimeCleanUpStillLocksOnTheThreadThatCalledExit) {
    EXPECT_EXIT(
        {
            GetCurrentThreadId();
            std::atexit([] {
                HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
                const bool locked = WaitForSingleObject(mutex, 100) == WAIT_OBJECT_0;
                const bool released = ReleaseMutex(mutex) != FALSE;
                CloseHandle(mutex);
                // Ends the process from inside the handler, so exit code 3 proves that it ran; the
                // plain exit would have given 0.
                std::_Exit(locked && released ? 3 : 4);
            });
            std::exit(0);
        },
        testing::ExitedWithCode(3), "");
}
