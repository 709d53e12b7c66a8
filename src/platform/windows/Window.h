#pragma once

// Windows: creation and destruction, the window tree (parent, owner, children),
// geometry, visibility, enable state, text and the per-window fields.
//
// Only the thread that created a window uses it, except IsWindow, PostMessage
// and InvalidateRect, which any thread may call. Every call on a handle that
// names no live window fails (a null or 0 result, ERROR_INVALID_WINDOW_HANDLE)
// without touching anything.
//
// Geometry: a child's window rectangle lies in its parent's client coordinates;
// a top-level window's in screen coordinates. A top-level window's rectangle is
// the surface its backend shows: the menu bar (SM_CYMENU high, for a window with
// a menu) above the client area; the caption and frame are drawn by the display
// around it. WS_BORDER takes 1 pixel and WS_EX_CLIENTEDGE 2 pixels from each side
// of the client area.

#include "platform/windows/WinTypes.h"

namespace platform {

// Creates a window of the class (by name or MAKEINTATOM). The order of messages:
// WM_NCCREATE and WM_CREATE with the CREATESTRUCT (lpCreateParams = param); for a
// window created with WS_VISIBLE then WM_SHOWWINDOW, WM_SIZE and WM_MOVE, otherwise
// WM_SIZE and WM_MOVE come with its first showing. A top-level window (no WS_CHILD)
// takes parent as its owner, and its class menu when menu is null; a child takes
// menu as its control id. CW_USEDEFAULT as x gives a default position (y is then
// ignored), as width a default size. A WM_NCCREATE returning 0 or a WM_CREATE
// returning -1 destroys the window. Failures return null with the last error set:
// ERROR_CANNOT_FIND_WND_CLASS, ERROR_INVALID_WINDOW_HANDLE (parent),
// ERROR_TLW_WITH_WSCHILD, ERROR_CANCELLED (refused by its procedure), or the
// backend's error for a top-level window the display cannot make.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* param);
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);

// Destroys the windows the window owns, then sends WM_DESTROY to the window and
// then to its children (parents before children), then WM_NCDESTROY (children
// before parents). Its timers stop, its posted messages are dropped, focus and
// capture inside it are cleared, and the handles become invalid. Destroying a
// window that is already being destroyed does nothing and succeeds.
BOOL DestroyWindow(HWND hwnd);
// Any thread.
BOOL IsWindow(HWND hwnd);

// Returns whether the window was visible before. Sends WM_SHOWWINDOW when the
// visibility changes; showing invalidates the window. Showing a top-level window
// with an activating command gives it the focus unless the focus is already in it.
BOOL ShowWindow(HWND hwnd, int command);
// The window and all its ancestors have WS_VISIBLE.
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);

// Moves and sizes (SWP_* flags). Sends WM_WINDOWPOSCHANGING with the WINDOWPOS
// (the procedure may change it), applies it, then WM_WINDOWPOSCHANGED, whose
// default processing sends WM_MOVE and WM_SIZE for what changed. Negative sizes
// become 0. Coordinates as in CreateWindowEx.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);

// Returns whether the window was disabled before; sends WM_ENABLE on a change.
// Disabling the focus window (or its ancestor) takes the focus away.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);

// Through WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH; texts are UTF-8. The
// default procedure stores the text; a top-level window's text is its title.
BOOL SetWindowText(HWND hwnd, LPCSTR text);
int GetWindowText(HWND hwnd, char* buffer, int bufferSize);
int GetWindowTextLength(HWND hwnd);

BOOL GetWindowRect(HWND hwnd, RECT* rect);
// Always (0, 0, width, height) of the client area.
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ScreenToClient(HWND hwnd, POINT* point);
BOOL ClientToScreen(HWND hwnd, POINT* point);
// From one window's client coordinates to another's; null stands for the screen.
// Returns the horizontal offset in the low word and the vertical in the high word.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
// The topmost visible child (any depth below hwnd) containing the point given in
// hwnd's client coordinates, or hwnd itself.
HWND ChildWindowFromPoint(HWND hwnd, POINT point);
HWND WindowFromPoint(POINT screenPoint);

// A child's parent; for a top-level window its owner (null when it has none).
HWND GetParent(HWND hwnd);
// Changes a child's parent; returns the previous one.
HWND SetParent(HWND hwnd, HWND newParent);
// GW_* relations. Siblings are in Z order: the first child is the topmost, and a
// new child goes to the bottom.
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetAncestor(HWND hwnd, UINT relation);
HWND GetTopWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND hwnd);
// The top-level window that last got the focus on this thread.
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);

// GWLP_* and GWL_* fields; indices 0 and up address the class's extra window
// bytes. Set returns the previous value. GWL_STYLE keeps WS_VISIBLE and
// WS_DISABLED in step with the window's state. Unknown indices fail with
// ERROR_INVALID_INDEX.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);

// Named per-window values, removed with the window.
BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE value);
HANDLE GetProp(HWND hwnd, LPCSTR name);
HANDLE RemoveProp(HWND hwnd, LPCSTR name);

int GetSystemMetrics(int index);
// The double-click interval in milliseconds.
UINT GetDoubleClickTime();

// Services above the window core learn of each window's end here: the listener
// runs after WM_NCDESTROY, while the handle is still valid.
using WindowDestroyListener = void (*)(HWND hwnd);
void AddWindowDestroyListener(WindowDestroyListener listener);

// Destroys every window of the calling thread, stops its timers and empties its
// message queue, the quit request included; focus, capture and key states are
// reset. For shutting a thread's windowing down, and for tests between cases.
void ResetThreadWindowState();

}  // namespace platform
