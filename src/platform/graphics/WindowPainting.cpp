/*
 * Keeps one framebuffer per top-level window and hands out drawing contexts into it for that
 * window and its descendants. GetDC and BeginPaint both go through ContextFor, which finds the
 * client area's place in the surface and clips to what is visible. After painting,
 * PresentWhenSettled waits until no window of the tree has an update region left, then adds the
 * menu bar and passes the pixels to the display backend. The surfaces live in one static map
 * without a lock.
 */
#include "platform/graphics/WindowPainting.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/display/Backend.h"
#include "platform/graphics/DialogDrawing.h"
#include "platform/graphics/MenuTracking.h"
#include "platform/graphics/MessageBoxDrawing.h"
#include "platform/kernel/Kernel.h"
#include "platform/windows/Menu.h"
#include "platform/windows/MessageQueue.h"
#include "platform/windows/Painting.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowClass.h"

namespace platform {

namespace {

// SurfaceOf adds entries on demand and OnDestroyed removes them. Contexts hold pointers to the
// framebuffers, which stay valid when other windows are added because an unordered_map does not
// move its elements.
std::unordered_map<HWND, Framebuffer>& Surfaces() {
    static std::unordered_map<HWND, Framebuffer> surfaces;
    return surfaces;
}

RECT Cut(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Rectangles that miss or merely touch each other give the zero rectangle, never an inverted
    // one.
    if (r.left >= r.right || r.top >= r.bottom) return RECT{0, 0, 0, 0};
    return r;
}

// The surface of a top-level window, sized to its window rectangle. A resize
// keeps what was painted where it still fits; the window system invalidates
// what the new size needs.
Framebuffer* SurfaceOf(HWND root) {
    RECT frame{};
    if (!GetWindowRect(root, &frame)) return nullptr;
    const int width = std::max<LONG>(0, frame.right - frame.left);
    const int height = std::max<LONG>(0, frame.bottom - frame.top);
    auto [it, created] = Surfaces().try_emplace(root);
    Framebuffer& fb = it->second;
    const std::uint32_t face = PixelFromColor(GetSysColor(COLOR_BTNFACE));
    if (created) {
        fb.Resize(width, height, face);
    } else if (fb.width != width || fb.height != height) {
        Framebuffer resized(width, height, face);
        // Rows are copied one by one because the old and new widths differ; the rest keeps the
        // face colour.
        for (int y = 0; y < std::min(height, fb.height); ++y) {
            std::memcpy(
                resized.Row(y), fb.Row(y),
                sizeof(std::uint32_t) * static_cast<std::size_t>(std::min(width, fb.width)));
        }
        // Assigned in place, so the framebuffer's address survives a resize.
        fb = std::move(resized);
    }
    return &fb;
}

// Where a window's client area lies in its top-level surface, and what of it
// its ancestors leave visible.
struct Placement {
    HWND root = nullptr;
    POINT origin{0, 0};
    // In surface coordinates, like the origin.
    RECT clip{0, 0, 0, 0};
};

// Offsets count from the window rectangle, so borders and caption are included: a frame at 100
// with its client corner at 104 gives 4.
bool ClientInSurface(HWND hwnd, const RECT& frame, RECT* out) {
    RECT client{};
    POINT corner{0, 0};
    if (!GetClientRect(hwnd, &client) || !ClientToScreen(hwnd, &corner)) return false;
    const LONG left = corner.x - frame.left;
    const LONG top = corner.y - frame.top;
    *out = RECT{left, top, left + client.right, top + client.bottom};
    return true;
}

bool Place(HWND hwnd, Placement* placement) {
    HWND root = GetAncestor(hwnd, GA_ROOT);
    RECT frame{};
    if (!root || !GetWindowRect(root, &frame)) return false;
    RECT area{};
    if (!ClientInSurface(hwnd, frame, &area)) return false;
    placement->root = root;
    placement->origin = POINT{area.left, area.top};
    RECT clip = area;
    // Climbs to the root, cutting by each ancestor's client area, and stops early once no width is
    // left. A child at 50 to 250 in a parent 200 wide keeps 50 to 200. Siblings are not
    // subtracted.
    for (HWND w = hwnd; w != root && clip.right > clip.left;) {
        w = GetAncestor(w, GA_PARENT);
        RECT parent{};
        if (!w || !ClientInSurface(w, frame, &parent)) break;
        clip = Cut(clip, parent);
    }
    // A hidden window still gets a placement, but with an empty clip, so drawing to it succeeds
    // and leaves no pixels.
    if (!IsWindowVisible(hwnd)) clip = RECT{0, 0, 0, 0};
    placement->clip = clip;
    return true;
}

// Depth-first search that skips a hidden window with its whole subtree; otherwise a hidden child's
// update region would hold back the display.
bool TreeNeedsPaint(HWND hwnd) {
    if (!IsWindowVisible(hwnd)) return false;
    if (GetUpdateRect(hwnd, nullptr, FALSE)) return true;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (TreeNeedsPaint(child)) return true;
    }
    return false;
}

// Shows the surface once nothing in its tree waits to be painted, and only
// when something was drawn since it was last shown.
void PresentWhenSettled(HWND root) {
    auto it = Surfaces().find(root);
    if (it == Surfaces().end() || !it->second.dirty) return;
    if (TreeNeedsPaint(root)) return;
    Framebuffer& fb = it->second;
    // The bar goes on last, over whatever the windows painted, and before the flag is cleared, so
    // that it does not count as new drawing.
    if (GetMenu(root)) DrawMenuBarInto(root, fb);
    fb.dirty = false;
    display::Framebuffer view;
    // The view borrows the surface's pixels without copying. Rows follow each other without
    // padding, so the stride equals the width.
    view.pixels = fb.pixels.data();
    view.width = fb.width;
    view.height = fb.height;
    view.stride = fb.width;
    display::CurrentBackend().Present(root, view);
}

void OnPainted(HWND hwnd) {
    if (HWND root = GetAncestor(hwnd, GA_ROOT)) PresentWhenSettled(root);
}

// Surfaces are keyed by top-level window, so for a child this finds nothing to erase.
void OnDestroyed(HWND hwnd) {
    Surfaces().erase(hwnd);
}

// The default painting erases; a message box window is drawn as such.
LRESULT DefaultPaint(HWND hwnd, UINT, WPARAM, LPARAM) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    if (const MessageBoxRequest* box = GetMessageBoxRequest(hwnd); box && dc) {
        RECT client{};
        GetClientRect(hwnd, &client);
        DrawMessageBox(dc, *box, client.right, client.bottom);
    } else if (dc) {
        DrawDialog(dc, hwnd);
    }
    EndPaint(hwnd, &paint);
    return 0;
}

// A click released on a message box's button chooses it; other windows do
// nothing by default.
LRESULT DefaultButtonUp(HWND hwnd, UINT, WPARAM, LPARAM lParam) {
    const MessageBoxRequest* box = GetMessageBoxRequest(hwnd);
    if (!box) return 0;
    RECT client{};
    // Same client size as DefaultPaint uses, so the buttons are tested where they were drawn.
    GetClientRect(hwnd, &client);
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (int id = MessageBoxButtonAt(*box, client.right, client.bottom, point)) {
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);  // a click
    }
    return 0;
}

LRESULT DefaultEraseBackground(HWND hwnd, UINT, WPARAM wParam, LPARAM) {
    auto brush = reinterpret_cast<HBRUSH>(GetClassLongPtr(hwnd, GCLP_HBRBACKGROUND));
    HDC dc = reinterpret_cast<HDC>(wParam);
    RECT area{};
    // Zero tells BeginPaint that the background was not erased, as for a class without a brush.
    if (!brush || GetClipBox(dc, &area) == ERROR) return 0;
    return FillRect(dc, &area, brush) ? 1 : 0;
}

HDC ContextFor(HWND hwnd, const RECT* updateInClient) {
    Placement placement;
    if (!Place(hwnd, &placement)) return nullptr;
    Framebuffer* fb = SurfaceOf(placement.root);
    if (!fb) return nullptr;
    RECT clip = placement.clip;
    // Without an update rectangle the whole visible client area may be drawn on. The rectangle
    // arrives in client coordinates and is shifted first: with the origin at (4, 23), a left top
    // of (0, 0) becomes (4, 23).
    if (updateInClient) {
        RECT update = *updateInClient;
        OffsetRect(&update, placement.origin.x, placement.origin.y);
        clip = Cut(clip, update);
    }
    return CreateFramebufferDC(fb, placement.origin.x, placement.origin.y, &clip);
}

}  // namespace

void InstallWindowPainting() {
    // The static's initialiser runs once. Nothing it calls may lead back into this function, since
    // re-entering a static's initialisation is undefined.
    static const bool installed = [] {
        SetDefaultMessageHandler(WM_PAINT, &DefaultPaint);
        SetDefaultMessageHandler(WM_ERASEBKGND, &DefaultEraseBackground);
        SetDefaultMessageHandler(WM_LBUTTONUP, &DefaultButtonUp);
        SetPaintListener(&OnPainted);
        AddWindowDestroyListener(&OnDestroyed);
        InstallMenuTracking();
        SetMessageBoxSizer(&MessageBoxSize);
        return true;
    }();
    (void)installed;
}

HDC GetDC(HWND hwnd) {
    InstallWindowPainting();
    if (!hwnd) {
        // Measuring needs a font and no pixels: a context that clips everything.
        static Framebuffer nowhere(1, 1);
        RECT nothing{0, 0, 0, 0};
        return CreateFramebufferDC(&nowhere, 0, 0, &nothing);
    }
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return ContextFor(hwnd, nullptr);
}

int ReleaseDC(HWND hwnd, HDC dc) {
    if (!DeleteDC(dc)) return 0;
    // Drawing outside WM_PAINT is shown from here. The window is checked again because it may have
    // been destroyed while the context was out.
    if (hwnd && IsWindow(hwnd)) OnPainted(hwnd);
    return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    InstallWindowPainting();
    if (!paint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::memset(paint, 0, sizeof *paint);
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    RECT update{0, 0, 0, 0};
    // The update rectangle and erase flag must be read before ValidateRect clears them.
    GetUpdateRect(hwnd, &update, FALSE);
    const bool erase = GetUpdateErase(hwnd) != FALSE;
    ValidateRect(hwnd, nullptr);
    HDC dc = ContextFor(hwnd, &update);
    if (!dc) return nullptr;
    paint->hdc = dc;
    paint->rcPaint = update;
    paint->fErase = FALSE;
    if (erase && !IsRectEmpty(&update)) {
        // A handler that returns 0 did not erase, so fErase tells the painter to do it.
        paint->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    }
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (!paint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A context is one rectangle, so a WS_CLIPCHILDREN window painted over its
    // children; they paint again, and the surface is shown only after them.
    if (IsWindow(hwnd) && (GetWindowLong(hwnd, GWL_STYLE) & WS_CLIPCHILDREN)) {
        for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (!IsWindowVisible(child)) continue;
            POINT origin{0, 0};
            RECT area{};
            // Takes the child's corner through the screen into the parent's client coordinates,
            // the ones rcPaint uses.
            if (!ClientToScreen(child, &origin) || !ScreenToClient(hwnd, &origin) ||
                !GetClientRect(child, &area)) {
                continue;
            }
            OffsetRect(&area, origin.x, origin.y);
            RECT overlap{};
            if (!IntersectRect(&overlap, &area, &paint->rcPaint)) continue;
            // Back to the child's coordinates: for a child at (20, 10) and a painted area up to
            // (50, 50), the overlap becomes (0, 0) to (30, 40).
            OffsetRect(&overlap, -origin.x, -origin.y);
            InvalidateRect(child, &overlap, TRUE);
        }
    }
    return DeleteDC(paint->hdc);
}

void RefreshMenuBar(HWND topLevel) {
    auto it = Surfaces().find(topLevel);
    if (it == Surfaces().end()) return;
    // Marked although no pixel has changed yet, because PresentWhenSettled skips a surface that is
    // not dirty and it is what redraws the bar.
    it->second.dirty = true;
    PresentWhenSettled(topLevel);
}

// Only looks up and never creates, so the result is null until something in the window's tree has
// asked for a context. The pointer lasts until the top-level window is destroyed.
const Framebuffer* GetWindowSurface(HWND hwnd) {
    HWND root = GetAncestor(hwnd, GA_ROOT);
    auto it = Surfaces().find(root);
    return it == Surfaces().end() ? nullptr : &it->second;
}

}  // namespace platform
