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
    Stop();
}

void Threadable::Start(ThreadTask* newTask) {
    Stop();
    keepRunning = 1;
    Lock(kModule, __LINE__);
    task = newTask;
    platform::DWORD id = 0;
    platform::HANDLE handle =
        platform::CreateThread(nullptr, 0, &ThreadTask::ThreadMain, newTask, 0, &id);
    if (handle == nullptr) {
        Unlock();
        FATAL("CreateThread", platform::GetLastError());
    }
    threadHandle = handle;
    threadId = id;
    Unlock();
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

void Threadable::WaitForEnd() {
    RequestStop();
    // The ending thread closes threadHandle under the lock, so the wait uses a
    // handle of its own, taken under the lock.
    platform::HANDLE own = nullptr;
    Lock(kModule, __LINE__);
    if (threadHandle != nullptr &&
        !platform::DuplicateHandle(platform::GetCurrentProcess(), threadHandle,
                                   platform::GetCurrentProcess(), &own, 0, platform::FALSE, 0)) {
        Unlock();
        FATAL("DuplicateHandle", platform::GetLastError());
    }
    Unlock();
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
    Lock(kModule, __LINE__);
    if (threadHandle != nullptr) {
        platform::HANDLE closing = threadHandle;
        threadHandle = nullptr;
        threadId = 0;
        if (!platform::CloseHandle(closing)) {
            Unlock();
            FATAL("CloseHandle", platform::GetLastError());
        }
    }
    Unlock();
}

void Threadable::RequestStop() {
    keepRunning = 0;
}

int ThreadTask::ShouldStop() {
    owner->Lock(kModule, __LINE__);
    if (owner->keepRunning != 0) {
        owner->Unlock();
        return 0;
    }
    if (state == TaskRunning) {
        state = TaskStopped;
    }
    owner->Unlock();
    return 1;
}

void ThreadTask::StopRunning() {
    if (owner == nullptr) {
        if (state == TaskRunning) state = TaskStopped;
        return;
    }
    owner->Lock(kModule, __LINE__);
    if (state == TaskRunning) {
        state = TaskStopped;
    }
    owner->keepRunning = 0;
    owner->Unlock();
}

platform::DWORD ThreadTask::ThreadMain(void* parameter) {
    auto* self = static_cast<ThreadTask*>(parameter);
    Threadable* owner = self->owner;

    owner->Lock(kModule, __LINE__);
    self->state = TaskRunning;
    owner->Unlock();

    for (;;) {
        owner->Lock(kModule, __LINE__);
        int current = self->state;
        int stop = self->ShouldStop();
        owner->Unlock();
        if (current != TaskRunning) {
            break;
        }
        if (stop != 0) {
            owner->Lock(kModule, __LINE__);
            if (self->state == TaskRunning) self->state = TaskStopped;
            owner->Unlock();
            break;
        }
        if (self->Step() != 0) {
            owner->Lock(kModule, __LINE__);
            if (self->state == TaskRunning) self->state = TaskFinished;
            owner->Unlock();
            break;
        }
    }

    owner->Lock(kModule, __LINE__);
    owner->threadId = 0;
    if (owner->threadHandle != nullptr) {
        platform::CloseHandle(owner->threadHandle);
        owner->threadHandle = nullptr;
    }
    int finalState = self->state;
    owner->Unlock();
    return finalState == TaskDone || finalState == TaskStopped ? 0 : 1;
}
