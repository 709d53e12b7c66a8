/*
 * Tracks which part of each window needs repainting and sends WM_PAINT for it on demand.
 * InvalidateRect grows the update rectangle directly on the window's own thread; from another
 * thread it queues a request that ApplyQueuedInvalidationsLocked folds in later. UpdateWindow
 * applies those requests, then walks the tree from parent to child, while FindWindowToPaintLocked
 * picks a single window for a caller that holds the state lock. ValidateRect empties the rectangle
 * again. The default handlers and the paint listener are shared by the whole process.
 */
#include "platform/windows/Painting.h"

#include <algorithm>
#include <unordered_map>

#include "platform/kernel/Kernel.h"
#include "platform/windows/MessageQueue.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowInternal.h"

namespace platform {

using detail::Window;

namespace {

// A function-local static is built on first use, so handlers can be installed even during static
// initialisation.
std::unordered_map<UINT, WNDPROC>& DefaultHandlers() {
    static std::unordered_map<UINT, WNDPROC> handlers;
    return handlers;
}

PaintListener paintListener = nullptr;

bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Rectangles that do not meet give an inverted result, which callers must test with Empty:
// {0,0,10,10} and {20,0,30,10} give left 20, right 10.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return r;
}

// Bounding box, so it may take in area that neither rectangle held. Empty inputs are skipped;
// otherwise a cleared {0,0,0,0} would stretch {50,50,60,60} back to the origin.
RECT Union(const RECT& a, const RECT& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

bool Covers(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// Depth-first, parent before children. A hidden window cuts off its whole subtree, whatever
// updates the children hold.
Window* FirstToPaint(Window* window) {
    if ((window->style & WS_VISIBLE) == 0) return nullptr;
    if (detail::HasUpdate(*window)) return window;
    for (Window* child : window->children) {
        if (Window* found = FirstToPaint(child)) return found;
    }
    return nullptr;
}

void PaintTree(HWND hwnd) {
    Window* window = detail::PeekWindow(hwnd);
    if (window == nullptr || IsWindowVisible(hwnd) == FALSE) return;
    if (detail::HasUpdate(*window)) {
        SendMessage(hwnd, WM_PAINT, 0, 0);
        // The handler may have destroyed the window, and so may the listener below; hence the
        // handle is looked up again before the children are read.
        if (!IsWindow(hwnd)) return;
        detail::NotifyPainted(hwnd);
        window = detail::PeekWindow(hwnd);
        if (window == nullptr) return;
    }
    // Handles are copied first because painting a child can run code that changes the child list
    // or destroys siblings; PaintTree skips handles that no longer resolve.
    std::vector<HWND> children;
    for (Window* child : window->children) children.push_back(child->handle);
    for (HWND child : children) PaintTree(child);
}

}  // namespace

namespace detail {

bool HasUpdate(const Window& window) {
    return !Empty(window.update);
}

// The rect is in client coordinates and is clipped to the client area. Visibility of the window
// itself is not tested, so a hidden window still collects updates.
void InvalidateWindow(Window& window, const RECT* rect, bool erase) {
    SIZE size = ClientSize(window);
    RECT client{0, 0, size.cx, size.cy};
    RECT area = rect != nullptr ? Intersect(*rect, client) : client;
    if (Empty(area)) return;
    window.update = Union(window.update, area);
    // Only ever set here: a later request without erase must not cancel an earlier one with it.
    if (erase) window.erase = true;
    if (window.style & WS_CLIPCHILDREN) return;
    for (Window* child : window.children) {
        if ((child->style & WS_VISIBLE) == 0) continue;
        RECT overlap = Intersect(area, child->rect);
        if (Empty(overlap)) continue;
        RECT insets = ClientInsets(*child);
        // Child rectangles are relative to the parent's client area, so subtract the child's
        // position and its frame. With rect.left 100 and insets.left 2, an overlap starting at 110
        // becomes 8. Parts over the frame turn negative and are clipped in the recursive call.
        LONG dx = child->rect.left + insets.left;
        LONG dy = child->rect.top + insets.top;
        RECT inChild{overlap.left - dx, overlap.top - dy, overlap.right - dx, overlap.bottom - dy};
        InvalidateWindow(*child, &inChild, erase);
    }
}

void ApplyQueuedInvalidationsLocked(ThreadQueue& queue) {
    std::vector<QueuedInvalidation> requests;
    // Swapping empties the queue in one step, so each request is applied once. Windows gone since
    // the request was queued are skipped.
    requests.swap(queue.invalidations);
    for (const QueuedInvalidation& request : requests) {
        Window* window = FindWindowLocked(request.hwnd);
        if (window == nullptr) continue;
        InvalidateWindow(*window, request.whole ? nullptr : &request.rect, request.erase != FALSE);
    }
}

Window* FindWindowToPaintLocked(ThreadQueue& queue, HWND filter) {
    if (filter != nullptr) {
        Window* window = FindWindowLocked(filter);
        if (window == nullptr || !HasUpdate(*window)) return nullptr;
        // A filter matches that window alone, not its children, and a hidden ancestor rules it
        // out.
        for (Window* w = window; w != nullptr; w = w->parent) {
            if ((w->style & WS_VISIBLE) == 0) return nullptr;
        }
        return window;
    }
    for (HWND top : queue.topLevels) {
        Window* window = FindWindowLocked(top);
        if (window == nullptr) continue;
        if (Window* found = FirstToPaint(window)) return found;
    }
    return nullptr;
}

void NotifyPainted(HWND hwnd) {
    if (paintListener != nullptr) paintListener(hwnd);
}

WNDPROC DefaultHandlerFor(UINT message) {
    auto& handlers = DefaultHandlers();
    auto it = handlers.find(message);
    // Using find keeps a mere query from inserting a null entry.
    return it == handlers.end() ? nullptr : it->second;
}

}  // namespace detail

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    auto& state = detail::GetState();
    if (hwnd == nullptr) {
        std::vector<HWND> tops;
        {
            std::lock_guard guard(state.lock);
            tops = detail::QueueLocked(GetCurrentThreadId()).topLevels;
        }
        // Runs after the guard's scope has ended, as each call takes the lock itself.
        for (HWND top : tops) InvalidateRect(top, nullptr, erase);
        return TRUE;
    }
    std::lock_guard guard(state.lock);
    Window* window = detail::FindWindowLocked(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (window->threadId != GetCurrentThreadId()) {
        detail::ThreadQueue& queue = detail::QueueLocked(window->threadId);
        // The rectangle is copied because the caller's may be gone when the request is applied;
        // the flag records that it was null.
        queue.invalidations.push_back(
            {hwnd, rect == nullptr, rect != nullptr ? *rect : RECT{}, erase});
        detail::WakeLocked(queue);
        return TRUE;
    }
    detail::InvalidateWindow(*window, rect, erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Window* window = detail::FindWindow(hwnd);
    if (window == nullptr) return FALSE;
    // Only one rectangle is stored, so part of it cannot be cut out: validating {0,0,100,50}
    // leaves an update of {0,0,100,100} whole.
    if (rect == nullptr || Covers(*rect, window->update)) {
        window->update = RECT{};
        window->erase = false;
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
    Window* window = detail::FindWindow(hwnd);
    if (window == nullptr) return FALSE;
    bool has = detail::HasUpdate(*window);
    if (rect != nullptr) *rect = has ? window->update : RECT{};
    return has ? TRUE : FALSE;
}

BOOL GetUpdateErase(HWND hwnd) {
    Window* window = detail::FindWindow(hwnd);
    return window != nullptr && window->erase ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    if (detail::FindWindow(hwnd) == nullptr) return FALSE;
    {
        // Folds in requests from other threads so that this paint includes them. The lock is
        // released before PaintTree runs window procedures.
        std::lock_guard guard(detail::GetState().lock);
        detail::ApplyQueuedInvalidationsLocked(detail::QueueLocked(GetCurrentThreadId()));
    }
    PaintTree(hwnd);
    return TRUE;
}

void SetDefaultMessageHandler(UINT message, WNDPROC handler) {
    if (handler == nullptr) {
        DefaultHandlers().erase(message);
    } else {
        DefaultHandlers()[message] = handler;
    }
}

void SetPaintListener(PaintListener listener) {
    // There is one listener: a new one replaces the last, and null turns notification off.
    paintListener = listener;
}

}  // namespace platform
