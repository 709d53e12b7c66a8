#pragma once

// Runs one worker thread on behalf of an object. The work is a ThreadTask whose
// Step the thread calls again and again until it finishes or a stop is asked.
//
// The Threadable's own lock guards the task's state, threadHandle and threadId.
// keepRunning is a plain flag: written without the lock, read by the worker
// under it.

#include <atomic>

#include "platform/Types.h"
#include "threads/Locker.h"

class ThreadTask;

class Threadable : public Locker {
  public:
    // Starts the task at once when one is given.
    explicit Threadable(ThreadTask* task = nullptr);
    ~Threadable() override;

    // Stops a running thread and destroys its task first, then runs the new task
    // on a new thread of normal priority. Takes ownership of the task.
    void Start(ThreadTask* task);
    // Asks the thread to stop, waits for it (terminating it after 5000 ms), and
    // destroys the task. A user whose task is embedded in itself sets task to null
    // first, so that it is not destroyed.
    void Stop();
    void WaitForEnd();
    // Asks for a stop without waiting and without the lock.
    void RequestStop();

    static constexpr platform::DWORD kStopTimeoutMs = 5000;

    // Owned unless the user embeds the task in itself (see Stop).
    ThreadTask* task = nullptr;
    std::atomic<int> keepRunning{0};
    platform::HANDLE threadHandle = nullptr;  // closed by the ending thread itself
    platform::DWORD threadId = 0;
};

class ThreadTask {
  public:
    enum State {
        TaskCreated = 1,
        TaskRunning = 2,
        TaskFinished = 3,  // Step returned non-zero
        TaskDone = 4,      // set by the task itself when its work is complete
        TaskStopped = 5,   // a stop was asked while it ran
    };

    explicit ThreadTask(Threadable* owner) : owner(owner) {}
    virtual ~ThreadTask() = default;

    // Runs without the owner's lock. 0: call again; anything else: finished.
    virtual int Step() = 0;

    // 1 when a stop was asked (the running state becomes TaskStopped), else 0.
    int ShouldStop();
    // Ends the task's own thread at its next pass through the loop.
    void StopRunning();

    // The thread routine; its parameter is the task.
    static platform::DWORD ThreadMain(void* parameter);

    int state = TaskCreated;  // under the owner's lock
    Threadable* owner;        // not owned
};
