#pragma once

// A binary semaphore used as a wake-up signal between a producer and a consumer
// thread: signalling an already signalled semaphore changes nothing.

#include <atomic>

#include "platform/Types.h"

class Semaphore {
  public:
    explicit Semaphore(int initialCount);
    virtual ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Waits without a time-out.
    void Wait();
    void Signal();

    int InitialCount() const { return initialCount; }

  private:
    std::atomic<platform::HANDLE> handle{nullptr};  // null after a failure closed it
    int initialCount;
};
