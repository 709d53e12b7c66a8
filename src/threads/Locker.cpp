/*
 * Wraps a kernel mutex, which already lets its owner take it again, and adds a record of who holds
 * it. Lock and TryLock check the rank order first, then wait, and write the hold count and call
 * site only once the mutex is theirs; Unlock undoes this in reverse. In debug builds a table per
 * thread lists the ranked locks that thread holds, and CheckOrder compares a new request with it.
 */
#include "threads/Locker.h"

#include <cstdio>

#include "platform/kernel/Kernel.h"
#include "shell/globals.h"

static constexpr const char* kModule = "Locker";

namespace {

#ifndef NDEBUG
// The ranked locks the calling thread holds, in the order taken, with the depth
// of its own holds and where it first took each.
struct RankedHold {
    const Locker* locker;
    int depth;
    const char* file;
    int line;
};
constexpr int kMaxRankedHolds = 32;
// One table per thread, so it needs no lock of its own.
thread_local RankedHold rankedHolds[kMaxRankedHolds];
thread_local int rankedHoldCount = 0;

RankedHold* FindHold(const Locker* locker) {
    for (int i = 0; i < rankedHoldCount; ++i) {
        if (rankedHolds[i].locker == locker) return &rankedHolds[i];
    }
    return nullptr;
}
#endif

}  // namespace

Locker::Locker() {
    platform::HANDLE handle = platform::CreateMutex(nullptr, platform::FALSE, nullptr);
    if (handle == nullptr) {
        FATAL("CreateMutex", platform::GetLastError());
    }
    mutex = handle;
}

Locker::~Locker() {
    // The exchange hands the handle to one caller only, so it cannot be closed twice.
    if (platform::HANDLE handle = mutex.exchange(nullptr)) {
        platform::CloseHandle(handle);
    }
}

void Locker::CheckOrder([[maybe_unused]] const char* file, [[maybe_unused]] int line) {
#ifndef NDEBUG
    if (rank == kUnranked || FindHold(this) != nullptr) return;
    for (int i = 0; i < rankedHoldCount; ++i) {
        const RankedHold& held = rankedHolds[i];
        // An equal rank is refused too. A thread holding ranks 10 and 30 that asks for 20 passes
        // the first entry and is reported at the second.
        if (held.locker->Rank() < rank) continue;
        char text[512];
        std::snprintf(text, sizeof text,
                      "lock order broken at %s, %d: takes rank %d while holding rank %d (got at "
                      "%s, %d)\n",
                      file, line, rank, held.locker->Rank(), held.file, held.line);
        platform::OutputDebugString(text);
        ReportFatalCall(file, line, "Locker::Lock order", rank);
    }
#endif
}

void Locker::NoteTaken([[maybe_unused]] const char* file, [[maybe_unused]] int line) {
#ifndef NDEBUG
    if (rank == kUnranked) return;
    // Taking a lock again only deepens its entry, which keeps the first call site. The table limit
    // therefore counts different locks, not holds.
    if (RankedHold* held = FindHold(this)) {
        ++held->depth;
        return;
    }
    if (rankedHoldCount == kMaxRankedHolds) FATAL("Locker::Lock ranked holds", rankedHoldCount);
    rankedHolds[rankedHoldCount++] = {this, 1, file, line};
#endif
}

void Locker::NoteReleased() {
#ifndef NDEBUG
    if (rank == kUnranked) return;
    RankedHold* held = FindHold(this);
    // Only the last release removes the entry, by moving the table's final one into its place:
    // dropping A from A, B, C leaves C, B. CheckOrder looks at every entry, so their order does
    // not matter.
    if (held == nullptr || --held->depth > 0) return;
    *held = rankedHolds[--rankedHoldCount];
#endif
}

void Locker::Lock(const char* file, int line) {
    CheckOrder(file, line);
    if (platform::HANDLE handle = mutex.load()) {
        platform::DWORD rc = platform::WaitForSingleObject(handle, kLockTimeoutMs);
        // Anything but a clean grant ends here, a time-out as well as a mutex abandoned by a
        // thread that ended while holding it. The holder may let go meanwhile, so its call site
        // can be null.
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
    NoteTaken(file, line);
}

bool Locker::TryLock(const char* file, int line, platform::DWORD waitMs) {
    CheckOrder(file, line);
    if (platform::HANDLE handle = mutex.load()) {
        const platform::DWORD rc = platform::WaitForSingleObject(handle, waitMs);
        // Returns before any bookkeeping, so the holder's count and call site stay untouched. The
        // order check has already run by then, and applies even to an attempt that times out.
        if (rc == platform::WAIT_TIMEOUT) return false;
        if (rc != platform::WAIT_OBJECT_0) FATAL("WaitForSingleObject", rc);
    }
    holdCount.fetch_add(1);
    lastFile = file;
    lastLine = line;
    NoteTaken(file, line);
    return true;
}

void Locker::Unlock() {
    // The bookkeeping changes while the mutex is still held, so that the next
    // owner never sees this thread's count or call site.
    NoteReleased();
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

// The caller must hold the lock, because holdCount belongs to the lock and not to the thread. A
// depth of 2 means two Unlocks, the pause and two Locks. What the lock guards may have changed on
// return. The retake passes CheckOrder as a new request, so a ranked lock must not be yielded
// while one of equal or higher rank is held.
void Locker::YieldLock() {
    const int savedCount = holdCount.load();
    // Saved first, because each Unlock clears the call site.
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
