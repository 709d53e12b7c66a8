#pragma once

// A recursive lock that remembers where it was last taken. A lock that cannot be
// had within 2000 ms is taken for a deadlock: the waiting and the last holding
// call sites go to the debugger output and the waiting thread ends through the
// fatal-error path.
//
// Any thread may lock. The bookkeeping (hold count, last call site) is written
// only by the thread that holds the lock.
//
// A lock held for a scope is held by a ScopedLock, which passes its call site on
// like a Lock call; Lock and Unlock by hand remain for holds that do not follow
// a scope (a lock given up while waiting, YieldLock).
//
// Lock order: a lock may be given a rank (SetRank). A thread that holds ranked
// locks may take another ranked lock only when its rank is above every rank it
// holds (taking again one it holds is always allowed). Debug builds check this
// at every Lock and end the process through the fatal path when it is broken,
// naming both call sites; release builds do not look.

#include <atomic>

#include "platform/Types.h"

class Locker {
  public:
    Locker();
    virtual ~Locker();
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

    // Every call site passes its own module name and source line.
    void Lock(const char* file, int line);
    // The same, but gives up after waitMs (well below the deadlock limit) and
    // returns false: for work that may as well be skipped, such as a paint
    // while the render holds a lock for a slow buffer. True when taken.
    bool TryLock(const char* file, int line, platform::DWORD waitMs);
    void Unlock();
    // Lets other threads in for 100 ms while the caller keeps its logical
    // ownership: the same depth and call site are taken back afterwards.
    void YieldLock();

    // The rank in the lock order; kUnranked (the default) takes no part in it.
    // Set before any thread may take the lock.
    void SetRank(int newRank) { rank = newRank; }
    int Rank() const { return rank; }
    static constexpr int kUnranked = -1;

    int HoldCount() const { return holdCount.load(std::memory_order_relaxed); }
    const char* LastFile() const { return lastFile.load(std::memory_order_relaxed); }
    int LastLine() const { return lastLine.load(std::memory_order_relaxed); }

    static constexpr platform::DWORD kLockTimeoutMs = 2000;

  private:
    // Debug builds: the ranked locks this thread holds; fatal when this one
    // comes against their order.
    void CheckOrder(const char* file, int line);
    void NoteTaken(const char* file, int line);
    void NoteReleased();

    std::atomic<platform::HANDLE> mutex{nullptr};  // null after a failure closed it
    // Diagnostic, read by a waiting thread when it gives up: atomics, so that a
    // reader never sees a torn value.
    std::atomic<const char*> lastFile{nullptr};
    std::atomic<int> lastLine{-1};
    std::atomic<int> holdCount{0};
    int rank = kUnranked;
};

// Holds a lock from its construction to the end of the scope, recording the
// call site as Lock does:
//     ScopedLock hold(*this, kModule, __LINE__);
class ScopedLock {
  public:
    [[nodiscard]] ScopedLock(Locker& locker, const char* file, int line) : locker(locker) {
        locker.Lock(file, line);
    }
    ~ScopedLock() {
        if (held) locker.Unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    // Gives the lock up before the end of the scope: before a fatal report,
    // which does not return, so that no other thread is kept waiting for it.
    void Release() {
        if (held) locker.Unlock();
        held = false;
    }

  private:
    Locker& locker;
    bool held = true;
};

// A TryLock held to the end of the scope when it was had.
class ScopedTryLock {
  public:
    [[nodiscard]] ScopedTryLock(Locker& locker, const char* file, int line, platform::DWORD waitMs)
        : locker(locker), held(locker.TryLock(file, line, waitMs)) {}
    ~ScopedTryLock() {
        if (held) locker.Unlock();
    }
    ScopedTryLock(const ScopedTryLock&) = delete;
    ScopedTryLock& operator=(const ScopedTryLock&) = delete;

    bool Held() const { return held; }

  private:
    Locker& locker;
    bool held;
};
