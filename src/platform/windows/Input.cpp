/*
 * Keeps the keyboard state, the cursor position and the focus, capture and active windows behind
 * the input calls. Key state is one process-wide table of atomic bytes: SetKeyDown writes it,
 * SnapshotKeys copies it, and AdoptKeys installs such a copy for the calling thread, which
 * GetKeyState then prefers to the live table. Focus, capture and activation live in the calling
 * thread's queue. They are updated before the messages that announce the change are sent, so a
 * handler sees the new state and may change it again; code after a SendMessage therefore checks
 * its windows once more.
 */
#include "platform/windows/Input.h"

#include <array>
#include <atomic>

#include "platform/kernel/Kernel.h"
#include "platform/windows/MessageQueue.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowInternal.h"

namespace platform {

using detail::ThreadQueue;
using detail::Window;

namespace {

constexpr BYTE kDown = 0x80;
constexpr BYTE kToggled = 0x01;

std::array<std::atomic<BYTE>, 256>& KeyStates() {
    static std::array<std::atomic<BYTE>, 256> states{};
    return states;
}

bool Down(UINT key) {
    return (KeyStates()[key & 0xFF].load() & kDown) != 0;
}

// The key state as of the last input message the thread took.
thread_local bool hasMessageKeys = false;
thread_local detail::KeySnapshot messageKeys{};

// Changes the down bit alone and keeps the toggle bit, so releasing Caps Lock does not switch it
// off.
void Store(UINT key, bool down) {
    auto& state = KeyStates()[key & 0xFF];
    BYTE value = state.load();
    value = down ? static_cast<BYTE>(value | kDown) : static_cast<BYTE>(value & ~kDown);
    state.store(value);
}

// The focus window of the calling thread, kept valid.
ThreadQueue& Queue() {
    return detail::CurrentQueue();
}

}  // namespace

namespace detail {

void SetKeyDown(UINT virtualKey, bool down) {
    virtualKey &= 0xFF;
    // The toggle flips on the change from up to down, so repeated key-downs of a held key leave it
    // alone. This must come before Store, after which Down would already be true.
    if (virtualKey == VK_CAPITAL && down && !Down(VK_CAPITAL)) {
        auto& state = KeyStates()[VK_CAPITAL];
        state.store(static_cast<BYTE>(state.load() ^ kToggled));
    }
    Store(virtualKey, down);
    // The generic keys follow their two sides.
    auto pair = [](UINT generic, UINT left, UINT right, UINT key, bool isDown) {
        // A generic code names no side, so it is recorded as the left key: VK_SHIFT down sets
        // VK_LSHIFT and clears VK_RSHIFT.
        if (key == generic) {
            Store(left, isDown);
            Store(right, false);
        }
        // With both Shift keys held, releasing VK_LSHIFT leaves VK_SHIFT down because VK_RSHIFT
        // still is.
        if (key == generic || key == left || key == right)
            Store(generic, Down(left) || Down(right));
    };
    pair(VK_SHIFT, VK_LSHIFT, VK_RSHIFT, virtualKey, down);
    pair(VK_CONTROL, VK_LCONTROL, VK_RCONTROL, virtualKey, down);
    pair(VK_MENU, VK_LMENU, VK_RMENU, virtualKey, down);
}

void ResetKeyState() {
    for (auto& state : KeyStates()) state.store(0);
    hasMessageKeys = false;
}

std::shared_ptr<const KeySnapshot> SnapshotKeys() {
    auto keys = std::make_shared<KeySnapshot>();
    for (std::size_t i = 0; i < keys->size(); ++i) (*keys)[i] = KeyStates()[i].load();
    return keys;
}

void AdoptKeys(const KeySnapshot& keys) {
    messageKeys = keys;
    hasMessageKeys = true;
}

void SetCursorPosition(POINT screen) {
    std::lock_guard guard(GetState().lock);
    GetState().cursor = screen;
}

// Clears the fields without sending messages to the window being forgotten.
void ForgetWindowInInput(ThreadQueue& queue, HWND hwnd) {
    if (queue.focus == hwnd) queue.focus = nullptr;
    if (queue.capture == hwnd) queue.capture = nullptr;
    if (queue.active == hwnd) queue.active = nullptr;
}

void ActivateWindow(HWND hwnd) {
    ThreadQueue& queue = Queue();
    Window* window = PeekWindow(hwnd);
    if (window == nullptr) return;
    window = TopLevelOf(window);
    hwnd = window->handle;
    HWND previous = queue.active;
    if (previous == hwnd) return;
    queue.active = hwnd;
    // Either window may be gone: the previous one before this call, the new one through the
    // handler of this first message, hence the second check below.
    if (previous != nullptr && IsWindow(previous)) {
        SendMessage(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0),
                    reinterpret_cast<LPARAM>(hwnd));
    }
    if (IsWindow(hwnd)) {
        SendMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0),
                    reinterpret_cast<LPARAM>(previous));
    }
}

}  // namespace detail

namespace {

SHORT StateValue(BYTE value) {
    SHORT result = 0;
    if (value & kDown) result = static_cast<SHORT>(0x8000);
    if (value & kToggled) result = static_cast<SHORT>(result | 1);
    return result;
}

}  // namespace

SHORT GetKeyState(int virtualKey) {
    std::size_t key = static_cast<UINT>(virtualKey) & 0xFF;
    return StateValue(hasMessageKeys ? messageKeys[key] : KeyStates()[key].load());
}

// Reads the live table even when the thread has adopted a snapshot, and drops the toggle bit.
SHORT GetAsyncKeyState(int virtualKey) {
    BYTE value = KeyStates()[static_cast<UINT>(virtualKey) & 0xFF].load();
    return static_cast<SHORT>(StateValue(value) & static_cast<SHORT>(0x8000));
}

HWND SetFocus(HWND hwnd) {
    ThreadQueue& queue = Queue();
    HWND previous = queue.focus;
    if (hwnd != nullptr) {
        Window* window = detail::FindWindow(hwnd);
        if (window == nullptr) return nullptr;
        if (window->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return nullptr;
        }
        // A disabled ancestor blocks the focus just as a disabled window does.
        for (Window* w = window; w != nullptr; w = w->parent) {
            if (w->style & WS_DISABLED) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
        }
        if (previous == hwnd) return previous;
        HWND top = detail::TopLevelOf(window)->handle;
        if (queue.active != top) {
            // Activation may itself move the focus (to the top-level window).
            detail::ActivateWindow(top);
            // If the activation handlers already focused this window or destroyed it, going on
            // would send a second round of focus messages or focus a dead handle.
            previous = queue.focus;
            if (!IsWindow(hwnd) || previous == hwnd) return previous;
        }
    } else if (previous == nullptr) {
        return nullptr;
    }
    queue.focus = hwnd;
    if (previous != nullptr && IsWindow(previous)) {
        SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    }
    // The WM_KILLFOCUS handler may have destroyed the window or moved the focus elsewhere;
    // WM_SETFOCUS would then be untrue.
    if (hwnd != nullptr && IsWindow(hwnd) && queue.focus == hwnd) {
        SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    return previous;
}

HWND GetFocus() {
    return Queue().focus;
}

HWND SetCapture(HWND hwnd) {
    ThreadQueue& queue = Queue();
    HWND previous = queue.capture;
    if (hwnd != nullptr) {
        Window* window = detail::FindWindow(hwnd);
        if (window == nullptr || window->threadId != GetCurrentThreadId()) return nullptr;
    }
    // Capturing the same window again sends no WM_CAPTURECHANGED.
    if (previous == hwnd) return previous;
    queue.capture = hwnd;
    if (previous != nullptr && IsWindow(previous)) {
        SendMessage(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    }
    return previous;
}

BOOL ReleaseCapture() {
    SetCapture(nullptr);
    return TRUE;
}

HWND GetCapture() {
    return Queue().capture;
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) return FALSE;
    std::lock_guard guard(detail::GetState().lock);
    *point = detail::GetState().cursor;
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    static HCURSOR current = nullptr;
    HCURSOR previous = current;
    current = cursor;
    return previous;
}

HWND GetActiveWindow() {
    return Queue().active;
}

HWND SetActiveWindow(HWND hwnd) {
    HWND previous = Queue().active;
    if (detail::FindWindow(hwnd) == nullptr) return nullptr;
    detail::ActivateWindow(hwnd);
    return previous;
}

HWND GetForegroundWindow() {
    return Queue().active;
}

BOOL SetForegroundWindow(HWND hwnd) {
    // SetActiveWindow returns the previous window, which is null when none was active, so a valid
    // handle also counts as success.
    return SetActiveWindow(hwnd) != nullptr || IsWindow(hwnd);
}

}  // namespace platform
