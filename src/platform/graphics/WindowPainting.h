#pragma once

// Painting windows: every top-level window owns a framebuffer of its surface
// (the menu bar above the client area), which its windows paint into and the
// display backend shows.
//
// A window's device context has its client area's top-left corner as origin
// and is clipped to its client area cut by its ancestors' client areas, so that
// a child never paints outside itself or its parents. The window system paints
// parents before children; a surface is presented once its whole tree has
// painted what was invalid.
//
// User-interface thread only.

#include "platform/graphics/Graphics.h"
#include "platform/windows/WinTypes.h"

namespace platform {

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;   // the background still needs erasing (WM_ERASEBKGND returned 0)
    RECT rcPaint;  // the update rectangle, client coordinates
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// Installs the default WM_PAINT (begin and end painting) and WM_ERASEBKGND
// (fill the update rectangle with the class's background brush) processing,
// and the presenting of painted surfaces. Idempotent; GetDC and BeginPaint
// call it.
void InstallWindowPainting();

// A context over the window's client area, clipped to what of it is visible in
// its ancestors; GetDC(nullptr) gives a context over nothing, for measuring.
HDC GetDC(HWND hwnd);
// Ends a GetDC context; the window's surface is shown if something changed.
int ReleaseDC(HWND hwnd, HDC dc);

// Takes the update rectangle (validating the window), erases it through
// WM_ERASEBKGND when the invalidation asked for it, and returns a context
// clipped to it.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// Draws the menu bar of a top-level window again and shows its surface.
void RefreshMenuBar(HWND topLevel);

// The surface of a top-level window (of the window's top-level window), null
// before it has been painted.
const Framebuffer* GetWindowSurface(HWND hwnd);

}  // namespace platform
