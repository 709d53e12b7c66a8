#pragma once

// The SDL backend: each top-level window is a real window showing its surface
// framebuffer; mouse, keyboard, text, drops, resizes, moves, close requests and
// focus changes come back through RouteInput.
//
// User-interface thread, except Wake. SDL's video subsystem starts with the
// first window, or on a thread of its own from BeginOpenDisplay until
// OpenDisplay (or the first window) waits for it; without a display that
// window fails with ERROR_NOT_SUPPORTED, which makes CreateWindowEx fail.
//
// Under SDL's x11 driver only the user-interface thread touches SDL's video and
// the X connection (the opening thread only until OpenDisplay has waited for
// it): it waits on the connection and on a descriptor of its own,
// which Wake signals, and X errors are reported instead of ending the process
// (XConnection.h says why).

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "platform/display/Backend.h"
#include "platform/graphics/Framebuffer.h"

struct SDL_Window;
struct SDL_Thread;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace platform::display {

class SdlBackend : public Backend {
  public:
    // A null driver lets SDL choose ("x11", "wayland", ...); tests pass
    // "dummy" (no screen, software rendering).
    explicit SdlBackend(const char* videoDriver = nullptr);
    ~SdlBackend() override;

    // Starts SDL's video on the driver (without one, on a real display only:
    // SDL's offscreen and dummy drivers are refused). False, with SDL's reason
    // in why when it is not null, when there is no display. Creating the first
    // window opens it too.
    bool OpenDisplay(std::string* why);
    // Starts the same on a thread of its own and returns at once, so that the
    // program can prepare its first window meanwhile (the X input method alone
    // reads the whole compose table); OpenDisplay waits for it. Until then the
    // caller makes no SDL call, and changes no environment variable nor the
    // C locale (SDL's keyboard set-up sets the user's locale for a moment).
    void BeginOpenDisplay();

    const char* Name() const override { return "sdl"; }
    SIZE ScreenSize() const override;
    bool CreateNativeWindow(HWND hwnd, const NativeWindowParams& params) override;
    void DestroyNativeWindow(HWND hwnd) override;
    void ShowNativeWindow(HWND hwnd, bool visible) override;
    void MoveNativeWindow(HWND hwnd, const RECT& surface) override;
    void SetNativeWindowTitle(HWND hwnd, const std::string& title) override;
    void Present(HWND hwnd, const Framebuffer& surface) override;

    bool HasEventSource() const override { return true; }
    void PumpEvents() override;
    void WaitEvents(DWORD milliseconds) override;
    void Wake() override;

    // What the window shows now, read back from its renderer (for tests).
    bool ReadNativeWindow(HWND hwnd, platform::Framebuffer* out);
    // The SDL window of a top-level window, null when it has none.
    SDL_Window* NativeWindowOf(HWND hwnd) const;

  private:
    struct Native {
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
        int textureWidth = 0;
        int textureHeight = 0;
        RECT surface{};  // as the layer last placed it
    };

    bool EnsureVideo();
    // The opening thread's work.
    static int OpenOnThread(void* backend);
    // Waits for the opening thread, if there is one.
    void WaitForOpener();
    Native* FindNative(HWND hwnd);
    HWND WindowFromId(unsigned id) const;
    void Translate(const SDL_Event& event);
    // Whether a key release is one of those SDL makes as the window loses
    // the focus.
    bool ReleasedByFocusLoss(const SDL_Event& event) const;
    // Whether a press of the key for the window waits in SDL's queue before
    // any release of it.
    bool PressedAsFocusCame(int scancode, unsigned windowId) const;
    void Redraw(Native& native);

    // Waits for X input or a Wake without SDL's own wait.
    void WaitOnConnection(int milliseconds);

    std::string driver;
    bool videoStarted = false;
    // The opening begun by BeginOpenDisplay: its thread (one of SDL's, which
    // frees SDL's state for the thread when it ends), what it tries and, once
    // waited for, what it found.
    bool opening = false;
    SDL_Thread* opener = nullptr;
    std::vector<std::string> openerCandidates;
    bool openerStarted = false;
    std::string openerFailure;
    // Whether a stand-in session bus address is set while the video starts.
    bool busStandIn = false;
    // Releases held back since a focus loss (see Translate).
    std::vector<SDL_Event> releasedByFocus;
    unsigned wakeEvent = 0;
    // Signalled by Wake on any thread; the user-interface thread drains it.
    int wakeDescriptor = -1;
    // Whether Wake also pushes an SDL event to end SDL's own wait (every driver
    // but x11).
    std::atomic<bool> wakeThroughSdl{false};
    // The input method took the last key typed: the text it gives next is
    // typed, even ASCII (see Translate).
    bool textOfTakenKeys = false;
    // The X connection under the x11 driver, from the first window; null
    // before it and under other drivers.
    void* xDisplay = nullptr;
    std::map<HWND, Native> natives;
    // Files of the drop in progress, delivered as one drop when it completes.
    std::vector<std::string> dropFiles;
    HWND dropWindow = nullptr;
};

}  // namespace platform::display
