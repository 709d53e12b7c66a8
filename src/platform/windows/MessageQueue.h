#pragma once

// The message queue of each thread that has windows, the message loop calls,
// sending and posting, timers and the default window procedure.
//
// Retrieval order: posted messages (input included, in arrival order), then the
// quit request, then WM_PAINT for a visible window with a non-empty update
// region (parents before children), then WM_TIMER for a due timer. WM_PAINT and
// WM_TIMER are made when taken, so they are coalesced: one per window, one per
// due timer, however long ago it fell due. Waiting never spins: a waiting thread
// sleeps until a post, an invalidation, the next timer or the display's input.

#include "platform/windows/WinTypes.h"

namespace platform {

// Any thread. Fails with ERROR_INVALID_WINDOW_HANDLE for a window that does not
// exist; a null window posts to the calling thread's own queue.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Fails with ERROR_INVALID_THREAD_ID when the thread has no queue yet.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once, on the calling thread. A window of another
// thread is refused: 0 with ERROR_WINDOW_OF_OTHER_THREAD.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Waits for the next message for the filter (hwnd null: any window of the
// thread or the thread itself; a range of 0, 0: any message). Returns 0 for
// WM_QUIT, -1 with the last error for an invalid window, otherwise non-zero.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Like GetMessage without waiting; PM_NOREMOVE leaves the message in the queue.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeOptions);
// Waits until GetMessage would find a message.
BOOL WaitMessage();
// Turns WM_KEYDOWN of a key that types a character into a posted WM_CHAR (and
// WM_SYSKEYDOWN into WM_SYSCHAR), using the US layout and the state of Shift,
// Ctrl and Caps Lock. Returns whether it posted.
BOOL TranslateMessage(const MSG* msg);
// Calls the target's procedure (or the timer's TIMERPROC for WM_TIMER with one)
// and returns its result; a WM_PAINT of a window leaves it validated by its
// handler or by the default processing.
LRESULT DispatchMessage(const MSG* msg);
// Asks the calling thread's loop to end: WM_QUIT with the code as wParam comes
// once the posted messages are taken.
void PostQuitMessage(int exitCode);
// The time and cursor position of the last message taken.
LONG GetMessageTime();
DWORD GetMessagePos();
// Whether the calling thread is inside a SendMessage from another thread (never
// here: such sends are refused).
BOOL InSendMessage();

// The default processing: WM_NCCREATE stores the text, WM_SETTEXT,
// WM_GETTEXT and WM_GETTEXTLENGTH keep it, WM_CLOSE destroys the window,
// WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE, Alt+F4 closes, WM_WINDOWPOSCHANGED sends
// WM_MOVE and WM_SIZE, WM_PAINT validates the window, WM_MOUSEWHEEL and
// WM_SETCURSOR go up to the parent, WM_NOTIFY and the rest give 0. Services may
// take over single messages with SetDefaultMessageHandler (Painting.h).
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Timers of the calling thread. With a window, the id is the caller's and the
// result is the id (or 1 when it is 0); without one, a new id is made and
// returned. A second SetTimer with the same window and id restarts it. When due,
// WM_TIMER (wParam id, lParam the procedure) comes, or the procedure is called by
// DispatchMessage. 0 on failure with the last error set.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

}  // namespace platform
