/*
 * Implements threads, mutexes, semaphores, events and waits on pthreads, giving each object its
 * own mutex and condition variable. A handle is turned into a shared pointer under the table's
 * lock, and the call then works under the object's guard alone. Blocking waits go through
 * WaitUntil, which sleeps in short slices and looks at the caller's termination request between
 * them; Sleep does the same without an object. Per-thread state holds the thread's own object and
 * the mutexes it owns, so that a leaving thread can hand them on as abandoned.
 */
#include "platform/kernel/Kernel.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A thread blocked in a wait or a sleep looks at its termination request this
// often, so that TerminateThread reaches threads that wait without a time-out.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);
// How long TerminateThread blocks for its target to leave: 25 wait slices, so a thread that is
// waiting or sleeping has many chances to notice the request.
constexpr auto kTerminateGrace = std::chrono::milliseconds(500);

// Successful calls leave this untouched, so it tells something only right after a call that
// reported failure.
thread_local DWORD lastError = ERROR_SUCCESS;

// Find recognises this value before it looks in the table, where it has no entry.
HANDLE const kCurrentThreadPseudo = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
// Has no table entry and names no kernel object, so waiting on it fails with ERROR_INVALID_HANDLE.
HANDLE const kCurrentProcessPseudo = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Base of everything a handle can name. The virtual destructor also makes the type polymorphic,
// which the dynamic casts in FindAs and WaitForSingleObject need. The guard protects the derived
// object's fields; changed is notified when a waiter's condition may have become true.
struct KernelObject {
    virtual ~KernelObject() = default;
    std::mutex guard;
    std::condition_variable changed;
};

struct MutexObject;

// Two flags describe the end: ended is what waiters and GetExitCodeThread go by, and
// TerminateThread may set it while the thread still runs; exited is set by the thread itself on
// its way out.
struct ThreadObject : KernelObject {
    // Zero until the thread has written its own id; CreateThread waits for that.
    DWORD id = 0;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    int priority = THREAD_PRIORITY_NORMAL;
    // Written under guard; a thread waiting on another object looks at its own
    // flag while it holds that object's guard instead.
    std::atomic<bool> terminateRequested{false};
    // Has a meaning only once terminateRequested is true.
    DWORD terminateCode = 0;
    bool exited = false;  // the thread itself has really left, not only been marked ended
};

// The owner is 0 exactly when depth is 0. All three fields change under the guard, except while
// CreateMutex is still building the object.
struct MutexObject : KernelObject {
    DWORD owner = 0;  // thread id, 0 when free
    int depth = 0;
    // Stays set until the next thread acquires the mutex, which clears it and gets WAIT_ABANDONED.
    bool abandoned = false;
};

// Keeps 0 <= count <= maximum: CreateSemaphore checks the start values and ReleaseSemaphore
// refuses to pass the maximum.
struct SemaphoreObject : KernelObject {
    LONG count = 0;
    LONG maximum = 1;
};

struct EventObject : KernelObject {
    bool manualReset = true;
    bool signalled = false;
    std::uint64_t pulses = 0;  // counts pulses, so that waiters of a pulse see it
    // Threads inside an event wait; PulseEvent raises an auto-reset event only when there is one.
    int waiters = 0;
};

// The process-wide handle table. It is made on first use and never destroyed:
// threads that still run while the process exits (a sound device's callback
// thread, a worker) keep finding their handles instead of a table that the
// exit-time destructors have already freed.
struct HandleTable {
    // Covers the map and the counter only. It is never held while an object's guard is taken, so
    // the two kinds of lock cannot deadlock.
    std::mutex guard;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> handles;
    // AddHandle adds 4 before use, so the first handle is 0x1004 and null stays free to mean
    // failure.
    std::uintptr_t nextHandle = 0x1000;
};

// The language makes the first call's initialisation thread-safe, so no further lock is needed
// here.
HandleTable& Table() {
    static HandleTable* const table = new HandleTable;
    return *table;
}

// The table shares ownership, so one object may stand under several handles. The counter only
// moves forward, so closing a handle does not make its value available to the next object.
HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& table = Table();
    std::lock_guard lock(table.guard);
    table.nextHandle += 4;
    table.handles.emplace(table.nextHandle, std::move(object));
    return reinterpret_cast<HANDLE>(table.nextHandle);
}

// What each thread knows of itself: its thread object and the mutexes it owns.
struct ThreadState {
    // Null in a thread that CreateThread did not start, until Self makes an object for it.
    std::shared_ptr<ThreadObject> self;
    // Weak, so that owning a mutex does not keep it alive after its handles are closed. A mutex
    // has one entry however deep it is held.
    std::vector<std::weak_ptr<MutexObject>> owned;

    // Frees each mutex the thread still owns, whatever its depth, and wakes one waiter, since only
    // one can take it. Takes the mutexes' guards one at a time, so the caller should hold no
    // guard.
    void AbandonMutexes() {
        for (auto& weak : owned) {
            if (auto mutex = weak.lock()) {
                std::lock_guard lock(mutex->guard);
                if (mutex->owner == self->id) {
                    mutex->owner = 0;
                    mutex->depth = 0;
                    mutex->abandoned = true;
                    mutex->changed.notify_one();
                }
            }
        }
        // Makes a second call harmless: EndGuard calls this first and the destructor calls it
        // again.
        owned.clear();
    }

    // Reaches threads that end without an EndGuard, such as those not started by CreateThread.
    // Without a thread object nothing can be owned, because acquiring a mutex first asks for the
    // thread's id.
    ~ThreadState() {
        if (self) {
            AbandonMutexes();
        }
    }
};

// The calling thread's state, made at its first use and freed when the thread
// ends. exit() runs the calling thread's destructors before the exit-time
// clean-up, which still locks and waits on that thread: the pointer stays
// readable after them, and a state made then is simply never freed.
thread_local ThreadState* threadStatePointer = nullptr;

// The pointer is cleared before the delete, so that later use in the same thread makes a new state
// instead of touching freed memory.
struct ThreadStateRelease {
    ~ThreadStateRelease() {
        ThreadState* state = threadStatePointer;
        threadStatePointer = nullptr;
        delete state;
    }
};
thread_local ThreadStateRelease threadStateRelease;

// Needs no lock, since each thread sees only its own pointer.
ThreadState& CurrentThreadState() {
    if (threadStatePointer == nullptr) {
        threadStatePointer = new ThreadState;
        // Its first use arranges for the release when the thread ends.
        static_cast<void>(&threadStateRelease);
    }
    return *threadStatePointer;
}

// Gives a thread that was not started here, such as the main thread, an object on first use. The
// id is the kernel's thread id, which SetThreadPriority hands to setpriority.
ThreadObject& Self() {
    if (!CurrentThreadState().self) {
        CurrentThreadState().self = std::make_shared<ThreadObject>();
        CurrentThreadState().self->id = static_cast<DWORD>(gettid());
    }
    return *CurrentThreadState().self;
}

// Returns shared ownership, so the object outlives a CloseHandle made by another thread during the
// call. Gives null for an unknown handle without setting the last error; callers do that.
std::shared_ptr<KernelObject> Find(HANDLE handle) {
    if (handle == kCurrentThreadPseudo) {
        Self();
        return CurrentThreadState().self;
    }
    HandleTable& table = Table();
    std::lock_guard lock(table.guard);
    auto it = table.handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.handles.end()) {
        return nullptr;
    }
    return it->second;
}

// Fails in the same way for an unknown handle and for a handle to another kind of object: null,
// with ERROR_INVALID_HANDLE set.
template <typename T>
std::shared_ptr<T> FindAs(HANDLE handle) {
    auto object = std::dynamic_pointer_cast<T>(Find(handle));
    if (!object) {
        lastError = ERROR_INVALID_HANDLE;
    }
    return object;
}

[[noreturn]] void EndCallingThread(DWORD exitCode);

// Ends the calling thread if another thread asked to terminate it. Called with no
// lock held.
void CheckTermination() {
    // A thread without an object has never had a handle, so nobody can have asked to terminate it.
    ThreadObject* self = CurrentThreadState().self.get();
    if (self == nullptr) {
        return;
    }
    DWORD code = 0;
    {
        // The guard must be released before EndCallingThread, which locks it again on the way out;
        // std::mutex is not recursive.
        std::lock_guard lock(self->guard);
        if (!self->terminateRequested) {
            return;
        }
        code = self->terminateCode;
    }
    EndCallingThread(code);
}

// Maps a priority to a nice value, where lower means more processor time: 2 gives -10, 1 gives -5,
// 0 gives 0 and -2 gives 10. The two extreme priorities get -15 and 19, outside the clamped range.
int NiceFor(int priority) {
    if (priority >= THREAD_PRIORITY_TIME_CRITICAL) return -15;
    if (priority <= THREAD_PRIORITY_IDLE) return 19;
    return std::clamp(-5 * priority, -10, 10);
}

// Allocated by CreateThread and owned by the new thread once it runs; the creator frees it only if
// the thread could not be started.
struct StartInfo {
    LPTHREAD_START_ROUTINE routine;
    void* parameter;
    std::shared_ptr<ThreadObject> thread;
};

// Marks the thread ended however it leaves: by returning, by ExitThread, or at a
// termination request (both unwind the stack through this guard).
struct EndGuard {
    DWORD exitCode = STILL_ACTIVE;
    ~EndGuard() {
        ThreadObject& self = *CurrentThreadState().self;
        // Done before the thread is marked ended here and before its guard is taken, so that a
        // waiter woken by that mark finds the mutexes already released and no two guards are held
        // together.
        CurrentThreadState().AbandonMutexes();
        std::lock_guard lock(self.guard);
        // After TerminateThread the thread is already marked ended, and the code given there
        // stands whatever the routine returned.
        if (!self.ended) {
            self.ended = true;
            self.exitCode = self.terminateRequested ? self.terminateCode : exitCode;
        }
        // Set even if ended was already true: this is what TerminateThread waits for during its
        // grace time.
        self.exited = true;
        self.changed.notify_all();
    }
};

// Points into ThreadTrampoline's stack frame; null in threads that were not started through it.
thread_local EndGuard* currentEndGuard = nullptr;

void* ThreadTrampoline(void* raw) {
    std::unique_ptr<StartInfo> info(static_cast<StartInfo*>(raw));
    // Must come before the guard is made, because the guard's destructor reads this object.
    CurrentThreadState().self = info->thread;
    EndGuard guard;
    currentEndGuard = &guard;
    DWORD result = info->routine(info->parameter);
    // Reached only when the routine returns; ExitThread and termination store their code through
    // currentEndGuard instead.
    guard.exitCode = result;
    return nullptr;
}

// For a thread started here only the exit code is stored: pthread_exit unwinds the stack, and
// EndGuard's destructor then publishes the end. The routine's local objects are destroyed on the
// way too.
[[noreturn]] void EndCallingThread(DWORD exitCode) {
    if (currentEndGuard != nullptr) {
        currentEndGuard->exitCode = exitCode;
    } else {
        // A thread that this layer did not start: mark it ended here.
        ThreadObject& self = Self();
        CurrentThreadState().AbandonMutexes();
        // Released at the end of this branch, before pthread_exit.
        std::lock_guard lock(self.guard);
        self.ended = true;
        self.exited = true;
        self.exitCode = exitCode;
        self.changed.notify_all();
    }
    pthread_exit(nullptr);
}

// Waits on the object's condition until ready() holds or the deadline passes,
// looking at termination requests between slices. The object's guard is held by
// `lock` on entry and on return.
template <typename Ready>
bool WaitUntil(KernelObject& object, std::unique_lock<std::mutex>& lock, DWORD milliseconds,
               Ready ready) {
    const bool forever = milliseconds == INFINITE;
    // Fixed once at the start, so early or spurious wake-ups do not lengthen the wait. It is not
    // consulted for INFINITE.
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
    // The condition is tested before the time, so a time-out of 0 polls: it succeeds if the object
    // is ready and otherwise fails without blocking.
    while (!ready()) {
        auto now = Clock::now();
        if (!forever && now >= deadline) {
            return false;
        }
        // With 50 ms to wait, the slices are about 20, 20 and 10 ms.
        auto until = forever ? now + kWaitSlice : std::min(deadline, now + kWaitSlice);
        object.changed.wait_until(lock, until);
        if (CurrentThreadState().self && CurrentThreadState().self->terminateRequested) {
            // CheckTermination takes the thread's own guard and may not return, so the waited
            // object must be unlocked first. If it does return, the condition is tested again
            // under the lock.
            lock.unlock();
            CheckTermination();
            lock.lock();
        }
    }
    return true;
}

}  // namespace

// Security attributes and creation flags are ignored. Returns only after the new thread has
// published its id, which may be well after its routine has begun.
HANDLE CreateThread(void*, std::size_t stackSize, LPTHREAD_START_ROUTINE routine, void* parameter,
                    DWORD, DWORD* threadId) {
    if (routine == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>();
    auto* info = new StartInfo{routine, parameter, thread};

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Nobody joins the native thread; its end is tracked through the ThreadObject alone.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) {
        // Small requests are raised to 64 KiB, so 4096 becomes 65536; a size of 0 keeps the
        // system's default.
        pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackSize, 65536));
    }
    // The thread needs its id before anyone can name it: the creator takes it from
    // the thread object once the thread has written it.
    std::unique_lock lock(thread->guard);
    pthread_t native;
    // The guard is already held here, so the new thread blocks at idLock until the wait below lets
    // go of it.
    int rc = pthread_create(
        &native, &attributes,
        [](void* raw) -> void* {
            auto* start = static_cast<StartInfo*>(raw);
            {
                std::lock_guard idLock(start->thread->guard);
                start->thread->id = static_cast<DWORD>(gettid());
                start->thread->changed.notify_all();
            }
            // Takes ownership of the start block, which is gone once this returns.
            return ThreadTrampoline(raw);
        },
        info);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        lock.unlock();
        // No thread ran, so the start block still belongs to the creator.
        delete info;
        lastError = rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // The condition is shared with other notifications, so the id itself is tested.
    thread->changed.wait(lock, [&] { return thread->id != 0; });
    DWORD id = thread->id;
    lock.unlock();
    if (threadId != nullptr) {
        *threadId = id;
    }
    // The running thread holds its own reference to the object, so the caller may close this
    // handle at once.
    return AddHandle(thread);
}

void ExitThread(DWORD exitCode) {
    EndCallingThread(exitCode);
}

// Works by cooperation: the target is marked ended immediately, which releases its waiters, and
// really leaves when it next looks at its request.
BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
    auto thread = FindAs<ThreadObject>(handle);
    if (!thread) {
        return FALSE;
    }
    // Terminating oneself is an ordinary exit and does not return.
    if (thread.get() == CurrentThreadState().self.get()) {
        EndCallingThread(exitCode);
    }
    std::unique_lock lock(thread->guard);
    // A thread that has already ended keeps its first exit code, and the call still succeeds.
    if (!thread->ended) {
        // The flag may be seen before the code is written, but CheckTermination reads both again
        // under this guard and so gets the matching code.
        thread->terminateRequested = true;
        thread->terminateCode = exitCode;
        thread->ended = true;
        thread->exitCode = exitCode;
        thread->changed.notify_all();
        // Give the thread a moment to reach its next wait or sleep and leave, so
        // that its owner rarely frees what the thread still uses.
        thread->changed.wait_for(lock, kTerminateGrace, [&] { return thread->exited; });
    }
    return TRUE;
}

// A thread that ends with code 259 cannot be told from a running one here, since that is
// STILL_ACTIVE.
BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode) {
    auto thread = FindAs<ThreadObject>(handle);
    if (!thread || exitCode == nullptr) {
        // For a bad handle FindAs has already set the error; only the null pointer is reported
        // here.
        if (thread) lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    std::lock_guard lock(thread->guard);
    *exitCode = thread->ended ? thread->exitCode : STILL_ACTIVE;
    return TRUE;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
    auto thread = FindAs<ThreadObject>(handle);
    if (!thread) {
        return FALSE;
    }
    std::lock_guard lock(thread->guard);
    thread->priority = priority;
    // The system may give the id of an ended thread to another one, whose priority must not
    // change.
    if (!thread->ended) {
        // The system may refuse a raise for a normal user; the request stands.
        setpriority(PRIO_PROCESS, static_cast<id_t>(thread->id), NiceFor(priority));
    }
    return TRUE;
}

int GetThreadPriority(HANDLE handle) {
    auto thread = FindAs<ThreadObject>(handle);
    if (!thread) {
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    std::lock_guard lock(thread->guard);
    return thread->priority;
}

DWORD GetCurrentThreadId() {
    return Self().id;
}

HANDLE GetCurrentThread() {
    return kCurrentThreadPseudo;
}

HANDLE GetCurrentProcess() {
    return kCurrentProcessPseudo;
}

// The name is ignored, so two calls with the same name give two separate mutexes.
HANDLE CreateMutex(void*, BOOL initialOwner, const char*) {
    auto mutex = std::make_shared<MutexObject>();
    // No lock is needed yet: until AddHandle no other thread can reach the object.
    if (initialOwner) {
        mutex->owner = GetCurrentThreadId();
        mutex->depth = 1;
        CurrentThreadState().owned.push_back(mutex);
    }
    return AddHandle(mutex);
}

BOOL ReleaseMutex(HANDLE handle) {
    auto mutex = FindAs<MutexObject>(handle);
    if (!mutex) {
        return FALSE;
    }
    DWORD self = GetCurrentThreadId();
    std::lock_guard lock(mutex->guard);
    // A free mutex has owner 0, which matches no thread, so releasing it fails here too.
    if (mutex->owner != self) {
        lastError = ERROR_NOT_OWNER;
        return FALSE;
    }
    // A mutex taken three times needs three releases; only the last one frees it and wakes a
    // waiter.
    if (--mutex->depth == 0) {
        mutex->owner = 0;
        mutex->changed.notify_one();
        auto& owned = CurrentThreadState().owned;
        // Drops this mutex from the thread's list and, in the same pass, entries whose mutex no
        // longer exists.
        owned.erase(std::remove_if(owned.begin(), owned.end(),
                                   [&](const std::weak_ptr<MutexObject>& weak) {
                                       auto held = weak.lock();
                                       return !held || held == mutex;
                                   }),
                    owned.end());
    }
    return TRUE;
}

HANDLE CreateSemaphore(void*, LONG initialCount, LONG maximumCount, const char*) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    auto semaphore = std::make_shared<SemaphoreObject>();
    semaphore->count = initialCount;
    semaphore->maximum = maximumCount;
    return AddHandle(semaphore);
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG* previousCount) {
    auto semaphore = FindAs<SemaphoreObject>(handle);
    if (!semaphore) {
        return FALSE;
    }
    if (releaseCount <= 0) {
        lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    std::lock_guard lock(semaphore->guard);
    // Written as a subtraction so that a large releaseCount cannot overflow. With maximum 5 and
    // count 3, releasing 2 succeeds and releasing 3 fails.
    if (releaseCount > semaphore->maximum - semaphore->count) {
        lastError = ERROR_TOO_MANY_POSTS;
        return FALSE;
    }
    if (previousCount != nullptr) {
        *previousCount = semaphore->count;
    }
    semaphore->count += releaseCount;
    // Several waiters may now proceed; each tests the count again under the guard, and those that
    // find 0 go on waiting.
    semaphore->changed.notify_all();
    return TRUE;
}

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, const char*) {
    auto event = std::make_shared<EventObject>();
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    return AddHandle(event);
}

BOOL SetEvent(HANDLE handle) {
    auto event = FindAs<EventObject>(handle);
    if (!event) {
        return FALSE;
    }
    std::lock_guard lock(event->guard);
    event->signalled = true;
    // Wakes all waiters even for an auto-reset event: the first to get the guard clears the signal
    // and the others go back to waiting.
    event->changed.notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    auto event = FindAs<EventObject>(handle);
    if (!event) {
        return FALSE;
    }
    std::lock_guard lock(event->guard);
    event->signalled = false;
    return TRUE;
}

// A manual-reset pulse is carried by the counter, not the signal: a waiter that began at 4 pulses
// sees 5 and returns, although signalled is false again by the time it gets the guard. Threads
// that start waiting later begin at 5 and are not released.
BOOL PulseEvent(HANDLE handle) {
    auto event = FindAs<EventObject>(handle);
    if (!event) {
        return FALSE;
    }
    std::lock_guard lock(event->guard);
    if (event->manualReset) {
        ++event->pulses;
        event->changed.notify_all();
    } else if (event->waiters > 0) {
        // One waiter takes the signal and resets it again.
        event->signalled = true;
        event->changed.notify_one();
    }
    if (event->manualReset) {
        event->signalled = false;
    }
    return TRUE;
}

// Dispatches on the object's real type. The local shared pointer keeps the object alive throughout
// the wait, and WaitUntil returns with the guard held, so testing a condition and taking the
// object are one step.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto object = Find(handle);
    if (!object) {
        lastError = ERROR_INVALID_HANDLE;
        return WAIT_FAILED;
    }
    // Done before the guard is taken, so a thread already asked to end acquires nothing more.
    CheckTermination();
    std::unique_lock lock(object->guard);

    if (auto* thread = dynamic_cast<ThreadObject*>(object.get())) {
        if (thread == CurrentThreadState().self.get() && !thread->ended &&
            milliseconds == INFINITE) {
            // Waiting for oneself would never end.
            lastError = ERROR_INVALID_PARAMETER;
            return WAIT_FAILED;
        }
        // The end of a thread is not used up by a wait: every later wait on it succeeds at once.
        return WaitUntil(*thread, lock, milliseconds, [&] { return thread->ended; }) ? WAIT_OBJECT_0
                                                                                     : WAIT_TIMEOUT;
    }
    if (auto* mutex = dynamic_cast<MutexObject*>(object.get())) {
        DWORD self = GetCurrentThreadId();
        // Taking it again only deepens the count; the mutex is already in the owned list and needs
        // no second entry.
        if (mutex->owner == self) {
            ++mutex->depth;
            return WAIT_OBJECT_0;
        }
        if (!WaitUntil(*mutex, lock, milliseconds, [&] { return mutex->owner == 0; })) {
            return WAIT_TIMEOUT;
        }
        mutex->owner = self;
        mutex->depth = 1;
        CurrentThreadState().owned.push_back(std::static_pointer_cast<MutexObject>(object));
        // The caller owns the mutex in this case as well and must release it; the result only
        // warns that the previous owner ended while holding it.
        if (mutex->abandoned) {
            mutex->abandoned = false;
            return WAIT_ABANDONED;
        }
        return WAIT_OBJECT_0;
    }
    if (auto* semaphore = dynamic_cast<SemaphoreObject*>(object.get())) {
        if (!WaitUntil(*semaphore, lock, milliseconds, [&] { return semaphore->count > 0; })) {
            return WAIT_TIMEOUT;
        }
        --semaphore->count;
        return WAIT_OBJECT_0;
    }
    if (auto* event = dynamic_cast<EventObject*>(object.get())) {
        // Taken under the guard before waiting, so only pulses made from here on count.
        const std::uint64_t pulsesAtStart = event->pulses;
        ++event->waiters;
        bool woken = WaitUntil(*event, lock, milliseconds,
                               [&] { return event->signalled || event->pulses != pulsesAtStart; });
        --event->waiters;
        if (!woken) {
            return WAIT_TIMEOUT;
        }
        // Consumes the signal, so one SetEvent lets one waiter through an auto-reset event.
        if (!event->manualReset) {
            event->signalled = false;
        }
        return WAIT_OBJECT_0;
    }
    lastError = ERROR_INVALID_HANDLE;
    return WAIT_FAILED;
}

// Removes this one handle. Duplicates, waits in progress and a running thread keep the object
// alive; pseudo-handles have no entry and are refused.
BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    {
        HandleTable& table = Table();
        std::lock_guard lock(table.guard);
        auto it = table.handles.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == table.handles.end()) {
            lastError = ERROR_INVALID_HANDLE;
            return FALSE;
        }
        object = std::move(it->second);
        table.handles.erase(it);
    }
    // The object itself is released here, outside the table's lock.
    return TRUE;
}

// Process handles, access, inheritance and options are ignored, and the source stays open.
// Duplicating the GetCurrentThread pseudo-handle gives a real handle that other threads can use
// for the calling thread.
BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD) {
    auto object = Find(source);
    if (!object || target == nullptr) {
        lastError = object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE;
        return FALSE;
    }
    *target = AddHandle(object);
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    // An absolute deadline, so a nanosleep cut short by a signal merely leads to another round for
    // the remaining time.
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        CheckTermination();
        auto now = Clock::now();
        if (now >= deadline) {
            return;
        }
        auto step = std::min<Clock::duration>(deadline - now, kWaitSlice);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(step).count();
        timespec request{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        nanosleep(&request, nullptr);
        if (milliseconds == 0) {
            return;
        }
    }
}

// Based on the steady clock, so setting the system time does not move it. The cast keeps the low
// 32 bits, which wrap after about 49.7 days.
DWORD GetTickCount() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
                  .count();
    return static_cast<DWORD>(ms);
}

namespace {
void FillSystemTime(SYSTEMTIME* time, bool local) {
    if (time == nullptr) {
        return;
    }
    timespec now{};
    // A single reading supplies both the seconds and the milliseconds, so they belong to the same
    // instant.
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    if (local) {
        localtime_r(&now.tv_sec, &parts);
    } else {
        gmtime_r(&now.tv_sec, &parts);
    }
    // The C library counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    time->wYear = static_cast<WORD>(parts.tm_year + 1900);
    time->wMonth = static_cast<WORD>(parts.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    time->wDay = static_cast<WORD>(parts.tm_mday);
    time->wHour = static_cast<WORD>(parts.tm_hour);
    time->wMinute = static_cast<WORD>(parts.tm_min);
    time->wSecond = static_cast<WORD>(parts.tm_sec);
    time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}
}  // namespace

void GetSystemTime(SYSTEMTIME* time) {
    FillSystemTime(time, false);
}

void GetLocalTime(SYSTEMTIME* time) {
    FillSystemTime(time, true);
}

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD error) {
    lastError = error;
}

// Adds no line break, so the caller supplies its own; null is ignored.
void OutputDebugString(const char* text) {
    if (text != nullptr) {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
}

}  // namespace platform
