/*
 * Keeps a table of windows keyed by handle and answers the Win32-style calls that create, show,
 * move, query and destroy them. The table owns the window objects, while parents, children and
 * thread queues refer to them by raw pointer or handle, so a window must be unlinked everywhere
 * before it is freed. Calls that modify a window go through FindOwnWindow, which restricts them to
 * its creating thread, while many queries accept a window of another thread. Sending a message can
 * run code that destroys the window, so the handle is looked up again before work goes on.
 * Destruction sends its messages first and only then removes the subtree from the table under the
 * state lock.
 */
#include "platform/windows/Window.h"

#include <algorithm>
#include <cstring>

#include "platform/display/Backend.h"
#include "platform/kernel/Kernel.h"
#include "platform/windows/Input.h"
#include "platform/windows/Menu.h"
#include "platform/windows/MessageQueue.h"
#include "platform/windows/Painting.h"
#include "platform/windows/Resources.h"
#include "platform/windows/WindowClass.h"
#include "platform/windows/WindowInternal.h"

namespace platform {

namespace detail {

State& GetState() {
    static State* state = new State;  // outlives every static destructor
    return *state;
}

// The caller holds the state lock. Looking up with find keeps an unknown handle from adding an
// empty entry.
Window* FindWindowLocked(HWND hwnd) {
    auto& windows = GetState().windows;
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second.get();
}

// Takes the lock only for the lookup, so the returned pointer lasts no longer than the table
// entry; look it up again after anything that may destroy the window. Code already holding the
// lock uses FindWindowLocked. Last error stays untouched, which suits internal checks where a
// missing window is normal.
Window* PeekWindow(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    std::lock_guard guard(GetState().lock);
    return FindWindowLocked(hwnd);
}

// Same lookup for public calls, where an unknown handle must be reported through the last error.
Window* FindWindow(HWND hwnd) {
    Window* window = PeekWindow(hwnd);
    if (window == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

// The caller holds the state lock. The queue is created on first use and lives on the heap, so the
// returned reference does not move when other threads add theirs.
ThreadQueue& QueueLocked(DWORD threadId) {
    auto& queue = GetState().queues[threadId];
    if (!queue) {
        queue = std::make_unique<ThreadQueue>();
        queue->threadId = threadId;
    }
    return *queue;
}

ThreadQueue& CurrentQueue() {
    std::lock_guard guard(GetState().lock);
    return QueueLocked(GetCurrentThreadId());
}

bool IsTopLevel(const Window& window) {
    return window.parent == nullptr;
}

Window* TopLevelOf(Window* window) {
    while (window != nullptr && window->parent != nullptr) window = window->parent;
    return window;
}

// Space between the window rectangle and its client area. A top-level rectangle carries no frame
// here, so only a menu bar takes room at the top; a child loses the same edge on all four sides. A
// child with WS_EX_CLIENTEDGE and a plain border loses 2 + 1 = 3 per side.
RECT ClientInsets(const Window& window) {
    RECT insets{0, 0, 0, 0};
    if (IsTopLevel(window)) {
        if (window.menu != nullptr) insets.top = GetSystemMetrics(SM_CYMENU);
        return insets;
    }
    LONG edge = 0;
    if (window.exStyle & WS_EX_CLIENTEDGE) edge += 2;
    if (window.exStyle & WS_EX_STATICEDGE) edge += 1;
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so this matches a thin border alone and
    // not a full caption.
    if ((window.style & WS_CAPTION) == WS_BORDER) edge += 1;
    insets = {edge, edge, edge, edge};
    return insets;
}

// Clamped at zero because the insets can exceed the window: a child 4 wide with an edge of 3 would
// otherwise come out as 4 - 6 = -2.
SIZE ClientSize(const Window& window) {
    RECT insets = ClientInsets(window);
    LONG width = window.rect.right - window.rect.left - insets.left - insets.right;
    LONG height = window.rect.bottom - window.rect.top - insets.top - insets.bottom;
    return {std::max<LONG>(width, 0), std::max<LONG>(height, 0)};
}

// A child's rectangle is relative to its parent's client area, so origins are summed up the parent
// chain. With a top-level window at (100, 100) that has a 20-high menu bar, a child at (10, 10)
// with an edge of 2 has its client origin at (112, 132).
POINT ClientOriginOnScreen(const Window& window) {
    RECT insets = ClientInsets(window);
    POINT origin{window.rect.left + insets.left, window.rect.top + insets.top};
    if (window.parent != nullptr) {
        POINT parentOrigin = ClientOriginOnScreen(*window.parent);
        origin.x += parentOrigin.x;
        origin.y += parentOrigin.y;
    }
    return origin;
}

// The whole window, insets included, moved so that its top left corner is (0, 0).
RECT SurfaceRect(const Window& window) {
    return {0, 0, window.rect.right - window.rect.left, window.rect.bottom - window.rect.top};
}

namespace {

// Built on first use, so a listener can be registered during another source file's static
// initialization.
std::vector<WindowDestroyListener>& DestroyListeners() {
    static std::vector<WindowDestroyListener> listeners;
    return listeners;
}

}  // namespace

// A listener must not register another one from inside its call, because growing the vector would
// invalidate this loop.
void NotifyDestroyListeners(HWND hwnd) {
    for (WindowDestroyListener listener : DestroyListeners()) listener(hwnd);
}

}  // namespace detail

using detail::Window;

namespace {

// Reported as SM_CYMENU and, through it, used by ClientInsets, so changing it moves the client
// area of every top-level window that has a menu.
constexpr int kMenuBarHeight = 20;
int defaultPositionCount = 0;

bool OnOwnerThread(const Window& window) {
    return window.threadId == GetCurrentThreadId();
}

// Gate for calls that change a window or send it messages. The two failures leave different last
// errors: an unknown handle, or a window that belongs to another thread.
Window* FindOwnWindow(HWND hwnd) {
    Window* window = detail::FindWindow(hwnd);
    if (window != nullptr && !OnOwnerThread(*window)) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return nullptr;
    }
    return window;
}

// Parents come before their children in the list. Handles are collected instead of pointers so
// that each can be checked again later.
void CollectSubtree(Window* window, std::vector<HWND>& out) {
    out.push_back(window->handle);
    for (Window* child : window->children) CollectSubtree(child, out);
}

// WM_DESTROY goes to the parent first, then to its children.
void SendDestroy(HWND hwnd) {
    Window* window = detail::PeekWindow(hwnd);
    if (window == nullptr) return;
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    // The handler may have destroyed windows, so the lookup is repeated and the child handles are
    // copied; a child that vanishes during the loop is then skipped by its own lookup.
    window = detail::PeekWindow(hwnd);
    if (window == nullptr) return;
    std::vector<HWND> children;
    for (Window* child : window->children) children.push_back(child->handle);
    for (HWND child : children) SendDestroy(child);
}

// Runs in the opposite order to SendDestroy: the children get WM_NCDESTROY before their parent, so
// it is the last step for a window before its memory goes. Listeners hear of each window after its
// handler has run.
void SendNcDestroy(HWND hwnd) {
    Window* window = detail::PeekWindow(hwnd);
    if (window == nullptr) return;
    std::vector<HWND> children;
    for (Window* child : window->children) children.push_back(child->handle);
    for (HWND child : children) SendNcDestroy(child);
    if (detail::PeekWindow(hwnd) == nullptr) return;
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    detail::NotifyDestroyListeners(hwnd);
}

// Frees the window and everything below it; the messages have been sent.
void ReleaseWindow(HWND hwnd) {
    Window* window = detail::PeekWindow(hwnd);
    if (window == nullptr) return;
    std::vector<HWND> subtree;
    CollectSubtree(window, subtree);
    bool topLevel = detail::IsTopLevel(*window);
    // The native window goes while the table entry still exists. Descendants need no such call,
    // since native windows are created for top-level windows only.
    if (topLevel && window->hasNativeWindow) display::CurrentBackend().DestroyNativeWindow(hwnd);
    // Read now because the window is gone by the time the menu is destroyed.
    HMENU menu = topLevel ? window->menu : nullptr;
    if (Window* parent = window->parent) {
        // The area a visible child covered must be repainted by its parent, unless the parent is
        // being destroyed as well.
        if (!parent->destroying && (window->style & WS_VISIBLE)) {
            RECT area = window->rect;
            detail::InvalidateWindow(*parent, &area, true);
        }
    }
    // Declared outside the locked block so that the window objects are destroyed after the lock is
    // released.
    std::vector<std::unique_ptr<Window>> released;
    {
        auto& state = detail::GetState();
        std::lock_guard guard(state.lock);
        detail::ThreadQueue& queue = detail::QueueLocked(window->threadId);
        // Only the root of the subtree is unlinked from a list that survives; the links between
        // its descendants disappear with them.
        if (Window* parent = window->parent) {
            auto& siblings = parent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
        } else {
            auto& tops = queue.topLevels;
            tops.erase(std::remove(tops.begin(), tops.end(), hwnd), tops.end());
        }
        for (HWND handle : subtree) {
            detail::RemoveWindowFromQueueLocked(queue, handle);
            auto it = state.windows.find(handle);
            if (it == state.windows.end()) continue;
            // Balances the increment made in CreateWindowEx.
            it->second->windowClass->windowCount--;
            released.push_back(std::move(it->second));
            state.windows.erase(it);
        }
    }
    // CurrentQueue takes the state lock itself, so this waits until the block above has released
    // it.
    for (HWND handle : subtree) detail::ForgetWindowInInput(detail::CurrentQueue(), handle);
    if (menu != nullptr) DestroyMenu(menu);
}

// Staggers default windows diagonally in ten steps: the first lands at (32, 32), the tenth at
// (320, 320), and the eleventh is back at (32, 32).
POINT DefaultPosition() {
    int step = 32 * (1 + defaultPositionCount++ % 10);
    return {step, step};
}

// Applies a new visibility; sends WM_SHOWWINDOW when asked.
void ApplyVisibility(Window* window, bool visible, bool sendShowWindow) {
    // Kept separately because the window pointer may be stale after any message below.
    HWND hwnd = window->handle;
    if (sendShowWindow) {
        // Sent before the style changes, so the handler still sees the old visibility.
        SendMessage(hwnd, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
        window = detail::PeekWindow(hwnd);
        if (window == nullptr) return;
    }
    {
        std::lock_guard guard(detail::GetState().lock);
        if (visible) {
            window->style |= WS_VISIBLE;
        } else {
            window->style &= ~WS_VISIBLE;
        }
    }
    if (detail::IsTopLevel(*window) && window->hasNativeWindow) {
        display::CurrentBackend().ShowNativeWindow(hwnd, visible);
    }
    if (visible) {
        detail::InvalidateWindow(*window, nullptr, true);
        if (window->needsFirstSize) {
            // Cleared before the messages go out, so a handler that hides and shows the window
            // again does not trigger a second first size.
            window->needsFirstSize = false;
            SIZE client = detail::ClientSize(*window);
            RECT insets = detail::ClientInsets(*window);
            SendMessage(hwnd, WM_SIZE, SIZE_RESTORED,
                        MAKELPARAM(static_cast<WORD>(client.cx), static_cast<WORD>(client.cy)));
            // The rectangle is read again for WM_MOVE, so the window must have survived WM_SIZE.
            if (detail::PeekWindow(hwnd) == nullptr) return;
            // WM_MOVE carries the client area's position, not the window's: a top-level window at
            // (32, 32) with a 20-high menu bar reports (32, 52).
            SendMessage(hwnd, WM_MOVE, 0,
                        MAKELPARAM(static_cast<WORD>(window->rect.left + insets.left),
                                   static_cast<WORD>(window->rect.top + insets.top)));
        }
    } else {
        // Hiding a child uncovers part of its parent, which then has to paint that area.
        if (window->parent != nullptr) {
            RECT area = window->rect;
            detail::InvalidateWindow(*window->parent, &area, true);
        }
        HWND focus = GetFocus();
        // Focus must not stay on a window nobody can see, whether it is this one or one of its
        // descendants.
        if (focus != nullptr && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
        // A hidden top-level window is no longer the one keys go to.
        detail::ThreadQueue& queue = detail::CurrentQueue();
        if (queue.active == hwnd) {
            // Cleared before the message, so the handler already finds the queue without an active
            // window.
            queue.active = nullptr;
            SendMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
        }
    }
}

// Show commands that also bring the window to the foreground. Any other command except SW_HIDE
// makes the window visible without activating it.
bool IsActivatingShow(int command) {
    return command == SW_SHOWNORMAL || command == SW_SHOW || command == SW_SHOWMAXIMIZED ||
           command == SW_RESTORE || command == SW_SHOWDEFAULT;
}

}  // namespace

namespace detail {

// Finds the deepest visible child under a point given in the window's client coordinates, or null
// when no child is there; callers then fall back to the window itself. The front of the child list
// is the topmost sibling, so the first hit wins. For input, a disabled child is passed over and
// the point goes to whatever lies beneath it.
Window* HitTest(Window* window, POINT point, bool forInput) {
    for (Window* child : window->children) {
        if ((child->style & WS_VISIBLE) == 0) continue;
        if (forInput && (child->style & WS_DISABLED)) continue;
        const RECT& r = child->rect;
        // Right and bottom edges are exclusive, so two children that share an edge never both
        // claim a point.
        if (point.x < r.left || point.x >= r.right || point.y < r.top || point.y >= r.bottom)
            continue;
        RECT insets = detail::ClientInsets(*child);
        // Moves the point into the child's own client coordinates: (15, 15) over a child at (10,
        // 10) with an edge of 2 becomes (3, 3).
        POINT inner{point.x - r.left - insets.left, point.y - r.top - insets.top};
        Window* deeper = HitTest(child, inner, forInput);
        return deeper != nullptr ? deeper : child;
    }
    return nullptr;
}

}  // namespace detail

// Builds the window, registers it, creates the native window for a top-level one, then sends
// WM_NCCREATE and WM_CREATE before showing it. Up to registration a failure just drops the
// unique_ptr; after it, cleanup has to go through ReleaseWindow or DestroyWindow.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* param) {
    auto windowClass = detail::FindClass(instance, className);
    if (!windowClass) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    Window* parentWindow = nullptr;
    HWND owner = nullptr;
    bool child = (style & WS_CHILD) != 0;
    if (parent != nullptr) {
        Window* given = FindOwnWindow(parent);
        if (given == nullptr) return nullptr;
        if (child) {
            parentWindow = given;
        } else {
            // For a window without WS_CHILD the parent argument names an owner, and a child passed
            // here is replaced by its top-level window.
            owner = detail::TopLevelOf(given)->handle;
        }
    } else if (child) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }

    auto window = std::make_unique<Window>();
    Window* created = window.get();
    created->threadId = GetCurrentThreadId();
    created->windowClass = windowClass;
    created->procedure = windowClass->procedure;
    created->instance = instance;
    // The window starts hidden whatever was asked for; ApplyVisibility sets the bit at the end,
    // once the creation messages have been accepted.
    created->style = style & ~WS_VISIBLE;
    created->exStyle = exStyle;
    created->text = windowName != nullptr ? windowName : "";
    created->parent = parentWindow;
    created->owner = owner;
    created->extraBytes.assign(static_cast<std::size_t>(windowClass->windowExtraBytes), 0);
    // For a child, the menu argument holds the control id that GetDlgItem searches for.
    if (child) {
        created->id = reinterpret_cast<UINT_PTR>(menu);
    } else if (menu != nullptr) {
        if (!detail::IsMenu(menu)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return nullptr;
        }
        created->menu = menu;
    } else if (windowClass->menuName != nullptr) {
        // Used only when the caller gave no menu. The window owns this one, and ReleaseWindow
        // destroys it.
        created->menu = detail::LoadClassMenu(windowClass->instance, windowClass->menuName);
    }

    // The rectangle; CW_USEDEFAULT applies to top-level windows only.
    if (!child) {
        SIZE screen = display::CurrentBackend().ScreenSize();
        // A default x replaces y too, whatever y was given. In the same way a default width below
        // replaces the height.
        if (x == CW_USEDEFAULT) {
            POINT position = DefaultPosition();
            x = position.x;
            y = position.y;
        }
        if (width == CW_USEDEFAULT) {
            // Three quarters of the screen: 1920 by 1080 gives 1440 by 810.
            width = screen.cx * 3 / 4;
            height = screen.cy * 3 / 4;
        }
    } else {
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) width = height = 0;
    }
    // Negative sizes become zero, so right is never left of left and bottom never above top.
    created->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};

    HWND hwnd;
    {
        auto& state = detail::GetState();
        std::lock_guard guard(state.lock);
        // The counter only moves forward here, so the handle of a destroyed window is not handed
        // to the next one created.
        hwnd = detail::HandleFromValue(state.nextHandle);
        state.nextHandle += 0x10;
        created->handle = hwnd;
        windowClass->windowCount++;
        // The table owns the object from here on; the created pointer stays good as long as this
        // entry does.
        state.windows.emplace(hwnd, std::move(window));
        // The two lists run in opposite directions. A new child goes to the back, which HitTest
        // treats as the bottom; a new top-level window also goes to the back, but WindowFromPoint
        // searches from there and so treats it as the top.
        if (parentWindow != nullptr) {
            parentWindow->children.push_back(created);
        } else {
            detail::QueueLocked(created->threadId).topLevels.push_back(hwnd);
            // The first thread to create a top-level window is recorded as the display thread.
            if (state.displayThread == 0) state.displayThread = created->threadId;
        }
    }

    if (!child) {
        display::NativeWindowParams params{created->rect, created->text, style, exStyle, owner};
        params.icon =
            created->windowClass->icon ? GetIconImage(created->windowClass->icon) : nullptr;
        // Cleared first so that a backend failure without an error code can be recognized and
        // reported as ERROR_NOT_SUPPORTED.
        SetLastError(ERROR_SUCCESS);
        if (!display::CurrentBackend().CreateNativeWindow(hwnd, params)) {
            // Saved because the cleanup below may overwrite the last error.
            DWORD error = GetLastError();
            // ReleaseWindow destroys whatever menu is still attached, which is right for one
            // loaded from the class, so only a menu passed in is detached.
            if (menu != nullptr) created->menu = nullptr;  // the caller's menu stays the caller's
            ReleaseWindow(hwnd);
            SetLastError(error != ERROR_SUCCESS ? error : ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        // Later backend calls check this flag, so none is made for a window whose native
        // counterpart was never created.
        created->hasNativeWindow = true;
    }

    // Position and size are the resolved values, so handlers see real numbers where the caller
    // passed CW_USEDEFAULT.
    CREATESTRUCT create{
        param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    // A zero result refuses the window. It has not seen WM_CREATE yet, so it gets WM_NCDESTROY
    // without WM_DESTROY.
    if (SendMessage(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0) {
        if (detail::PeekWindow(hwnd) != nullptr) {
            SendNcDestroy(hwnd);
            ReleaseWindow(hwnd);
        }
        SetLastError(ERROR_CANCELLED);
        return nullptr;
    }
    // The lookup comes first so that WM_CREATE is not sent to a window its own WM_NCCREATE handler
    // destroyed. A result of -1 takes the full destruction path.
    if (detail::PeekWindow(hwnd) == nullptr ||
        SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        // Set after DestroyWindow, which leaves its own error when the handle is already gone.
        SetLastError(ERROR_CANCELLED);
        return nullptr;
    }
    created = detail::PeekWindow(hwnd);
    if (created == nullptr) {
        SetLastError(ERROR_CANCELLED);
        return nullptr;
    }
    if (style & WS_VISIBLE) {
        created->needsFirstSize = true;
        // Only top-level windows get WM_SHOWWINDOW during creation; a child just becomes visible
        // and receives its first size.
        ApplyVisibility(created, true, !child);
        if (!child && detail::PeekWindow(hwnd) != nullptr && (exStyle & WS_EX_NOACTIVATE) == 0) {
            detail::ActivateWindow(hwnd);
        }
    } else {
        // The first WM_SIZE and WM_MOVE wait until the window is shown.
        created->needsFirstSize = true;
    }
    // Handlers run while showing or activating may have destroyed the window, and a dead handle
    // must not reach the caller.
    return detail::PeekWindow(hwnd) != nullptr ? hwnd : nullptr;
}

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menu,
                          instance, param);
}

// Works in phases: mark the subtree, destroy owned windows, hide, drop the focus, send WM_DESTROY
// downwards and WM_NCDESTROY upwards, then free. The messages need the whole subtree in the table,
// so releasing comes last.
BOOL DestroyWindow(HWND hwnd) {
    Window* window = FindOwnWindow(hwnd);
    if (window == nullptr) return FALSE;
    // A handler that calls DestroyWindow again during destruction gets success at once instead of
    // starting over.
    if (window->destroying) return TRUE;
    std::vector<HWND> subtree;
    CollectSubtree(window, subtree);
    // The whole subtree is marked before any message is sent, so handlers cannot start a separate
    // destruction of a child.
    for (HWND handle : subtree) detail::PeekWindow(handle)->destroying = true;

    // Owned windows go first.
    if (detail::IsTopLevel(*window)) {
        // Handles are gathered under the lock and destroyed after it is released, because each
        // destruction edits the list being read. An owned window takes its own owned windows with
        // it through the recursion.
        std::vector<HWND> owned;
        {
            std::lock_guard guard(detail::GetState().lock);
            for (HWND top : detail::QueueLocked(window->threadId).topLevels) {
                Window* candidate = detail::FindWindowLocked(top);
                if (candidate != nullptr && candidate->owner == hwnd) owned.push_back(top);
            }
        }
        for (HWND top : owned) DestroyWindow(top);
    }
    if (detail::PeekWindow(hwnd) == nullptr) return TRUE;
    // Only the native window is hidden. The style bit stays set because ReleaseWindow reads it to
    // decide whether a parent needs repainting.
    if (window->style & WS_VISIBLE) {
        if (detail::IsTopLevel(*window) && window->hasNativeWindow) {
            display::CurrentBackend().ShowNativeWindow(hwnd, false);
        }
    }
    HWND focus = GetFocus();
    if (focus != nullptr && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
    SendDestroy(hwnd);
    SendNcDestroy(hwnd);
    ReleaseWindow(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return detail::PeekWindow(hwnd) != nullptr ? TRUE : FALSE;
}

// Returns whether the window was visible before, not whether the call worked. Showing a visible
// window sends no new WM_SHOWWINDOW but can still activate it.
BOOL ShowWindow(HWND hwnd, int command) {
    Window* window = FindOwnWindow(hwnd);
    if (window == nullptr) return FALSE;
    bool wasVisible = (window->style & WS_VISIBLE) != 0;
    bool visible = command != SW_HIDE;
    if (visible != wasVisible) ApplyVisibility(window, visible, true);
    if (visible && detail::PeekWindow(hwnd) != nullptr && detail::IsTopLevel(*window) &&
        IsActivatingShow(command) && (window->exStyle & WS_EX_NOACTIVATE) == 0) {
        detail::ActivateWindow(hwnd);
    }
    return wasVisible ? TRUE : FALSE;
}

// A window counts as visible only if all its ancestors are too: a button with WS_VISIBLE in a
// hidden dialog gives FALSE.
BOOL IsWindowVisible(HWND hwnd) {
    Window* window = detail::PeekWindow(hwnd);
    if (window == nullptr) return FALSE;
    for (; window != nullptr; window = window->parent) {
        if ((window->style & WS_VISIBLE) == 0) return FALSE;
    }
    return TRUE;
}

// Show commands only switch WS_VISIBLE here, so there is no minimized state to report; the same
// goes for the maximized state below.
BOOL IsIconic(HWND) {
    return FALSE;
}
BOOL IsZoomed(HWND) {
    return FALSE;
}

// Lets the window adjust the request, applies rectangle and order under the lock, then repaints,
// moves the native window, changes visibility and reports the outcome.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    Window* window = FindOwnWindow(hwnd);
    if (window == nullptr) return FALSE;
    // The WM_WINDOWPOSCHANGING handler can edit this structure, so after that message the code
    // reads it and no longer the arguments.
    WINDOWPOS position{hwnd, insertAfter, x, y, std::max(width, 0), std::max(height, 0), flags};
    // Filling in the current values lets the rest work on a complete rectangle without testing
    // these flags again.
    if (flags & SWP_NOMOVE) {
        position.x = window->rect.left;
        position.y = window->rect.top;
    }
    if (flags & SWP_NOSIZE) {
        position.cx = window->rect.right - window->rect.left;
        position.cy = window->rect.bottom - window->rect.top;
    }
    if ((flags & SWP_NOSENDCHANGING) == 0) {
        SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
        window = detail::PeekWindow(hwnd);
        if (window == nullptr) return FALSE;
        // The handler may have written a negative size, so the clamp is repeated.
        position.cx = std::max(position.cx, 0);
        position.cy = std::max(position.cy, 0);
    }
    RECT old = window->rect;
    RECT now{position.x, position.y, position.x + position.cx, position.y + position.cy};
    // Compared with the old rectangle, not taken from the flags: going from (10, 10, 110, 60) to
    // (20, 10, 120, 60) counts as moved but not sized.
    bool moved = now.left != old.left || now.top != old.top;
    bool sized = (now.right - now.left) != (old.right - old.left) ||
                 (now.bottom - now.top) != (old.bottom - old.top);
    {
        std::lock_guard guard(detail::GetState().lock);
        window->rect = now;
        // Stacking order is kept for children only, with the topmost at the front. HWND_BOTTOM
        // puts the window at the back, and a handle that names no sibling puts it in front.
        if ((position.flags & SWP_NOZORDER) == 0 && window->parent != nullptr) {
            auto& siblings = window->parent->children;
            auto it = std::find(siblings.begin(), siblings.end(), window);
            if (it != siblings.end()) {
                siblings.erase(it);
                Window* after = detail::FindWindowLocked(position.hwndInsertAfter);
                if (position.hwndInsertAfter == HWND_BOTTOM) {
                    siblings.push_back(window);
                } else if (after != nullptr && after->parent == window->parent) {
                    auto place = std::find(siblings.begin(), siblings.end(), after);
                    siblings.insert(place + 1, window);
                } else {
                    siblings.insert(siblings.begin(), window);
                }
            }
        }
    }
    if ((moved || sized) && (position.flags & SWP_NOREDRAW) == 0) {
        // The old rectangle is in the parent's client coordinates, and the parent has to paint
        // whatever the window uncovered.
        if (window->parent != nullptr && (window->style & WS_VISIBLE)) {
            detail::InvalidateWindow(*window->parent, &old, true);
        }
        detail::InvalidateWindow(*window, nullptr, true);
    }
    if ((moved || sized) && detail::IsTopLevel(*window) && window->hasNativeWindow) {
        display::CurrentBackend().MoveNativeWindow(hwnd, now);
    }
    if (position.flags & SWP_SHOWWINDOW) {
        if ((window->style & WS_VISIBLE) == 0) ApplyVisibility(window, true, true);
    } else if (position.flags & SWP_HIDEWINDOW) {
        if (window->style & WS_VISIBLE) ApplyVisibility(window, false, true);
    }
    if (detail::PeekWindow(hwnd) == nullptr) return TRUE;
    // The flags are completed so that the handler of the next message can tell what really
    // changed, even when the caller asked for a move to the same place.
    if (!moved) position.flags |= SWP_NOMOVE;
    if (!sized) position.flags |= SWP_NOSIZE;
    // The message below already carries the new geometry, so a later first show does not send
    // WM_SIZE and WM_MOVE for it.
    if (moved || sized) window->needsFirstSize = false;
    SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
    return TRUE;
}

// SWP_NOZORDER is needed because the null insert-after handle would otherwise lift a child to the
// front.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Returns whether the window was disabled before the call.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    Window* window = FindOwnWindow(hwnd);
    if (window == nullptr) return FALSE;
    bool wasDisabled = (window->style & WS_DISABLED) != 0;
    // Nothing to change, so no message is sent. For an enabled window and enable set to TRUE both
    // sides are false, and the result is FALSE.
    if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
    {
        std::lock_guard guard(detail::GetState().lock);
        if (enable) {
            window->style &= ~WS_DISABLED;
        } else {
            window->style |= WS_DISABLED;
        }
    }
    if (!enable) {
        HWND focus = GetFocus();
        // A disabled window must not keep the keyboard focus, neither itself nor through a
        // descendant.
        if (focus != nullptr && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
    }
    if (detail::IsTopLevel(*window) && window->hasNativeWindow) {
        display::CurrentBackend().EnableNativeWindow(hwnd, enable != FALSE);
    }
    SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    if (Window* still = detail::PeekWindow(hwnd)) detail::InvalidateWindow(*still, nullptr, true);
    return wasDisabled ? TRUE : FALSE;
}

// Looks at the window's own bit only; a disabled parent does not make its children report as
// disabled.
BOOL IsWindowEnabled(HWND hwnd) {
    Window* window = detail::FindWindow(hwnd);
    return window != nullptr && (window->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

// Text is set and read through messages, so a window procedure that keeps its own text stays in
// charge of it.
BOOL SetWindowText(HWND hwnd, LPCSTR text) {
    if (FindOwnWindow(hwnd) == nullptr) return FALSE;
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, char* buffer, int bufferSize) {
    if (buffer == nullptr || bufferSize <= 0) return 0;
    // Terminated up front, so the caller gets an empty string when the lookup fails.
    buffer[0] = '\0';
    if (FindOwnWindow(hwnd) == nullptr) return 0;
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(bufferSize),
                                        reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd) {
    if (FindOwnWindow(hwnd) == nullptr) return 0;
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// A top-level rectangle is already in screen coordinates; a child's is relative to its parent's
// client area and gets that origin added.
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    Window* window = detail::FindWindow(hwnd);
    if (window == nullptr || rect == nullptr) return FALSE;
    *rect = window->rect;
    if (window->parent != nullptr) {
        POINT origin = detail::ClientOriginOnScreen(*window->parent);
        rect->left += origin.x;
        rect->right += origin.x;
        rect->top += origin.y;
        rect->bottom += origin.y;
    }
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    Window* window = detail::FindWindow(hwnd);
    if (window == nullptr || rect == nullptr) return FALSE;
    SIZE size = detail::ClientSize(*window);
    *rect = {0, 0, size.cx, size.cy};
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    Window* window = detail::FindWindow(hwnd);
    if (window == nullptr || point == nullptr) return FALSE;
    POINT origin = detail::ClientOriginOnScreen(*window);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    Window* window = detail::FindWindow(hwnd);
    if (window == nullptr || point == nullptr) return FALSE;
    POINT origin = detail::ClientOriginOnScreen(*window);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

// A null handle stands for the screen, whose origin is (0, 0). From a client origin of (100, 120)
// to one of (40, 50) the offset is (60, 70), so the point (5, 5) becomes (65, 75).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    POINT fromOrigin{0, 0};
    POINT toOrigin{0, 0};
    if (from != nullptr) {
        Window* window = detail::FindWindow(from);
        if (window == nullptr) return 0;
        fromOrigin = detail::ClientOriginOnScreen(*window);
    }
    if (to != nullptr) {
        Window* window = detail::FindWindow(to);
        if (window == nullptr) return 0;
        toOrigin = detail::ClientOriginOnScreen(*window);
    }
    LONG dx = fromOrigin.x - toOrigin.x;
    LONG dy = fromOrigin.y - toOrigin.y;
    for (UINT i = 0; points != nullptr && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Two windows with the same origin give a result of 0, just like a failure. Clearing the last
    // error lets the caller tell them apart.
    SetLastError(ERROR_SUCCESS);
    // The offset is packed with x in the low word and y in the high word; a negative value
    // survives as a 16-bit two's complement number.
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

// Null means the point is outside the client area, while the window's own handle means it is
// inside but over no child. Disabled children count as hits.
HWND ChildWindowFromPoint(HWND hwnd, POINT point) {
    Window* window = detail::FindWindow(hwnd);
    if (window == nullptr) return nullptr;
    SIZE size = detail::ClientSize(*window);
    if (point.x < 0 || point.y < 0 || point.x >= size.cx || point.y >= size.cy) return nullptr;
    Window* child = detail::HitTest(window, point, false);
    return child != nullptr ? child->handle : hwnd;
}

HWND WindowFromPoint(POINT screenPoint) {
    std::vector<HWND> tops;
    {
        std::lock_guard guard(detail::GetState().lock);
        // Copied so that the lock is free again before PeekWindow takes it below.
        tops = detail::QueueLocked(GetCurrentThreadId()).topLevels;
    }
    // Searches from the back, where the newest window was added, so that of two overlapping
    // windows the later one is found.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        Window* top = detail::PeekWindow(*it);
        if (top == nullptr || (top->style & WS_VISIBLE) == 0) continue;
        const RECT& r = top->rect;
        if (screenPoint.x < r.left || screenPoint.x >= r.right || screenPoint.y < r.top ||
            screenPoint.y >= r.bottom) {
            continue;
        }
        POINT origin = detail::ClientOriginOnScreen(*top);
        POINT client{screenPoint.x - origin.x, screenPoint.y - origin.y};
        Window* child = detail::HitTest(top, client, false);
        return child != nullptr ? child->handle : top->handle;
    }
    return nullptr;
}

// A child yields its parent and a top-level window its owner, which may be null.
HWND GetParent(HWND hwnd) {
    Window* window = detail::FindWindow(hwnd);
    if (window == nullptr) return nullptr;
    if (window->parent != nullptr) return window->parent->handle;
    return window->owner;
}

HWND SetParent(HWND hwnd, HWND newParent) {
    Window* window = FindOwnWindow(hwnd);
    if (window == nullptr) return nullptr;
    Window* parent = newParent != nullptr ? FindOwnWindow(newParent) : nullptr;
    if (newParent != nullptr && parent == nullptr) return nullptr;
    if (window->parent == nullptr || parent == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);  // only children change parents here
        return nullptr;
    }
    // Refuses the window itself or one of its descendants as the new parent. Such a loop would
    // keep TopLevelOf and CollectSubtree from ever ending.
    for (Window* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent) {
        if (ancestor == window) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    Window* old = window->parent;
    {
        std::lock_guard guard(detail::GetState().lock);
        auto& siblings = old->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
        // The child joins at the back, below its new siblings. Its rectangle is not converted, so
        // the same numbers now count from the new parent's client area.
        parent->children.push_back(window);
        window->parent = parent;
    }
    detail::InvalidateWindow(*old, nullptr, true);
    detail::InvalidateWindow(*window, nullptr, true);
    return old->handle;
}

HWND GetWindow(HWND hwnd, UINT relation) {
    Window* window = detail::FindWindow(hwnd);
    if (window == nullptr) return nullptr;
    if (relation == GW_OWNER) return window->parent == nullptr ? window->owner : nullptr;
    if (relation == GW_CHILD) {
        // The front of the list is the topmost child.
        return window->children.empty() ? nullptr : window->children.front()->handle;
    }
    // Handles are copied so that children and top-level windows can share the search below.
    std::vector<HWND> siblings;
    if (window->parent != nullptr) {
        for (Window* sibling : window->parent->children) siblings.push_back(sibling->handle);
    } else {
        std::lock_guard guard(detail::GetState().lock);
        siblings = detail::QueueLocked(window->threadId).topLevels;
    }
    auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    switch (relation) {
        case GW_HWNDFIRST:
            return siblings.empty() ? nullptr : siblings.front();
        case GW_HWNDLAST:
            return siblings.empty() ? nullptr : siblings.back();
        case GW_HWNDNEXT:
            return (it == siblings.end() || it + 1 == siblings.end()) ? nullptr : *(it + 1);
        case GW_HWNDPREV:
            return (it == siblings.end() || it == siblings.begin()) ? nullptr : *(it - 1);
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

HWND GetAncestor(HWND hwnd, UINT relation) {
    Window* window = detail::FindWindow(hwnd);
    if (window == nullptr) return nullptr;
    switch (relation) {
        case GA_PARENT:
            // Unlike GetParent, this never returns an owner.
            return window->parent != nullptr ? window->parent->handle : nullptr;
        case GA_ROOT:
            return detail::TopLevelOf(window)->handle;
        case GA_ROOTOWNER: {
            Window* root = detail::TopLevelOf(window);
            while (root->owner != nullptr) {
                Window* owner = detail::PeekWindow(root->owner);
                // The owner is stored as a handle and may be gone by now; the climb then stops at
                // the last window that still exists.
                if (owner == nullptr) break;
                root = owner;
            }
            return root->handle;
        }
        default:
            return nullptr;
    }
}

// With no handle this gives the calling thread's last top-level window, the same one
// WindowFromPoint would try first.
HWND GetTopWindow(HWND hwnd) {
    if (hwnd == nullptr) {
        std::lock_guard guard(detail::GetState().lock);
        auto& tops = detail::QueueLocked(GetCurrentThreadId()).topLevels;
        return tops.empty() ? nullptr : tops.back();
    }
    return GetWindow(hwnd, GW_CHILD);
}

// A window is not its own child, which is why the focus checks in this code compare the handle
// separately.
BOOL IsChild(HWND parent, HWND hwnd) {
    Window* window = detail::PeekWindow(hwnd);
    if (window == nullptr || parent == nullptr) return FALSE;
    for (Window* ancestor = window->parent; ancestor != nullptr; ancestor = ancestor->parent) {
        if (ancestor->handle == parent) return TRUE;
    }
    return FALSE;
}

// Searches direct children only, and the first in stacking order wins when two share an id.
HWND GetDlgItem(HWND parent, int id) {
    Window* window = detail::FindWindow(parent);
    if (window == nullptr) return nullptr;
    for (Window* child : window->children) {
        if (static_cast<int>(child->id) == id) return child->handle;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    Window* window = detail::FindWindow(hwnd);
    if (window == nullptr || window->parent == nullptr) return 0;
    return static_cast<int>(window->id);
}

// Negative indexes select fixed fields, while others are byte offsets into the extra bytes. Zero
// can be a genuine value, so only the last error marks a bad index.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    Window* window = detail::FindWindow(hwnd);
    if (window == nullptr) return 0;
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(window->procedure);
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(window->instance);
        case GWLP_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(window->parent != nullptr ? window->parent->handle
                                                                        : window->owner);
        case GWLP_ID:
            return static_cast<LONG_PTR>(window->id);
        case GWL_STYLE:
            // Going through LONG sign-extends the value, so a style with the top bit set, such as
            // WS_POPUP, comes back negative when LONG_PTR is 64 bits wide.
            return static_cast<LONG_PTR>(static_cast<LONG>(window->style));
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(static_cast<LONG>(window->exStyle));
        case GWLP_USERDATA:
            return window->userData;
        default:
            break;
    }
    // The whole value has to fit: with 16 extra bytes and an 8-byte LONG_PTR, 8 is the last offset
    // accepted. Copying with memcpy allows offsets that are not aligned.
    if (index >= 0 &&
        static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= window->extraBytes.size()) {
        LONG_PTR value = 0;
        std::memcpy(&value, window->extraBytes.data() + index, sizeof value);
        return value;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    Window* window = FindOwnWindow(hwnd);
    if (window == nullptr) return 0;
    LONG_PTR previous = GetWindowLongPtr(hwnd, index);
    switch (index) {
        case GWLP_WNDPROC:
            // A null procedure is refused and the current one stays in place.
            if (value == 0) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            window->procedure = reinterpret_cast<WNDPROC>(value);
            return previous;
        case GWLP_HINSTANCE:
            window->instance = reinterpret_cast<HINSTANCE>(value);
            return previous;
        case GWLP_HWNDPARENT:
            // Changes the owner of a top-level window only; a child keeps its parent, which
            // SetParent can change.
            if (window->parent == nullptr) window->owner = reinterpret_cast<HWND>(value);
            return previous;
        case GWLP_ID:
            window->id = static_cast<UINT_PTR>(value);
            return previous;
        case GWL_STYLE: {
            DWORD style = static_cast<DWORD>(value);
            bool wasVisible = (window->style & WS_VISIBLE) != 0;
            {
                std::lock_guard guard(detail::GetState().lock);
                window->style = style;
            }
            bool visible = (style & WS_VISIBLE) != 0;
            // Only the native window follows a visibility change made this way; neither
            // WM_SHOWWINDOW nor the first size is sent.
            if (visible != wasVisible && detail::IsTopLevel(*window) && window->hasNativeWindow) {
                display::CurrentBackend().ShowNativeWindow(hwnd, visible);
            }
            return previous;
        }
        case GWL_EXSTYLE:
            window->exStyle = static_cast<DWORD>(value);
            return previous;
        case GWLP_USERDATA:
            window->userData = value;
            return previous;
        default:
            break;
    }
    if (index >= 0 &&
        static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= window->extraBytes.size()) {
        std::memcpy(window->extraBytes.data() + index, &value, sizeof value);
        return previous;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

// Extra bytes are read here in LONG size instead of being passed on, because the wider read would
// reject the last slot: with 8 extra bytes and a 4-byte LONG, offset 4 is valid here but not
// there.
LONG GetWindowLong(HWND hwnd, int index) {
    if (index >= 0) {
        Window* window = detail::FindWindow(hwnd);
        if (window == nullptr) return 0;
        if (static_cast<std::size_t>(index) + sizeof(LONG) <= window->extraBytes.size()) {
            LONG value = 0;
            std::memcpy(&value, window->extraBytes.data() + index, sizeof value);
            return value;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return static_cast<LONG>(GetWindowLongPtr(hwnd, index));
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
    if (index >= 0) {
        Window* window = FindOwnWindow(hwnd);
        if (window == nullptr) return 0;
        if (static_cast<std::size_t>(index) + sizeof(LONG) <= window->extraBytes.size()) {
            LONG previous = 0;
            std::memcpy(&previous, window->extraBytes.data() + index, sizeof previous);
            std::memcpy(window->extraBytes.data() + index, &value, sizeof value);
            return previous;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR wide = value;
    // Styles are bit masks, so they are widened without sign extension: 0x80000000 stays that
    // number instead of gaining set upper bits.
    if (index == GWL_STYLE || index == GWL_EXSTYLE) {
        wide = static_cast<LONG_PTR>(static_cast<DWORD>(value));
    }
    return static_cast<LONG>(SetWindowLongPtr(hwnd, index, wide));
}

// Names are used as string keys, so integer atoms are refused. An existing property of that name
// is overwritten, and its old value is not returned.
BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE value) {
    Window* window = FindOwnWindow(hwnd);
    if (window == nullptr || name == nullptr || IS_INTRESOURCE(name)) return FALSE;
    window->properties[name] = value;
    return TRUE;
}

HANDLE GetProp(HWND hwnd, LPCSTR name) {
    Window* window = detail::FindWindow(hwnd);
    if (window == nullptr || name == nullptr || IS_INTRESOURCE(name)) return nullptr;
    auto it = window->properties.find(name);
    return it == window->properties.end() ? nullptr : it->second;
}

// Hands the stored value back, so a caller that keeps an allocation under this name can still free
// it.
HANDLE RemoveProp(HWND hwnd, LPCSTR name) {
    Window* window = FindOwnWindow(hwnd);
    if (window == nullptr || name == nullptr || IS_INTRESOURCE(name)) return nullptr;
    auto it = window->properties.find(name);
    if (it == window->properties.end()) return nullptr;
    HANDLE value = it->second;
    window->properties.erase(it);
    return value;
}

// Only the screen size comes from the backend; the other metrics are fixed, and an unknown index
// gives 0.
int GetSystemMetrics(int index) {
    SIZE screen = display::CurrentBackend().ScreenSize();
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN:
            return screen.cx;
        case SM_CYSCREEN:
        case SM_CYFULLSCREEN:
            return screen.cy;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
        case SM_CYVTHUMB:
        case SM_CXHTHUMB:
            return 17;
        case SM_CYCAPTION:
            return 23;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXFIXEDFRAME:
        case SM_CYFIXEDFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CYMENU:
            return kMenuBarHeight;
        case SM_MOUSEPRESENT:
            return 1;
        case SM_CMOUSEBUTTONS:
            return 3;
        case SM_SWAPBUTTON:
            return 0;
        case SM_CXMIN:
        case SM_CXMINTRACK:
            return 112;
        case SM_CYMIN:
        case SM_CYMINTRACK:
            return 27;
        case SM_CXSIZE:
        case SM_CYSIZE:
            return 18;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 4;
        default:
            return 0;
    }
}

UINT GetDoubleClickTime() {
    return 500;
}

// A null listener is ignored. Listeners are called from SendNcDestroy, so a window whose native
// creation failed is not reported to them.
void AddWindowDestroyListener(WindowDestroyListener listener) {
    if (listener != nullptr) detail::DestroyListeners().push_back(listener);
}

// Destroys the calling thread's windows, then empties its queue, so the thread can start again as
// if it had created none.
void ResetThreadWindowState() {
    for (;;) {
        HWND top = nullptr;
        {
            std::lock_guard guard(detail::GetState().lock);
            auto& tops = detail::QueueLocked(GetCurrentThreadId()).topLevels;
            // The front is fetched anew each round, because destroying one window can take owned
            // ones with it and handlers may create others.
            if (!tops.empty()) top = tops.front();
        }
        if (top == nullptr) break;
        DestroyWindow(top);
        // If the window survives, for instance because its destruction is already under way
        // further up the call stack, trying again would loop forever.
        if (IsWindow(top)) break;
    }
    {
        std::lock_guard guard(detail::GetState().lock);
        detail::ThreadQueue& queue = detail::QueueLocked(GetCurrentThreadId());
        // Cleared after the windows are gone, so messages and timers that destroy handlers left
        // behind are dropped as well.
        queue.posted.clear();
        queue.invalidations.clear();
        queue.timers.clear();
        queue.quitRequested = false;
        queue.quitCode = 0;
        queue.focus = queue.capture = queue.active = nullptr;
    }
    detail::ResetKeyState();
}

}  // namespace platform
