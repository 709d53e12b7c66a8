/*
 * Keeps the position, page and range in the native scroll bar and asks it for them on demand.
 * Creation turns the resource list into window styles. On a scroll message HandleMessage reads the
 * native state, works out the new position from the request code and, when it differs, sends it
 * through SetPos and then Apply, which hands pending to SetScrollInfo.
 */
#include "toolkit/ScrollBar.h"

#include <algorithm>

#include "platform/windows/Windows.h"

using namespace platform;

static constexpr const char* kModule = "ScrollBar";

ScrollBar::ScrollBar(Fenetre* parent, int x, int y, int width, int height, const char* text,
                     std::int32_t kind, ResourceList resources)
    : Slider(parent, x, y, width, height, text) {
    Create(kind, resources);
}

void ScrollBar::Create(std::int32_t barKind, ResourceList resources) {
    // These defaults go in before ApplyResources so that a resource can override them; the
    // vertical style bit waits until after it, since the final disposition decides it.
    pending = SCROLLINFO{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
    disposition = kVertical;
    caption.reset();
    kind = barKind;
    style |= WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    ApplyResources(resources, kModule, __LINE__);
    if (disposition == kVertical) {
        style |= SBS_VERT;
    }
    CreateControl(WC_SCROLLBAR, kModule, __LINE__, false);
    RouteOwnMessages(false);
}

void ScrollBar::Apply() {
    SetScrollInfo(hwnd, SB_CTL, &pending, redraw);
    Forget();
}

// Fields outside the mask stay 0, so a caller may use just those it asked for.
static SCROLLINFO Query(HWND hwnd, UINT mask) {
    SCROLLINFO info{sizeof(SCROLLINFO), mask, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, SB_CTL, &info);
    return info;
}

void ScrollBar::GetPos(int& position) {
    position = Query(hwnd, SIF_POS).nPos;
}

void ScrollBar::GetPage(int& page) {
    page = static_cast<int>(Query(hwnd, SIF_PAGE).nPage);
}

void ScrollBar::GetRange(int& minimum, int& maximum) {
    SCROLLINFO info = Query(hwnd, SIF_RANGE);
    minimum = info.nMin;
    maximum = info.nMax;
}

int ScrollBar::HandleMessage(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_HSCROLL && message != WM_VSCROLL) {
        return 1;
    }
    SCROLLINFO now = Query(hwnd, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS);
    const int page = static_cast<int>(now.nPage);
    int position = now.nPos;
    switch (LOWORD(wParam)) {
        case SB_LINEUP:
            position = std::max(now.nMin, now.nPos - 1);
            break;
        case SB_LINEDOWN:
            position = std::min(now.nMax, now.nPos + 1);
            break;
        case SB_PAGEUP:
            position = std::max(now.nMin, now.nPos - page);
            break;
        // With range 0 to 100, page 30 and position 50 this asks for 80, and the native bar itself
        // stops at 71, which is nMax - (nPage - 1).
        case SB_PAGEDOWN:
            position = std::min(now.nMax, now.nPos + page);
            break;
        // For a drop at 70000 the message holds 4464 (70000 - 65536); the low words match, so
        // 70000 is taken.
        case SB_THUMBPOSITION:
            // The message holds the drop's low 16 bits; the bar's track position
            // the whole of it (a position bar over an hour of tenths passes
            // 32767). A message the bar did not send keeps its own value.
            position = static_cast<WORD>(now.nTrackPos) == HIWORD(wParam)
                           ? now.nTrackPos
                           : static_cast<SHORT>(HIWORD(wParam));
            break;
        case SB_TOP:
            position = now.nMin;
            break;
        case SB_BOTTOM:
            position = now.nMax;
            break;
        default:
            break;
    }
    if (position != now.nPos) {
        SetPos(position);
        MarkRedraw();
        Apply();
    }
    return 1;
}
