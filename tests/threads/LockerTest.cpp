/*
 * Checks the recursive lock, its scoped holder and its rank order, mostly by setting a second
 * thread against the test's own. The test thread takes the lock, spawns a body that wants it too,
 * and reads the outcome from an atomic flag, the thread's exit code or the captured error text.
 * Short sleeps give the other thread time to reach the lock. Waits that are too long end a worker
 * thread but the whole process on the interface thread, so the latter case runs as a death test.
 */
#include "threads/Locker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/Kernel.h"
#include "shell/globals.h"

using namespace platform;
using testing::HasSubstr;

namespace {

// Runs a callable on a new thread. Only its address is passed, so the callable must outlive the
// thread; the tests keep it in a local variable and wait for the thread before leaving.
template <typename F>
HANDLE Spawn(F* body) {
    return CreateThread(
        nullptr, 0, [](void* raw) -> DWORD { return (*static_cast<F*>(raw))(); }, body, 0, nullptr);
}

// Waits for the thread, fetches its exit code and closes the handle, so a handle may be given to
// it once. The default timeout must stay above the lock's own timeout for the test in which a
// worker waits that long.
DWORD ExitCodeOf(HANDLE thread, DWORD timeout = 10000) {
    EXPECT_EQ(WaitForSingleObject(thread, timeout), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

}  // namespace

TEST(Locker, NestedLocksCountHoldsAndUnlockClearsTheCallSite) {
    Locker lock;
    EXPECT_EQ(lock.HoldCount(), 0);
    EXPECT_EQ(lock.LastLine(), -1);
    lock.Lock("First", 10);
    lock.Lock("Second", 20);
    EXPECT_EQ(lock.HoldCount(), 2);
    EXPECT_STREQ(lock.LastFile(), "Second");
    EXPECT_EQ(lock.LastLine(), 20);
    lock.Unlock();
    // The outer hold remains, but the recorded owner is empty until the next Lock.
    EXPECT_EQ(lock.HoldCount(), 1);
    EXPECT_EQ(lock.LastFile(), nullptr);
    EXPECT_EQ(lock.LastLine(), -1);
    lock.Unlock();
    EXPECT_EQ(lock.HoldCount(), 0);
}

// Two holds need two unlocks: after the first the count is 1 and the other thread must still be
// waiting, which the flag shows after the sleep.
TEST(Locker, ExcludesOtherThreadsUntilFullyUnlocked) {
    Locker lock;
    std::atomic<bool> got{false};
    lock.Lock("Test", 1);
    lock.Lock("Test", 2);
    auto body = [&] {
        lock.Lock("Other", 3);
        got = true;
        lock.Unlock();
        return DWORD{0};
    };
    HANDLE thread = Spawn(&body);
    lock.Unlock();
    Sleep(100);
    EXPECT_FALSE(got);
    lock.Unlock();
    EXPECT_EQ(ExitCodeOf(thread), 0u);
    EXPECT_TRUE(got);
}

// The main thread never lets go while the worker waits, so the worker's own return of 0 is not
// reached and its exit code is -1. The 258 in the expected text is WAIT_TIMEOUT.
TEST(Locker, LockHeldTooLongEndsTheWaitingWorkerNamingBothCallSites) {
    Locker lock;
    lock.Lock("HolderModule", 111);
    auto body = [&] {
        lock.Lock("WaiterModule", 222);
        return DWORD{0};
    };
    testing::internal::CaptureStderr();
    DWORD start = GetTickCount();
    HANDLE thread = Spawn(&body);
    DWORD code = ExitCodeOf(thread);
    DWORD elapsed = GetTickCount() - start;
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, static_cast<DWORD>(-1));
    EXPECT_GE(elapsed, Locker::kLockTimeoutMs);
    EXPECT_THAT(output,
                HasSubstr("cant get lock at WaiterModule, 222 (last got at HolderModule, 111) "
                          "rc 258 error"));
    EXPECT_THAT(output, HasSubstr("because WaitForSingleObject returned error 258\n"));
    lock.Unlock();
}

// The threadsafe style runs the program anew for the death test, so main records that process's
// own thread as the interface thread. An exit status keeps eight bits, which turns -1 into 255.
TEST(LockerDeathTest, LockHeldTooLongOnTheInterfaceThreadEndsTheProcess) {
    EXPECT_EXIT(
        {
            Locker lock;
            auto body = [&] {
                lock.Lock("Holder", 5);
                // Holds the lock past the waiter's timeout. The shorter sleep after the spawn lets
                // this thread take the lock first.
                Sleep(10000);
                return DWORD{0};
            };
            Spawn(&body);
            Sleep(200);
            lock.Lock("Waiter", 6);
        },
        testing::ExitedWithCode(255), "cant get lock at Waiter, 6 \\(last got at Holder, 5\\)");
}

// The other thread can get in only if the yield gives up all three holds, as a single remaining
// one would still exclude it. The flag is read straight after the yield, so the other thread must
// have had its turn within it.
TEST(Locker, YieldLockLetsAnotherThreadInAndRestoresDepthAndCallSite) {
    Locker lock;
    for (int i = 0; i < 3; ++i) lock.Lock("Yielder", 77);
    std::atomic<bool> got{false};
    auto body = [&] {
        lock.Lock("Other", 1);
        got = true;
        lock.Unlock();
        return DWORD{0};
    };
    HANDLE thread = Spawn(&body);
    Sleep(50);
    EXPECT_FALSE(got);
    lock.YieldLock();
    EXPECT_TRUE(got);
    EXPECT_EQ(lock.HoldCount(), 3);
    EXPECT_STREQ(lock.LastFile(), "Yielder");
    EXPECT_EQ(lock.LastLine(), 77);
    EXPECT_EQ(ExitCodeOf(thread), 0u);
    for (int i = 0; i < 3; ++i) lock.Unlock();
    EXPECT_EQ(lock.HoldCount(), 0);
}

// With nothing held there is nothing to give up or take back, so the count must stay 0 and not go
// negative.
TEST(Locker, YieldLockWithoutAHoldOnlySleeps) {
    Locker lock;
    DWORD start = GetTickCount();
    lock.YieldLock();
    EXPECT_GE(GetTickCount() - start, 100u);
    EXPECT_EQ(lock.HoldCount(), 0);
}

TEST(ScopedLock, HoldsForItsScopeWithItsCallSite) {
    Locker lock;
    {
        ScopedLock hold(lock, "Scoped", 42);
        EXPECT_EQ(lock.HoldCount(), 1);
        EXPECT_STREQ(lock.LastFile(), "Scoped");
        EXPECT_EQ(lock.LastLine(), 42);
        {
            ScopedLock inner(lock, "Inner", 43);
            EXPECT_EQ(lock.HoldCount(), 2);
        }
        EXPECT_EQ(lock.HoldCount(), 1);
    }
    EXPECT_EQ(lock.HoldCount(), 0);
    EXPECT_EQ(lock.LastFile(), nullptr);

    // An exception that leaves the scope lets the lock go, so another thread
    // gets it at once.
    try {
        ScopedLock hold(lock, "Throwing", 50);
        throw ErrorText("gone");
    } catch (const ErrorText&) {
    }
    EXPECT_EQ(lock.HoldCount(), 0);
    std::atomic<bool> got{false};
    auto body = [&] {
        ScopedLock hold(lock, "Other", 1);
        got = true;
        return DWORD{0};
    };
    // A timeout of one second, well below the default, shows that the thread did not have to wait
    // for a lock left behind.
    EXPECT_EQ(ExitCodeOf(Spawn(&body), 1000), 0u);
    EXPECT_TRUE(got);

    // Released early, it does not unlock a second time at the end.
    lock.Lock("Outer", 60);
    {
        // The outer hold makes a second unlock visible: it would bring the count from 1 to 0.
        ScopedLock hold(lock, "Early", 61);
        hold.Release();
        EXPECT_EQ(lock.HoldCount(), 1);
    }
    EXPECT_EQ(lock.HoldCount(), 1);
    lock.Unlock();
}

// Ranked locks: taken in rising rank, again while held, or alongside unranked
// ones, they pass; a lower rank after a higher one ends the process in debug
// builds, naming both call sites.
TEST(LockerDeathTest, RankedLocksTakenAgainstTheirOrderEndTheProcess) {
#ifdef NDEBUG
    GTEST_SKIP() << "the lock order is checked in debug builds";
#else
    Locker low;
    Locker high;
    Locker free;
    low.SetRank(1);
    high.SetRank(2);
    {
        // Rank 1, unranked, rank 2, then rank 1 again: the last passes only because this thread
        // already holds that lock.
        ScopedLock a(low, "Test", 1);
        ScopedLock b(free, "Test", 2);
        ScopedLock c(high, "Test", 3);
        ScopedLock d(low, "Test", 4);  // held already
    }
    {
        // Once the higher one is let go, the lower one may be taken.
        { ScopedLock c(high, "Test", 5); }
        ScopedLock a(low, "Test", 6);
    }
    EXPECT_DEATH(
        {
            ScopedLock c(high, "HighModule", 7);
            ScopedLock a(low, "LowModule", 8);
        },
        "lock order broken at LowModule, 8: takes rank 1 while holding rank 2 \\(got at "
        "HighModule, 7\\)");
    // A yield gives the holds up and takes them back without breaking it.
    high.Lock("Test", 9);
    high.Lock("Test", 10);
    high.YieldLock();
    EXPECT_EQ(high.HoldCount(), 2);
    high.Unlock();
    high.Unlock();
    // A record of the higher rank left over from the yield or the unlocks would end the process
    // here.
    ScopedLock a(low, "Test", 11);
#endif
}
