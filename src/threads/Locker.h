#pragma once

// A recursive lock that remembers where it was last taken. A lock that cannot be
// had within 2000 ms is taken for a deadlock: the waiting and the last holding
// call sites go to the debugger output and the waiting thread ends through the
// fatal-error path.
//
// Any thread may lock. The bookkeeping (hold count, last call site) is written
// only by the thread that holds the lock.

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
    void Unlock();
    // Lets other threads in for 100 ms while the caller keeps its logical
    // ownership: the same depth and call site are taken back afterwards.
    void YieldLock();

    int HoldCount() const { return holdCount.load(std::memory_order_relaxed); }
    const char* LastFile() const { return lastFile.load(std::memory_order_relaxed); }
    int LastLine() const { return lastLine.load(std::memory_order_relaxed); }

    static constexpr platform::DWORD kLockTimeoutMs = 2000;

  private:
    std::atomic<platform::HANDLE> mutex{nullptr};  // null after a failure closed it
    // Diagnostic, read by a waiting thread when it gives up: atomics, so that a
    // reader never sees a torn value.
    std::atomic<const char*> lastFile{nullptr};
    std::atomic<int> lastLine{-1};
    std::atomic<int> holdCount{0};
};
