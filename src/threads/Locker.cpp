#include "threads/Locker.h"

#include <cstdio>

#include "platform/kernel/Kernel.h"
#include "shell/globals.h"

static constexpr const char* kModule = "Locker";

Locker::Locker() {
    platform::HANDLE handle = platform::CreateMutex(nullptr, platform::FALSE, nullptr);
    if (handle == nullptr) {
        FATAL("CreateMutex", platform::GetLastError());
    }
    mutex = handle;
}

Locker::~Locker() {
    if (platform::HANDLE handle = mutex.exchange(nullptr)) {
        platform::CloseHandle(handle);
    }
}

void Locker::Lock(const char* file, int line) {
    if (platform::HANDLE handle = mutex.load()) {
        platform::DWORD rc = platform::WaitForSingleObject(handle, kLockTimeoutMs);
        if (rc != platform::WAIT_OBJECT_0) {
            platform::DWORD error = platform::GetLastError();
            const char* holder = lastFile.load();
            char text[512];
            std::snprintf(text, sizeof text,
                          "cant get lock at %s, %d (last got at %s, %d) rc %d error %d\n", file,
                          line, holder != nullptr ? holder : "", lastLine.load(),
                          static_cast<int>(rc), static_cast<int>(error));
            platform::OutputDebugString(text);
            if (platform::HANDLE closing = mutex.exchange(nullptr)) {
                platform::CloseHandle(closing);
            }
            FATAL("WaitForSingleObject", rc);
        }
    }
    holdCount.fetch_add(1);
    lastFile = file;
    lastLine = line;
}

void Locker::Unlock() {
    // The bookkeeping changes while the mutex is still held, so that the next
    // owner never sees this thread's count or call site.
    holdCount.fetch_sub(1);
    lastFile = nullptr;
    lastLine = -1;
    if (platform::HANDLE handle = mutex.load()) {
        if (!platform::ReleaseMutex(handle)) {
            mutex = nullptr;
            FATAL("ReleaseMutex", platform::GetLastError());
        }
    }
}

void Locker::YieldLock() {
    const int savedCount = holdCount.load();
    const char* savedFile = lastFile.load();
    const int savedLine = lastLine.load();
    if (savedCount > 0) {
        while (holdCount.load() > 0) {
            Unlock();
        }
    }
    platform::Sleep(100);
    for (int i = 0; i < savedCount; ++i) {
        Lock(savedFile, savedLine);
    }
}
