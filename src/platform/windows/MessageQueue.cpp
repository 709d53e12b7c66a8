/*
 * Gives each thread a message queue guarded by one shared lock and builds the message loop on top.
 * Posts and input join the queue's posted list and wake its thread; Retrieve, behind GetMessage,
 * PeekMessage and WaitMessage, asks TakeLocked for the next message and may sleep until one can
 * exist. Quit requests, paints and due timers are not stored as messages but made from queue state
 * when asked for. DispatchMessage hands a message to a window or timer procedure, and
 * DefWindowProc supplies default behaviour, often by sending further messages. Functions ending in
 * Locked rely on the caller holding the lock; procedures are called without taking it.
 */
#include "platform/windows/MessageQueue.h"

#include <algorithm>
#include <cstring>

#include "platform/display/Backend.h"
#include "platform/kernel/Kernel.h"
#include "platform/windows/Input.h"
#include "platform/windows/Menu.h"
#include "platform/windows/Painting.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowInternal.h"

namespace platform {

using detail::Clock;
using detail::ThreadQueue;
using detail::Window;

namespace {

constexpr UINT kTimerMinimum = 10;
// As a window filter this value selects only what has no window, such as messages from
// PostThreadMessage and timers set without a window.
HWND const kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

// Two zero bounds mean no filter. Otherwise both ends are included, and a minimum above the
// maximum matches nothing.
bool InRange(UINT message, UINT filterMin, UINT filterMax) {
    if (filterMin == 0 && filterMax == 0) return true;
    return message >= filterMin && message <= filterMax;
}

// A window filter matches that exact handle and not its children, while a null filter also lets
// through messages that have no window.
bool MatchesWindow(HWND target, HWND filter) {
    if (filter == nullptr) return true;
    if (filter == kThreadMessagesOnly) return target == nullptr;
    return target == filter;
}

// Stamps the message with the current tick count and cursor position. The cursor is shared state,
// so callers hold the lock.
MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{hwnd, message, wParam, lParam, GetTickCount(), detail::GetState().cursor};
    return msg;
}

// Takes the next message for the filter, under the lock.
bool TakeLocked(ThreadQueue& queue, MSG* msg, HWND filter, UINT filterMin, UINT filterMax,
                bool remove) {
    // Queued invalidations have to be applied before the search, or the paint check below would
    // miss windows they make dirty.
    detail::ApplyQueuedInvalidationsLocked(queue);
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (!MatchesWindow(it->msg.hwnd, filter) ||
            !InRange(it->msg.message, filterMin, filterMax)) {
            continue;
        }
        *msg = it->msg;
        if (remove) {
            // The key snapshot stored with input is adopted only when the message leaves the
            // queue, so a peek does not change the key state. This must come before the erase,
            // which destroys the entry.
            if (it->keys) detail::AdoptKeys(*it->keys);
            queue.posted.erase(it);
        }
        return true;
    }
    // The quit request respects the message range but ignores the window filter, so a loop
    // filtered to one window still sees it.
    if (queue.quitRequested && InRange(WM_QUIT, filterMin, filterMax)) {
        *msg = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0);
        if (remove) queue.quitRequested = false;
        return true;
    }
    if (filter != kThreadMessagesOnly && InRange(WM_PAINT, filterMin, filterMax)) {
        // Nothing is cleared here even when remove is set: the window stays due for painting until
        // it is validated, so an unvalidated window gets WM_PAINT again.
        if (Window* window = detail::FindWindowToPaintLocked(queue, filter)) {
            *msg = MakeMessage(window->handle, WM_PAINT, 0, 0);
            return true;
        }
    }
    if (InRange(WM_TIMER, filterMin, filterMax)) {
        auto now = Clock::now();
        detail::Timer* due = nullptr;
        for (auto& timer : queue.timers) {
            // Among the due timers the one that has waited longest wins, so a short timer cannot
            // starve a slower one.
            if (timer.due > now || !MatchesWindow(timer.hwnd, filter)) continue;
            if (due == nullptr || timer.due < due->due) due = &timer;
        }
        if (due != nullptr) {
            *msg =
                MakeMessage(due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->procedure));
            // The next period counts from now and not from the missed due time. A 100 ms timer due
            // at 1000 but taken at 1350 gives one message and is next due at 1450. A peek leaves
            // it due.
            if (remove) due->due = now + std::chrono::milliseconds(due->elapse);
            return true;
        }
    }
    return false;
}

// Milliseconds until the next timer of the filter falls due; INFINITE without one.
DWORD NextTimerDelayLocked(ThreadQueue& queue, HWND filter, UINT filterMin, UINT filterMax) {
    if (!InRange(WM_TIMER, filterMin, filterMax)) return INFINITE;
    auto now = Clock::now();
    DWORD delay = INFINITE;
    for (const auto& timer : queue.timers) {
        if (!MatchesWindow(timer.hwnd, filter)) continue;
        // Rounding up matters: with 0.4 ms left, rounding down would give a wait of 0 and make the
        // caller loop until the timer is due, whereas this waits 1 ms.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(timer.due - now).count();
        // An overdue timer gives 0. The upper bound keeps a real delay below INFINITE, which would
        // mean no timer at all.
        DWORD wait = left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 0x7FFFFFFF));
        delay = std::min(delay, wait);
    }
    return delay;
}

bool ValidFilter(HWND filter) {
    if (filter == nullptr || filter == kThreadMessagesOnly) return true;
    Window* window = detail::FindWindow(filter);
    if (window == nullptr) return false;
    // A thread can take messages only from its own queue, so a filter on another thread's window
    // could never be met.
    if (window->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return false;
    }
    return true;
}

bool UsesBackendEvents() {
    auto& state = detail::GetState();
    DWORD displayThread;
    {
        std::lock_guard guard(state.lock);
        displayThread = state.displayThread;
    }
    // The lock is released before the backend is asked. Only the display thread pumps backend
    // events; other threads sleep on their queue's condition variable.
    return displayThread == GetCurrentThreadId() && display::CurrentBackend().HasEventSource();
}

void Remember(ThreadQueue& queue, const MSG& msg) {
    queue.lastMessage = msg;
}

// Waits until a message for the filter is there, or only looks when wait is
// false. Returns whether one was found.
bool Retrieve(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, bool remove, bool wait) {
    auto& state = detail::GetState();
    for (;;) {
        bool backendEvents = UsesBackendEvents();
        // Pumping happens before the lock is taken, because posting functions such as PostInput
        // take that same lock themselves, and before the search, so that fresh events can be found
        // at once.
        if (backendEvents) display::CurrentBackend().PumpEvents();
        std::unique_lock lock(state.lock);
        ThreadQueue& queue = detail::QueueLocked(GetCurrentThreadId());
        if (TakeLocked(queue, msg, filter, filterMin, filterMax, remove)) {
            // Only removed messages count for GetMessageTime and GetMessagePos; a peek that leaves
            // the message does not change them.
            if (remove) Remember(queue, *msg);
            return true;
        }
        if (!wait) return false;
        DWORD delay = NextTimerDelayLocked(queue, filter, filterMin, filterMax);
        // Whichever way the wait ends, the loop searches again, so a spurious or unrelated wake
        // only costs another look. The lock is dropped first because WaitEvents, unlike the
        // condition variable, does not release it.
        if (backendEvents) {
            lock.unlock();
            display::CurrentBackend().WaitEvents(delay);
        } else if (delay == INFINITE) {
            // The wait releases the lock atomically, and WakeLocked notifies with the lock held,
            // so a post cannot slip in unnoticed between the search and the sleep.
            queue.wake.wait(lock);
        } else {
            queue.wake.wait_for(lock, std::chrono::milliseconds(delay));
        }
    }
}

// Copies as much text as fits with its terminator and reports the bytes copied, without the
// terminator. With a buffer of 3, "aé" (3 bytes in UTF-8) starts at length 2, backs off to 1
// because the next byte is a continuation byte, and yields "a".
void CopyText(const std::string& text, WPARAM bufferSize, LPARAM buffer, LRESULT* copied) {
    char* out = reinterpret_cast<char*>(buffer);
    if (out == nullptr || bufferSize == 0) {
        *copied = 0;
        return;
    }
    std::size_t length = std::min<std::size_t>(text.size(), bufferSize - 1);
    // Never cut a UTF-8 sequence in two.
    while (length > 0 && length < text.size() &&
           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    *copied = static_cast<LRESULT>(length);
}

}  // namespace

namespace detail {

// Maps a virtual key to the character it types, or 0 when it types none. Caps Lock affects letters
// only.
unsigned CharacterOfKey(UINT key, bool shift, bool control, bool capsLock) {
    if (key >= 'A' && key <= 'Z') {
        // Ctrl with a letter gives its control code, so Ctrl+C is 'C' - 'A' + 1 = 3, whatever
        // Shift and Caps Lock say.
        if (control) return key - 'A' + 1;
        // Shift and Caps Lock cancel each other out. Key codes of letters are the upper-case
        // characters, so adding 32 gives lower case.
        bool upper = shift != capsLock;
        return upper ? key : key + 32;
    }
    if (control) return 0;
    if (key >= '0' && key <= '9') {
        // Indexed by the digit itself, starting with 0: Shift+2 picks entry 2, '@'.
        static const char kShiftedDigits[] = ")!@#$%^&*(";
        return shift ? static_cast<unsigned char>(kShiftedDigits[key - '0']) : key;
    }
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) return '0' + (key - VK_NUMPAD0);
    struct Pair {
        UINT key;
        char plain;
        char shifted;
    };
    static const Pair kKeys[] = {
        {VK_SPACE, ' ', ' '},     {VK_RETURN, '\r', '\r'},
        {VK_BACK, 8, 8},          {VK_TAB, 9, 9},
        {VK_ESCAPE, 27, 27},      {VK_OEM_1, ';', ':'},
        {VK_OEM_PLUS, '=', '+'},  {VK_OEM_COMMA, ',', '<'},
        {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'},
        {VK_OEM_2, '/', '?'},     {VK_OEM_3, '`', '~'},
        {VK_OEM_4, '[', '{'},     {VK_OEM_5, '\\', '|'},
        {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'},
        {VK_MULTIPLY, '*', '*'},  {VK_ADD, '+', '+'},
        {VK_SUBTRACT, '-', '-'},  {VK_DECIMAL, '.', '.'},
        {VK_DIVIDE, '/', '/'},
    };
    for (const Pair& pair : kKeys) {
        if (pair.key == key) return static_cast<unsigned char>(shift ? pair.shifted : pair.plain);
    }
    return 0;
}

// Both signals are needed: the display thread may be sleeping in WaitEvents, which the condition
// variable does not interrupt, or on the condition variable when the backend has no event source.
void WakeLocked(ThreadQueue& queue) {
    queue.wake.notify_all();
    if (queue.threadId == GetState().displayThread) display::CurrentBackend().Wake();
}

void PostLocked(ThreadQueue& queue, const MSG& msg, std::shared_ptr<const KeySnapshot> keys) {
    // Successive mouse moves for one window collapse into the newest, including its key snapshot.
    // Only the last entry is compared, so a move never jumps over a click or key posted in
    // between.
    if (msg.message == WM_MOUSEMOVE && !queue.posted.empty()) {
        PostedMessage& last = queue.posted.back();
        if (last.msg.message == WM_MOUSEMOVE && last.msg.hwnd == msg.hwnd) {
            last = PostedMessage{msg, std::move(keys)};
            WakeLocked(queue);
            return;
        }
    }
    queue.posted.push_back(PostedMessage{msg, std::move(keys)});
    WakeLocked(queue);
}

// Queues input together with the key state at the time of posting, so that a thread that falls
// behind still sees the keys as they were for this event. Input for a window that no longer exists
// is dropped.
BOOL PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto keys = SnapshotKeys();
    std::lock_guard guard(GetState().lock);
    Window* window = FindWindowLocked(hwnd);
    if (window == nullptr) return FALSE;
    PostLocked(QueueLocked(window->threadId), MakeMessage(hwnd, message, wParam, lParam),
               std::move(keys));
    return TRUE;
}

// Purges what the queue still holds for a window, so that no later search returns a message or
// timer for its handle. A pending quit request stays, as it belongs to the thread.
void RemoveWindowFromQueueLocked(ThreadQueue& queue, HWND hwnd) {
    auto& posted = queue.posted;
    posted.erase(
        std::remove_if(posted.begin(), posted.end(),
                       [hwnd](const PostedMessage& posted) { return posted.msg.hwnd == hwnd; }),
        posted.end());
    auto& timers = queue.timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [hwnd](const Timer& timer) { return timer.hwnd == hwnd; }),
                 timers.end());
    auto& invalidations = queue.invalidations;
    invalidations.erase(
        std::remove_if(invalidations.begin(), invalidations.end(),
                       [hwnd](const QueuedInvalidation& request) { return request.hwnd == hwnd; }),
        invalidations.end());
}

}  // namespace detail

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& state = detail::GetState();
    std::lock_guard guard(state.lock);
    DWORD threadId = GetCurrentThreadId();
    if (hwnd != nullptr) {
        Window* window = detail::FindWindowLocked(hwnd);
        if (window == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // The message goes to the queue of the thread that owns the window, whichever thread posts
        // it.
        threadId = window->threadId;
    }
    detail::PostLocked(detail::QueueLocked(threadId), MakeMessage(hwnd, message, wParam, lParam));
    return TRUE;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& state = detail::GetState();
    std::lock_guard guard(state.lock);
    // The map is searched directly so that an unknown thread id is reported as an error.
    auto it = state.queues.find(threadId);
    if (it == state.queues.end()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    detail::PostLocked(*it->second, MakeMessage(nullptr, message, wParam, lParam));
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = detail::FindWindow(hwnd);
    if (window == nullptr) return 0;
    if (window->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
    }
    WNDPROC procedure = window->procedure != nullptr ? window->procedure : DefWindowProc;
    // No lock is taken around the call, so the procedure is free to post, send, set timers or
    // destroy its own window. A window without a procedure gets the default processing.
    return procedure(hwnd, message, wParam, lParam);
}

LRESULT CallWindowProc(WNDPROC procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (procedure == nullptr) return 0;
    return procedure(hwnd, message, wParam, lParam);
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!ValidFilter(hwnd)) return -1;
    // A waiting Retrieve returns only once it has a message, so its result needs no check.
    Retrieve(msg, hwnd, filterMin, filterMax, true, true);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

// WM_QUIT gives TRUE here like any other message, unlike in GetMessage, so a loop built on this
// call has to test for it, as ModalLoop::Step does.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeOptions) {
    if (msg == nullptr || !ValidFilter(hwnd)) return FALSE;
    return Retrieve(msg, hwnd, filterMin, filterMax, (removeOptions & PM_REMOVE) != 0, false)
               ? TRUE
               : FALSE;
}

// Looks without removing, so it returns at once as long as any message is still waiting to be
// taken.
BOOL WaitMessage() {
    MSG msg;
    Retrieve(&msg, nullptr, 0, 0, false, true);
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) {
        return FALSE;
    }
    bool shift = GetKeyState(VK_SHIFT) < 0;
    // Ctrl together with Alt does not count as Ctrl, so that combination yields the plain
    // character and not a control code. A negative key state means the key is down; the low bit
    // below is the toggle state.
    bool control = GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0;
    bool capsLock = (GetKeyState(VK_CAPITAL) & 1) != 0;
    unsigned character =
        detail::CharacterOfKey(static_cast<UINT>(msg->wParam), shift, control, capsLock);
    // Keys that type nothing, such as arrows and function keys, stop here and post no character.
    if (character == 0) return FALSE;
    UINT message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    auto& state = detail::GetState();
    std::lock_guard guard(state.lock);
    DWORD threadId = GetCurrentThreadId();
    if (msg->hwnd != nullptr) {
        Window* window = detail::FindWindowLocked(msg->hwnd);
        if (window == nullptr) return FALSE;
        threadId = window->threadId;
    }
    ThreadQueue& queue = detail::QueueLocked(threadId);
    // The character comes next, before any later input.
    queue.posted.push_front(
        detail::PostedMessage{MakeMessage(msg->hwnd, message, character, msg->lParam), nullptr});
    detail::WakeLocked(queue);
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (msg == nullptr) return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // Only a timer that still exists with that procedure is called.
        TIMERPROC procedure = nullptr;
        {
            // The lock covers only the search. It is released before the procedure runs, because
            // SetTimer and KillTimer take it too. The check also drops a message whose timer was
            // killed after the message was taken.
            std::lock_guard guard(detail::GetState().lock);
            for (const auto& timer : detail::QueueLocked(GetCurrentThreadId()).timers) {
                if (timer.hwnd == msg->hwnd && timer.id == msg->wParam &&
                    reinterpret_cast<LPARAM>(timer.procedure) == msg->lParam) {
                    procedure = timer.procedure;
                }
            }
        }
        if (procedure != nullptr) procedure(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    // Messages posted to a thread have no procedure to go to, so the loop must handle them before
    // dispatching.
    if (msg->hwnd == nullptr) return 0;
    LRESULT result = SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    // The handler may have destroyed the window while painting, hence the check.
    if (msg->message == WM_PAINT && IsWindow(msg->hwnd)) detail::NotifyPainted(msg->hwnd);
    return result;
}

void PostQuitMessage(int exitCode) {
    std::lock_guard guard(detail::GetState().lock);
    ThreadQueue& queue = detail::QueueLocked(GetCurrentThreadId());
    // Kept as a flag and not as a posted message, so messages already posted, and those posted
    // before it is taken, come first. A second call before then replaces the exit code.
    queue.quitRequested = true;
    queue.quitCode = exitCode;
    detail::WakeLocked(queue);
}

LONG GetMessageTime() {
    return static_cast<LONG>(detail::CurrentQueue().lastMessage.time);
}

DWORD GetMessagePos() {
    POINT pt = detail::CurrentQueue().lastMessage.pt;
    // Each coordinate is cut to 16 bits, x in the low word and y in the high one. An x of -5 is
    // stored as 0xFFFB and has to be read back as a signed 16-bit value.
    return MAKELONG(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y));
}

BOOL InSendMessage() {
    return FALSE;
}

// Whether the last system key the default processing saw was Alt going down
// alone (user-interface thread only).
static bool altAlone = false;

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // An installed handler replaces the default for its message entirely and is called before the
    // window is looked up.
    if (WNDPROC handler = detail::DefaultHandlerFor(message)) {
        return handler(hwnd, message, wParam, lParam);
    }
    Window* window = detail::FindWindow(hwnd);
    if (window == nullptr) return 0;
    switch (message) {
        case WM_NCCREATE: {
            auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
            // The name may be an integer resource id in pointer form, which must not be read as a
            // string.
            if (create != nullptr && create->lpszName != nullptr &&
                !IS_INTRESOURCE(create->lpszName)) {
                window->text = create->lpszName;
            }
            return TRUE;
        }
        case WM_SETTEXT: {
            const char* text = reinterpret_cast<const char*>(lParam);
            window->text = text != nullptr ? text : "";
            // Only a top-level window with a native counterpart has a title to update outside; for
            // others the stored text is all there is.
            if (detail::IsTopLevel(*window) && window->hasNativeWindow) {
                display::CurrentBackend().SetNativeWindowTitle(hwnd, window->text);
            }
            return TRUE;
        }
        case WM_GETTEXT: {
            LRESULT copied;
            CopyText(window->text, wParam, lParam, &copied);
            return copied;
        }
        case WM_GETTEXTLENGTH:
            // Counts bytes without the terminator, so WM_GETTEXT needs a buffer one byte larger to
            // return the whole text.
            return static_cast<LRESULT>(window->text.size());
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of the command are reserved for the system in Win32 and are masked
            // off before comparing.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                if ((window->windowClass->style & CS_NOCLOSE) == 0)
                    SendMessage(hwnd, WM_CLOSE, 0, 0);
            }
            if ((wParam & 0xFFF0) == SC_KEYMENU) {
                // lParam is 0 when the menu bar was asked for by releasing Alt or F10, or the
                // typed character when WM_SYSCHAR sent the command.
                OpenMenuByKeyboard(hwnd, static_cast<unsigned>(lParam));
            }
            return 0;
        // Bit 30 of lParam is set when the key was already down. The first press of Alt therefore
        // sets the flag, auto-repeat keeps it as it was, and another system key clears it.
        case WM_SYSKEYDOWN:
            // Alt pressed and released with no other key between selects the
            // menu bar.
            altAlone = wParam == VK_MENU && (!(lParam & (1 << 30)) || altAlone);
            // Bit 29 says that Alt is held. Closing goes through the top-level window's
            // WM_SYSCOMMAND, so a child with the focus closes the whole window and CS_NOCLOSE is
            // still respected.
            if (wParam == VK_F4 && (lParam & (1 << 29))) {
                SendMessage(detail::TopLevelOf(window)->handle, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_SYSKEYUP: {
            // Evaluated before the flag is cleared below. F10 opens the menu bar without regard to
            // the flag.
            const bool menuKey = (wParam == VK_MENU && altAlone) || wParam == VK_F10;
            altAlone = false;
            if (menuKey) {
                SendMessage(detail::TopLevelOf(window)->handle, WM_SYSCOMMAND, SC_KEYMENU, 0);
            }
            return 0;
        }
        case WM_SYSCHAR:
            altAlone = false;
            // Space and control characters are not menu letters. Letters are sent in lower case,
            // so Alt+Shift+F arrives as 'f'; other characters pass unchanged.
            if (wParam > ' ') {
                const LPARAM character =
                    wParam < 0x80 && wParam >= 'A' && wParam <= 'Z' ? wParam - 'A' + 'a' : wParam;
                SendMessage(detail::TopLevelOf(window)->handle, WM_SYSCOMMAND, SC_KEYMENU,
                            character);
            }
            return 0;
        case WM_WINDOWPOSCHANGED: {
            auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (position == nullptr) return 0;
            // WM_MOVE reports the origin of the client area, not of the window: with a left edge
            // of 100 and an inset of 4 it carries 104.
            RECT insets = detail::ClientInsets(*window);
            if ((position->flags & SWP_NOMOVE) == 0) {
                SendMessage(hwnd, WM_MOVE, 0,
                            MAKELPARAM(static_cast<WORD>(window->rect.left + insets.left),
                                       static_cast<WORD>(window->rect.top + insets.top)));
                // The WM_MOVE handler may have destroyed the window, so the pointer is fetched
                // again before it is used for WM_SIZE.
                window = detail::PeekWindow(hwnd);
                if (window == nullptr) return 0;
            }
            if ((position->flags & SWP_NOSIZE) == 0) {
                SIZE client = detail::ClientSize(*window);
                SendMessage(hwnd, WM_SIZE, SIZE_RESTORED,
                            MAKELPARAM(static_cast<WORD>(client.cx), static_cast<WORD>(client.cy)));
            }
            return 0;
        }
        case WM_PAINT:
            // Without this, a window that ignores WM_PAINT would stay dirty and TakeLocked would
            // keep returning the message, never reaching the timers.
            ValidateRect(hwnd, nullptr);
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) {
                HWND focus = GetFocus();
                // Focus that is already on the window or inside it stays where it is, so
                // activation does not take it from a child control.
                if (focus != hwnd && !IsChild(hwnd, focus)) SetFocus(hwnd);
            }
            return 0;
        case WM_MOUSEWHEEL:
        case WM_SETCURSOR:
            // Climbs one level at a time: each parent's procedure may handle the message, and if
            // it falls through to this default, it goes on to the next parent. The top gives 0.
            if (window->parent != nullptr) {
                return SendMessage(window->parent->handle, message, wParam, lParam);
            }
            return 0;
        case WM_MOUSEACTIVATE:
            return 1;  // activate
        case WM_NCHITTEST:
            return 1;  // the client area
        default:
            return 0;
    }
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
    if (hwnd != nullptr) {
        Window* window = detail::FindWindow(hwnd);
        if (window == nullptr) return 0;
        if (window->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
    }
    // An interval of 0 becomes 10 ms, which keeps a timer from being due again immediately.
    elapse = std::clamp<UINT>(elapse, kTimerMinimum, 0x7FFFFFFF);
    std::lock_guard guard(detail::GetState().lock);
    ThreadQueue& queue = detail::QueueLocked(GetCurrentThreadId());
    detail::Timer* timer = nullptr;
    // A timer is identified by window and id together. Only a null window with id 0 skips the
    // search, since it asks for a new timer.
    if (hwnd != nullptr || id != 0) {
        for (auto& existing : queue.timers) {
            if (existing.hwnd == hwnd && existing.id == id) timer = &existing;
        }
    }
    if (timer == nullptr) {
        if (hwnd == nullptr && id == 0) {
            // A fresh id for a timer without a window, unlike any of the thread's.
            for (;;) {
                id = queue.nextThreadTimerId++;
                // Zero is skipped because it signals failure to the caller, and ids in use are
                // skipped too, which matters once the counter has wrapped.
                if (id == 0) continue;
                bool used = std::any_of(
                    queue.timers.begin(), queue.timers.end(),
                    [id](const detail::Timer& t) { return t.hwnd == nullptr && t.id == id; });
                if (!used) break;
            }
        } else if (hwnd == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);  // no such timer to restart
            return 0;
        }
        queue.timers.push_back(detail::Timer{hwnd, id, elapse, procedure, {}});
        timer = &queue.timers.back();
    }
    // New and restarted timers both pass through here, so a restart takes over the new interval
    // and procedure and begins a full period from now.
    timer->elapse = elapse;
    timer->procedure = procedure;
    timer->due = Clock::now() + std::chrono::milliseconds(elapse);
    detail::WakeLocked(queue);
    // With a window, id 0 is valid, and returning 1 only tells success from failure. The timer is
    // still stored under 0, and KillTimer must be given 0.
    return id != 0 ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard guard(detail::GetState().lock);
    ThreadQueue& queue = detail::QueueLocked(GetCurrentThreadId());
    auto& timers = queue.timers;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const detail::Timer& timer) {
        return timer.hwnd == hwnd && timer.id == id;
    });
    if (it == timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    timers.erase(it);
    // TakeLocked makes timer messages on the spot without queueing them, so this removes matching
    // WM_TIMER messages that were posted explicitly.
    auto& posted = queue.posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                [&](const detail::PostedMessage& entry) {
                                    const MSG& msg = entry.msg;
                                    return msg.message == WM_TIMER && msg.hwnd == hwnd &&
                                           msg.wParam == id;
                                }),
                 posted.end());
    return TRUE;
}

}  // namespace platform
