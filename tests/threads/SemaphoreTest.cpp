/*
 * Checks that the semaphore holds at most one signal and that its initial value decides whether
 * the first wait blocks. Each test lets a helper thread wait, and takes a thread still running
 * after 150 ms as blocked.
 */
#include "threads/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/Kernel.h"

using namespace platform;

namespace {

// A thread that waits on the semaphore once and then raises a flag.
struct Waiter {
    // The thread starts after the reference and the flag are initialised, and it does not touch
    // the handle, which may still be unset when it runs.
    explicit Waiter(Semaphore& semaphore) : semaphore(semaphore) {
        handle = CreateThread(nullptr, 0, &Waiter::Run, this, 0, nullptr);
    }
    ~Waiter() {
        // The thread uses this object, so it should have ended before the members go; tests
        // therefore signal a blocked waiter before leaving.
        WaitForSingleObject(handle, 5000);
        CloseHandle(handle);
    }
    static DWORD Run(void* raw) {
        auto* self = static_cast<Waiter*>(raw);
        self->semaphore.Wait();
        self->passed = true;
        return 0;
    }
    bool PassedWithin(DWORD ms) const {
        return WaitForSingleObject(handle, ms) == WAIT_OBJECT_0 && passed;
    }
    Semaphore& semaphore;
    std::atomic<bool> passed{false};
    HANDLE handle;
};

}  // namespace

TEST(Semaphore, InitialZeroBlocksTheFirstWaitUntilSignalled) {
    Semaphore semaphore(0);
    Waiter waiter(semaphore);
    EXPECT_FALSE(waiter.PassedWithin(150));
    semaphore.Signal();
    EXPECT_TRUE(waiter.PassedWithin(5000));
}

TEST(Semaphore, SignalledTwiceStaysSignalledOnlyOnce) {
    Semaphore semaphore(0);
    testing::internal::CaptureStderr();
    semaphore.Signal();
    semaphore.Signal();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Uses up the single stored signal, so the waiter that follows must block.
    semaphore.Wait();  // the one signal
    Waiter waiter(semaphore);
    EXPECT_FALSE(waiter.PassedWithin(150));
    semaphore.Signal();
    EXPECT_TRUE(waiter.PassedWithin(5000));
}

TEST(Semaphore, InitialOnePassesTheFirstWait) {
    Semaphore semaphore(1);
    Waiter waiter(semaphore);
    EXPECT_TRUE(waiter.PassedWithin(5000));
}
