#pragma once

// Kernel service: threads, mutexes, semaphores, events, waits, clocks, the
// thread's last error and the debugger output line.
//
// Every call may be made from any thread. Objects live in a process-wide handle
// table: a handle stays valid until CloseHandle, and an object stays alive while a
// thread waits on it, even if its last handle is closed meanwhile.

#include "platform/Types.h"

namespace platform {

// Wait results.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD INFINITE = 0xFFFFFFFF;

// The exit code of a thread that has not ended.
constexpr DWORD STILL_ACTIVE = 259;

// Thread priorities. A priority the system refuses for a normal user is still
// accepted and remembered: GetThreadPriority returns what was requested.
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// Threads. The thread runs at once; its exit code is the routine's result, the
// code given to ExitThread, or the code given to TerminateThread. The handle is
// signalled when the thread has ended.
HANDLE CreateThread(void* securityAttributes, std::size_t stackSize, LPTHREAD_START_ROUTINE routine,
                    void* parameter, DWORD creationFlags, DWORD* threadId);
[[noreturn]] void ExitThread(DWORD exitCode);
// Best effort: the thread is stopped at its next wait or sleep. Waiters see it
// ended with the given code at once.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
DWORD GetCurrentThreadId();
// A pseudo-handle that stands for the calling thread; it needs no CloseHandle.
HANDLE GetCurrentThread();

// Recursive mutexes. A mutex whose owner ended without releasing it is given to
// the next waiter with WAIT_ABANDONED.
HANDLE CreateMutex(void* securityAttributes, BOOL initialOwner, const char* name);
BOOL ReleaseMutex(HANDLE mutex);

// Counting semaphores. A release that would pass the maximum fails with
// ERROR_TOO_MANY_POSTS and leaves the count unchanged.
HANDLE CreateSemaphore(void* securityAttributes, LONG initialCount, LONG maximumCount,
                       const char* name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// Events. PulseEvent wakes the threads waiting at that moment (one of them for an
// auto-reset event) and leaves the event reset.
HANDLE CreateEvent(void* securityAttributes, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL PulseEvent(HANDLE event);

// Waits on a thread, mutex, semaphore or event for at most the given milliseconds.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
BOOL CloseHandle(HANDLE object);
// A second handle to the same object; both must be closed.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD desiredAccess, BOOL inherit, DWORD options);
HANDLE GetCurrentProcess();

void Sleep(DWORD milliseconds);
// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD GetTickCount();
void GetSystemTime(SYSTEMTIME* time);
void GetLocalTime(SYSTEMTIME* time);

DWORD GetLastError();
void SetLastError(DWORD error);

// The debugger output line: written to standard error as it is.
void OutputDebugString(const char* text);

}  // namespace platform
