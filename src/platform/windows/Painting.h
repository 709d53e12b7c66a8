#pragma once

// Invalidation and the points where the graphics service plugs into painting.
//
// Each window keeps an update rectangle (the bounds of what was invalidated)
// and whether its background must be erased. Invalidating a window without
// WS_CLIPCHILDREN invalidates the parts of its visible children that overlap,
// so that what a parent paints over is painted again by the children.

#include "platform/windows/WinTypes.h"

namespace platform {

// Any thread. A null rect stands for the whole client area. From another thread
// the request is queued to the window's thread and wakes it.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// Removes the rectangle (null: everything) from the update rectangle. A
// rectangle that does not cover the update rectangle leaves it as it is.
BOOL ValidateRect(HWND hwnd, const RECT* rect);
// Whether the update rectangle is non-empty; copies it when rect is not null.
// The erase argument is accepted and ignored: painting code reads the erase
// request with GetUpdateErase and erases itself.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
BOOL GetUpdateErase(HWND hwnd);
// Paints the window at once (WM_PAINT sent, when visible with a non-empty update
// rectangle), then its children that still need it, parents first.
BOOL UpdateWindow(HWND hwnd);

// DefWindowProc hands the message to the handler installed for it (WM_PAINT,
// WM_ERASEBKGND, WM_NCPAINT, WM_CTLCOLOR*, ...); a null handler restores the
// built-in processing. Installed once at start-up by the services above the
// core; the UI thread calls them.
void SetDefaultMessageHandler(UINT message, WNDPROC handler);

// Runs after every WM_PAINT a window has handled (dispatched from the queue or
// sent by UpdateWindow), with that window: the graphics service presents the
// top-level framebuffer from here.
using PaintListener = void (*)(HWND hwnd);
void SetPaintListener(PaintListener listener);

}  // namespace platform
