/*
 * Runs a ThreadTask on a thread of its own and ends it again. Start launches ThreadMain, which
 * calls Step over and over until Step returns non-zero, the task's state changes or keepRunning is
 * cleared. Stop clears keepRunning, waits for the thread and then deletes the task. The owner's
 * lock guards the task's state and the thread handle, and is not held by ThreadMain during Step.
 */
#include "threads/Threadable.h"

#include "platform/kernel/Kernel.h"
#include "shell/globals.h"

static constexpr const char* kModule = "Threadable";

Threadable::Threadable(ThreadTask* task) {
    if (task != nullptr) {
        Start(task);
    }
}

Threadable::~Threadable() {
    // The derived part is already destroyed here, so a task whose Step uses it must be stopped by
    // the derived destructor.
    Stop();
}

// Takes ownership of newTask, which must not be the current task, since Stop deletes that one.
// keepRunning is set after Stop because Stop clears it.
void Threadable::Start(ThreadTask* newTask) {
    Stop();
    keepRunning = 1;
    // Held across CreateThread: the new thread takes this lock first, so it cannot reach its end
    // and clear threadHandle before the handle is stored below.
    ScopedLock hold(*this, kModule, __LINE__);
    task = newTask;
    platform::DWORD id = 0;
    platform::HANDLE handle =
        platform::CreateThread(nullptr, 0, &ThreadTask::ThreadMain, newTask, 0, &id);
    if (handle == nullptr) {
        hold.Release();
        FATAL("CreateThread", platform::GetLastError());
    }
    threadHandle = handle;
    threadId = id;
}

void Threadable::Stop() {
    keepRunning = 0;
    WaitForEnd();
    if (task != nullptr) {
        ThreadTask* ending = task;
        task = nullptr;
        delete ending;
    }
}

// Must be called neither from the task's own thread, which would wait for itself, nor with the
// lock held, which the thread needs in order to end.
void Threadable::WaitForEnd() {
    RequestStop();
    // The ending thread closes threadHandle under the lock, so the wait uses a
    // handle of its own, taken under the lock.
    platform::HANDLE own = nullptr;
    {
        ScopedLock hold(*this, kModule, __LINE__);
        if (threadHandle != nullptr &&
            !platform::DuplicateHandle(platform::GetCurrentProcess(), threadHandle,
                                       platform::GetCurrentProcess(), &own, 0, platform::FALSE,
                                       0)) {
            hold.Release();
            FATAL("DuplicateHandle", platform::GetLastError());
        }
    }
    if (own == nullptr) {
        return;
    }
    platform::DWORD rc = platform::WaitForSingleObject(own, kStopTimeoutMs);
    if (rc == platform::WAIT_FAILED) {
        FATAL("WaitForSingleObject", platform::GetLastError());
    }
    if (rc == platform::WAIT_TIMEOUT &&
        !platform::TerminateThread(own, static_cast<platform::DWORD>(-1))) {
        FATAL("TerminateThread", platform::GetLastError());
    }
    platform::CloseHandle(own);
    ScopedLock hold(*this, kModule, __LINE__);
    // Still set when the thread was terminated, as it then never reached the end of ThreadMain,
    // where the handle is otherwise closed.
    if (threadHandle != nullptr) {
        platform::HANDLE closing = threadHandle;
        threadHandle = nullptr;
        threadId = 0;
        if (!platform::CloseHandle(closing)) {
            hold.Release();
            FATAL("CloseHandle", platform::GetLastError());
        }
    }
}

void Threadable::RequestStop() {
    keepRunning = 0;
}

int ThreadTask::ShouldStop() {
    ScopedLock hold(*owner, kModule, __LINE__);
    if (owner->keepRunning != 0) {
        return 0;
    }
    // Only a running task becomes stopped; a state that already tells how it ended is kept.
    if (state == TaskRunning) {
        state = TaskStopped;
    }
    return 1;
}

void ThreadTask::StopRunning() {
    if (owner == nullptr) {
        if (state == TaskRunning) state = TaskStopped;
        return;
    }
    ScopedLock hold(*owner, kModule, __LINE__);
    if (state == TaskRunning) {
        state = TaskStopped;
    }
    owner->keepRunning = 0;
}

platform::DWORD ThreadTask::ThreadMain(void* parameter) {
    auto* self = static_cast<ThreadTask*>(parameter);
    Threadable* owner = self->owner;

    {
        ScopedLock hold(*owner, kModule, __LINE__);
        self->state = TaskRunning;
    }

    for (;;) {
        int current;
        int stop;
        {
            ScopedLock hold(*owner, kModule, __LINE__);
            // Read before ShouldStop, which may itself change the state. ShouldStop takes the lock
            // a second time, which a recursive lock allows.
            current = self->state;
            stop = self->ShouldStop();
        }
        if (current != TaskRunning) {
            break;
        }
        if (stop != 0) {
            ScopedLock hold(*owner, kModule, __LINE__);
            if (self->state == TaskRunning) self->state = TaskStopped;
            break;
        }
        if (self->Step() != 0) {
            ScopedLock hold(*owner, kModule, __LINE__);
            // A Step that learned of the stop through ShouldStop has left TaskStopped behind, and
            // that stays. Otherwise the state becomes TaskFinished and the thread's exit code is
            // 1, not 0.
            if (self->state == TaskRunning) self->state = TaskFinished;
            break;
        }
    }

    ScopedLock hold(*owner, kModule, __LINE__);
    owner->threadId = 0;
    if (owner->threadHandle != nullptr) {
        platform::CloseHandle(owner->threadHandle);
        owner->threadHandle = nullptr;
    }
    int finalState = self->state;
    return finalState == TaskDone || finalState == TaskStopped ? 0 : 1;
}
