/*
 * Checks how an owner object runs a task on a thread, stops it and destroys it. Each test scripts
 * the task's step as a lambda, starts it behind a closed gate, duplicates the thread handle, and
 * only then opens the gate. The duplicate is needed because the thread closes the owner's handle
 * when it ends by itself. The owner owns its task: Stop, a new Start and the owner's destructor
 * destroy it, so a test may read a task only until then.
 */
#include "threads/Threadable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "platform/kernel/Kernel.h"

using namespace platform;

namespace {

// A task whose steps are given by the test. It counts its destruction, and its
// first step waits for a gate so that the test can take a handle of the thread
// before the thread closes its own.
class ScriptedTask : public ThreadTask {
  public:
    ScriptedTask(Threadable* owner, std::function<int(ScriptedTask&)> step,
                 std::atomic<int>* destroyed = nullptr)
        : ThreadTask(owner), step(std::move(step)), destroyed(destroyed) {
        // A manual-reset event: once opened it stays open, so only steps before that moment wait.
        gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    }
    ~ScriptedTask() override {
        // The counter lies outside the task, so a test can still read it when the task is gone.
        if (destroyed != nullptr) ++*destroyed;
        CloseHandle(gate);
    }
    int Step() override {
        WaitForSingleObject(gate, 10000);
        ++steps;
        return step(*this);
    }
    void Open() { SetEvent(gate); }

    std::function<int(ScriptedTask&)> step;
    std::atomic<int>* destroyed;
    std::atomic<int> steps{0};
    HANDLE gate;
};

// Starts the task and returns a handle of its thread that stays valid after the
// thread has closed the owner's handle.
HANDLE StartAndHold(Threadable& owner, ScriptedTask* task) {
    // The task's gate must still be closed here. Otherwise the thread could finish and clear the
    // owner's handle before it is duplicated.
    owner.Start(task);
    owner.Lock("Test", __LINE__);
    HANDLE own = nullptr;
    EXPECT_NE(owner.threadHandle, nullptr);
    DuplicateHandle(GetCurrentProcess(), owner.threadHandle, GetCurrentProcess(), &own, 0, FALSE,
                    0);
    owner.Unlock();
    return own;
}

DWORD ExitCodeOf(HANDLE thread) {
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

// Takes the owner's lock for the read, as the task changes its state under the same lock.
int StateOf(Threadable& owner, ThreadTask& task) {
    owner.Lock("Test", __LINE__);
    int state = task.state;
    owner.Unlock();
    return state;
}

}  // namespace

TEST(Threadable, StepReturningNonZeroFinishesWithExitCodeOne) {
    Threadable owner;
    auto* task = new ScriptedTask(&owner, [](ScriptedTask&) { return 1; });
    HANDLE thread = StartAndHold(owner, task);
    task->Open();
    EXPECT_EQ(ExitCodeOf(thread), 1u);
    // The task outlives its thread when the thread ends by itself, so it can still be read here.
    EXPECT_EQ(StateOf(owner, *task), ThreadTask::TaskFinished);
    EXPECT_EQ(task->steps, 1);
    // The thread closed its own handle.
    owner.Lock("Test", __LINE__);
    EXPECT_EQ(owner.threadHandle, nullptr);
    EXPECT_EQ(owner.threadId, 0u);
    owner.Unlock();
}

// The step returns 0, which alone would bring another pass. Clearing the run flag ends the loop
// instead, so there is one step, the exit code is 0 and not 1, and the state set by the step
// remains.
TEST(Threadable, TaskDoneAndStopRunningEndsAtTheNextPassWithExitCodeZero) {
    Threadable owner;
    auto* task = new ScriptedTask(&owner, [&owner](ScriptedTask& self) {
        owner.Lock("Task", __LINE__);
        self.state = ThreadTask::TaskDone;
        owner.Unlock();
        self.StopRunning();
        return 0;
    });
    HANDLE thread = StartAndHold(owner, task);
    task->Open();
    EXPECT_EQ(ExitCodeOf(thread), 0u);
    EXPECT_EQ(StateOf(owner, *task), ThreadTask::TaskDone);
    EXPECT_EQ(task->steps, 1);
    EXPECT_EQ(owner.keepRunning, 0);
}

TEST(Threadable, StopDuringStepsEndsStoppedWithExitCodeZero) {
    Threadable owner;
    std::atomic<int> destroyed{0};
    auto* task = new ScriptedTask(
        &owner,
        [](ScriptedTask& self) {
            Sleep(5);
            // Returns 0 until a stop is asked for, so the steps repeat until then.
            return self.ShouldStop();
        },
        &destroyed);
    HANDLE thread = StartAndHold(owner, task);
    task->Open();
    while (task->steps < 3) Sleep(1);
    // Destroys the task, so the pointer above must not be used from here on.
    owner.Stop();
    EXPECT_EQ(ExitCodeOf(thread), 0u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(owner.task, nullptr);
}

// The first task's steps return 0 for ever, so only the second Start can end it. Its destruction
// is checked right after that call, which must therefore have waited for the old thread.
TEST(Threadable, StartOnARunningObjectStopsItAndDestroysItsTaskFirst) {
    Threadable owner;
    std::atomic<int> firstDestroyed{0};
    auto* first = new ScriptedTask(
        &owner, [](ScriptedTask&) { return 0; }, &firstDestroyed);
    HANDLE firstThread = StartAndHold(owner, first);
    first->Open();
    Sleep(20);

    std::atomic<int> secondDestroyed{0};
    auto* second = new ScriptedTask(
        &owner, [](ScriptedTask&) { return 1; }, &secondDestroyed);
    owner.Start(second);
    EXPECT_EQ(firstDestroyed, 1);
    EXPECT_EQ(ExitCodeOf(firstThread), 0u);
    EXPECT_EQ(owner.task, second);
    EXPECT_EQ(owner.keepRunning, 1);
    // A step still waiting at the closed gate could not notice the stop, so the gate opens first.
    second->Open();
    owner.Stop();
    EXPECT_EQ(secondDestroyed, 1);
}

TEST(Threadable, StopWithoutAThreadReturnsAtOnceAndDestroysTheTask) {
    Threadable owner;
    std::atomic<int> destroyed{0};
    // Set directly, without Start, so the owner has a task but no thread to wait for.
    owner.task = new ScriptedTask(
        &owner, [](ScriptedTask&) { return 1; }, &destroyed);
    DWORD start = GetTickCount();
    owner.Stop();
    EXPECT_LT(GetTickCount() - start, 1000u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(owner.task, nullptr);
}

// The step never looks at the stop request, so Stop has to wait out its timeout and end the thread
// by force, which shows as exit code -1. The owner must still come out with neither handle nor
// task.
TEST(Threadable, StepThatNeverReturnsIsTerminatedAfterFiveSeconds) {
    Threadable owner;
    auto* task = new ScriptedTask(&owner, [](ScriptedTask&) {
        for (;;) Sleep(10);
        return 0;
    });
    HANDLE thread = StartAndHold(owner, task);
    task->Open();
    // Gives the thread time to enter its endless step before the stop.
    Sleep(20);
    DWORD start = GetTickCount();
    owner.Stop();
    DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, Threadable::kStopTimeoutMs);
    EXPECT_EQ(ExitCodeOf(thread), static_cast<DWORD>(-1));
    EXPECT_EQ(owner.threadHandle, nullptr);
    EXPECT_EQ(owner.task, nullptr);
}

TEST(Threadable, DestructorStopsTheThread) {
    // The counter and the handle are declared outside the owner's scope, since both are read after
    // the owner has gone.
    std::atomic<int> destroyed{0};
    HANDLE thread;
    {
        Threadable owner;
        auto* task = new ScriptedTask(
            &owner, [](ScriptedTask&) { return 0; }, &destroyed);
        thread = StartAndHold(owner, task);
        task->Open();
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(ExitCodeOf(thread), 0u);
}
