#pragma once

// The state of the window system, shared by its source files. Not for use
// outside src/platform.
//
// Threads: a window, its fields and its class are used only by the thread that
// created it. The state lock guards what other threads reach: the handle table
// (PostMessage and InvalidateRect look windows up), every thread's queue (posted
// messages, queued invalidations, the quit request, the timers) and the
// registries of classes, menus, tables and drops. No window procedure, listener
// or backend call runs while the lock is held.

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/windows/WinTypes.h"

namespace platform::detail {

using Clock = std::chrono::steady_clock;

struct WindowClass {
    ATOM atom = 0;
    std::string name;  // empty for a class named by an integer atom
    UINT style = 0;
    WNDPROC procedure = nullptr;
    int classExtraBytes = 0;
    int windowExtraBytes = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON smallIcon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    // The menu name as registered: an integer resource, or a pointer into
    // menuNameText.
    LPCSTR menuName = nullptr;
    std::string menuNameText;
    std::vector<BYTE> classExtra;
    int windowCount = 0;
    bool unregistered = false;
};

struct Window {
    HWND handle = nullptr;
    DWORD threadId = 0;
    std::shared_ptr<WindowClass> windowClass;
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;
    LONG_PTR userData = 0;
    UINT_PTR id = 0;
    Window* parent = nullptr;       // children only
    HWND owner = nullptr;           // top-level windows only
    std::vector<Window*> children;  // Z order, topmost first
    RECT rect{};                    // parent's client coordinates, screen for top-level windows
    HMENU menu = nullptr;           // top-level windows only; destroyed with the window
    std::vector<BYTE> extraBytes;
    std::map<std::string, HANDLE> properties;
    bool destroying = false;
    bool needsFirstSize = false;
    bool hasNativeWindow = false;
    // The update rectangle in client coordinates; empty when right <= left.
    RECT update{};
    bool erase = false;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC procedure = nullptr;
    Clock::time_point due;
};

// The state of every key when an input message was made; taking the message
// makes it the thread's key state (GetKeyState), as the user saw it then.
using KeySnapshot = std::array<BYTE, 256>;

struct PostedMessage {
    MSG msg;
    std::shared_ptr<const KeySnapshot> keys;  // input messages only
};

struct QueuedInvalidation {
    HWND hwnd;
    bool whole;
    RECT rect;
    BOOL erase;
};

struct ThreadQueue {
    DWORD threadId = 0;
    std::deque<PostedMessage> posted;
    std::vector<QueuedInvalidation> invalidations;
    std::vector<Timer> timers;
    UINT_PTR nextThreadTimerId = 1;
    bool quitRequested = false;
    int quitCode = 0;
    std::condition_variable wake;
    // Owner thread only.
    HWND focus = nullptr;
    HWND capture = nullptr;
    HWND active = nullptr;
    MSG lastMessage{};
    std::vector<HWND> topLevels;  // creation order
};

struct State {
    std::mutex lock;
    std::unordered_map<HWND, std::unique_ptr<Window>> windows;
    std::unordered_map<DWORD, std::unique_ptr<ThreadQueue>> queues;
    std::uintptr_t nextHandle = 0x10010;
    DWORD displayThread = 0;
    POINT cursor{};
};

State& GetState();

// The window named by the handle, or null with ERROR_INVALID_WINDOW_HANDLE.
// Lookup takes the state lock; the result stays valid on the owner thread until
// that thread destroys the window.
Window* FindWindow(HWND hwnd);
// Same, without touching the last error.
Window* PeekWindow(HWND hwnd);
// Under the state lock.
Window* FindWindowLocked(HWND hwnd);
// The calling thread's queue, made on first use. Under the state lock.
ThreadQueue& QueueLocked(DWORD threadId);
ThreadQueue& CurrentQueue();
// Wakes a thread that waits for messages. Under the state lock.
void WakeLocked(ThreadQueue& queue);

bool IsTopLevel(const Window& window);
Window* TopLevelOf(Window* window);
// Pixels taken from each side of the window rectangle by the non-client parts.
RECT ClientInsets(const Window& window);
SIZE ClientSize(const Window& window);
// The screen position of the window's client origin.
POINT ClientOriginOnScreen(const Window& window);
// The topmost visible child below the window (any depth) at the point, given in
// the window's client coordinates, or null. For input, disabled children are
// passed over as if they were not there.
Window* HitTest(Window* window, POINT point, bool forInput);
// The window rectangle relative to its own top left (0, 0, width, height).
RECT SurfaceRect(const Window& window);

// Adds to the update rectangle (owner thread); a null rect is the whole client
// area. Children without WS_CLIPCHILDREN in their parent follow.
void InvalidateWindow(Window& window, const RECT* rect, bool erase);
bool HasUpdate(const Window& window);
void ApplyQueuedInvalidationsLocked(ThreadQueue& queue);
// The first visible window of the thread that needs painting (parents first),
// matching the filter window when one is given.
Window* FindWindowToPaintLocked(ThreadQueue& queue, HWND filter);
void NotifyPainted(HWND hwnd);

// Posting under the lock; coalesces consecutive WM_MOUSEMOVE of one window.
void PostLocked(ThreadQueue& queue, const MSG& msg,
                std::shared_ptr<const KeySnapshot> keys = nullptr);
// Posts an input message made now, with the key state of this moment.
BOOL PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The character a key types on the US layout (what TranslateMessage makes of
// it), or 0.
unsigned CharacterOfKey(UINT key, bool shift, bool control, bool capsLock);

// Focus and activation (Input.cpp).
void ForgetWindowInInput(ThreadQueue& queue, HWND hwnd);
void ActivateWindow(HWND hwnd);
void ResetKeyState();
std::shared_ptr<const KeySnapshot> SnapshotKeys();
// Makes the snapshot the calling thread's key state.
void AdoptKeys(const KeySnapshot& keys);
void SetKeyDown(UINT virtualKey, bool down);
void SetCursorPosition(POINT screen);

// Menus (Menu.cpp).
bool IsMenu(HMENU menu);
HMENU LoadClassMenu(HINSTANCE instance, LPCSTR name);

// The message box class procedure registration (MessageBox.cpp) and the
// services' default handlers (Painting.cpp).
WNDPROC DefaultHandlerFor(UINT message);

// Runs the class initializers not run yet (WindowClass.cpp); returns whether
// any ran.
bool RunClassInitializers();
std::shared_ptr<WindowClass> FindClass(HINSTANCE instance, LPCSTR name);

// Timers of a window that goes away (MessageQueue.cpp). Under the lock.
void RemoveWindowFromQueueLocked(ThreadQueue& queue, HWND hwnd);

// Destroys all windows of the calling thread without messages to the backend
// order; see ResetThreadWindowState.
void NotifyDestroyListeners(HWND hwnd);

inline HWND HandleFromValue(std::uintptr_t value) {
    return reinterpret_cast<HWND>(value);
}

}  // namespace platform::detail
