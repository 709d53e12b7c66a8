#include "threads/Locker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/Kernel.h"
#include "shell/globals.h"

using namespace platform;
using testing::HasSubstr;

namespace {

template <typename F>
HANDLE Spawn(F* body) {
    return CreateThread(
        nullptr, 0, [](void* raw) -> DWORD { return (*static_cast<F*>(raw))(); }, body, 0, nullptr);
}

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

TEST(LockerDeathTest, LockHeldTooLongOnTheInterfaceThreadEndsTheProcess) {
    EXPECT_EXIT(
        {
            Locker lock;
            auto body = [&] {
                lock.Lock("Holder", 5);
                Sleep(10000);
                return DWORD{0};
            };
            Spawn(&body);
            Sleep(200);
            lock.Lock("Waiter", 6);
        },
        testing::ExitedWithCode(255), "cant get lock at Waiter, 6 \\(last got at Holder, 5\\)");
}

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

TEST(Locker, YieldLockWithoutAHoldOnlySleeps) {
    Locker lock;
    DWORD start = GetTickCount();
    lock.YieldLock();
    EXPECT_GE(GetTickCount() - start, 100u);
    EXPECT_EQ(lock.HoldCount(), 0);
}
