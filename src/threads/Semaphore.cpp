/*
 * Wraps a kernel semaphore whose count is 0 or 1: Signal raises it and Wait takes it back to 0,
 * sleeping while it is 0. An initial count of 1 lets the first Wait through without a Signal.
 */
#include "threads/Semaphore.h"

#include <cstdio>

#include "platform/kernel/Kernel.h"
#include "shell/globals.h"

static constexpr const char* kModule = "Semaphore";

Semaphore::Semaphore(int initialCount) : initialCount(initialCount) {
    platform::HANDLE created = platform::CreateSemaphore(nullptr, initialCount, 1, nullptr);
    if (created == nullptr) {
        FATAL("CreateSemaphore", platform::GetLastError());
    }
    handle = created;
}

Semaphore::~Semaphore() {
    if (platform::HANDLE closing = handle.exchange(nullptr)) {
        platform::CloseHandle(closing);
    }
}

void Semaphore::Wait() {
    platform::HANDLE current = handle.load();
    if (current == nullptr) {
        return;
    }
    platform::DWORD rc = platform::WaitForSingleObject(current, platform::INFINITE);
    if (rc != platform::WAIT_OBJECT_0) {
        platform::DWORD error = platform::GetLastError();
        char text[128];
        std::snprintf(text, sizeof text, "cant get lock rc %d error %d\n", static_cast<int>(rc),
                      static_cast<int>(error));
        platform::OutputDebugString(text);
        // The handle is cleared before the fatal report, so that later Wait and Signal calls
        // return at once instead of using a closed handle.
        if (platform::HANDLE closing = handle.exchange(nullptr)) {
            platform::CloseHandle(closing);
        }
        FATAL("WaitForSingleObject", error);
    }
}

void Semaphore::Signal() {
    platform::HANDLE current = handle.load();
    if (current == nullptr) {
        return;
    }
    if (!platform::ReleaseSemaphore(current, 1, nullptr)) {
        platform::DWORD error = platform::GetLastError();
        // Too many posts means the count is already 1, so the wake-up is pending anyway. Two
        // Signals before a Wait let only one Wait through, so a waiter must look at the shared
        // state rather than count signals.
        if (error == platform::ERROR_TOO_MANY_POSTS || error == platform::ERROR_INVALID_PARAMETER) {
            return;
        }
        if (platform::HANDLE closing = handle.exchange(nullptr)) {
            platform::CloseHandle(closing);
        }
        FATAL("ReleaseSemaphore", error);
    }
}
