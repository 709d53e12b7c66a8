#pragma once

// The display backend: what shows the layer's top-level windows and feeds it
// input. A backend only shows framebuffers and delivers events; every window,
// message and paint is the layer's. Input reaches the layer through RouteInput
// (InputRouting.h), the same for every backend.
//
// The window core calls the backend on the thread that owns the window (the
// user-interface thread), except Wake, which any thread calls.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Framebuffer.h"
#include "platform/windows/MessageBox.h"
#include "platform/windows/WinTypes.h"

// File dialogs bring <vector>.
#include "platform/windows/FileDialogs.h"

namespace platform::display {

// What a top-level window looks like to the display. The rectangle is the
// surface in screen coordinates: menu bar and client area.
struct NativeWindowParams {
    RECT surface;
    std::string title;
    DWORD style;
    DWORD exStyle;
    HWND owner;
    // The class icon's image (the graphics service's IconImage), null for none.
    const void* icon = nullptr;
};

// A top-level window's pixels: 32-bit 0x00RRGGBB (the high byte is ignored),
// rows top to bottom, stride in pixels. The surface includes the menu bar.
struct Framebuffer {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

class Backend {
  public:
    virtual ~Backend() = default;

    virtual const char* Name() const = 0;
    // The screen size in pixels.
    virtual SIZE ScreenSize() const = 0;

    // A new top-level window. False makes CreateWindowEx fail; the backend sets
    // the last error first.
    virtual bool CreateNativeWindow(HWND hwnd, const NativeWindowParams& params) = 0;
    virtual void DestroyNativeWindow(HWND hwnd) = 0;
    virtual void ShowNativeWindow(HWND hwnd, bool visible) = 0;
    // The layer moved or resized the window (the surface rectangle).
    virtual void MoveNativeWindow(HWND hwnd, const RECT& surface) = 0;
    virtual void SetNativeWindowTitle(HWND hwnd, const std::string& title) = 0;
    // The layer enabled or disabled the window (a modal box is up).
    virtual void EnableNativeWindow(HWND, bool) {}
    // Shows new pixels of the window; the graphics service calls it once the
    // window's tree has painted what was invalid. The pixels stay the layer's.
    virtual void Present(HWND, const Framebuffer&) {}

    // Input: a backend with an event source of its own (a real display) has the
    // user-interface thread wait in WaitEvents and deliver in PumpEvents; the
    // others are fed by their caller through RouteInput.
    virtual bool HasEventSource() const { return false; }
    // Delivers every pending native event through RouteInput.
    virtual void PumpEvents() {}
    // Waits up to the time-out (milliseconds, INFINITE) for a native event or a
    // Wake.
    virtual void WaitEvents(DWORD) {}
    // Any thread: a message was posted; end a WaitEvents.
    virtual void Wake() {}

    // A message box is up: the backend may answer it at once (headless) or leave
    // it to the user (nullopt), who answers through the box window.
    virtual std::optional<int> AnswerMessageBox(const MessageBoxRequest&) { return std::nullopt; }

    // An open or save dialog: the chosen paths (several only for a multiple
    // selection), or nullopt when the user cancels. The backend runs it modally.
    // By default the layer's own dialog.
    virtual std::optional<std::vector<std::string>> AskFiles(const FileDialogRequest& request);
    // The layer's file dialog has handled every message: true to wait for the
    // user's next input, false to cancel the dialog.
    virtual bool FileDialogIdle(HWND /*dialog*/) { return true; }
};

// The backend in use. Until one is selected, the headless backend.
Backend& CurrentBackend();
// Installs a backend; only while no top-level window exists. Returns the one it
// replaces.
std::unique_ptr<Backend> SetBackend(std::unique_ptr<Backend> backend);
// "headless" (and, once built, "sdl"). False for an unknown name.
bool SelectBackend(const char* name);

}  // namespace platform::display
