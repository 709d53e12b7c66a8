// "msctls_trackbar32": a slider over a range, horizontal or vertical (TBS_VERT,
// the minimum at the left or top), with ticks every TBM_SETTICFREQ steps when
// TBS_AUTOTICKS is set. It moves by itself when the user drags its thumb, clicks
// its channel (a page toward the click) or presses the arrows, Page Up, Page
// Down, Home or End, and reports each move to the parent as WM_HSCROLL or
// WM_VSCROLL: the TB_* code in the low word, the position in the high word for
// TB_THUMBTRACK and TB_THUMBPOSITION, the control in lParam; TB_ENDTRACK ends
// every user action.

#include <algorithm>

#include "platform/controls/ControlSupport.h"

namespace platform::controls_detail {

namespace {

constexpr int kThumbLength = 10;  // along the channel
constexpr int kThumbBreadth = 18;
constexpr int kMargin = 8;  // from the ends of the control to the channel's ends

struct TrackbarState : ControlState {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    int page = 20;
    int line = 1;
    int ticFrequency = 1;
    bool dragging = false;
    int dragOffset = 0;  // pointer to thumb start, along the channel
    int paging = 0;      // -1 or 1 while the channel is held beside the thumb
};

constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kRepeatDelay = 350;    // milliseconds before a held page repeats
constexpr UINT kRepeatInterval = 80;  // then between pages

bool Vertical(HWND hwnd) {
    return (GetWindowLong(hwnd, GWL_STYLE) & TBS_VERT) != 0;
}

int Length(HWND hwnd) {
    RECT client;
    GetClientRect(hwnd, &client);
    return Vertical(hwnd) ? client.bottom : client.right;
}

int Breadth(HWND hwnd) {
    RECT client;
    GetClientRect(hwnd, &client);
    return Vertical(hwnd) ? client.right : client.bottom;
}

// The span the thumb's start moves over, and the thumb's start for a position.
int Travel(HWND hwnd) {
    return std::max(1, Length(hwnd) - 2 * kMargin - kThumbLength);
}

int ThumbStart(HWND hwnd, const TrackbarState* state, int position) {
    int range = state->maximum - state->minimum;
    if (range <= 0) return kMargin;
    return kMargin + static_cast<int>(static_cast<long long>(position - state->minimum) *
                                      Travel(hwnd) / range);
}

int PositionAt(HWND hwnd, const TrackbarState* state, int thumbStart) {
    int range = state->maximum - state->minimum;
    int offset = std::clamp(thumbStart - kMargin, 0, Travel(hwnd));
    long long scaled = static_cast<long long>(offset) * range;
    return state->minimum + static_cast<int>((scaled + Travel(hwnd) / 2) / Travel(hwnd));
}

// A rectangle given along and across the channel, in client coordinates.
RECT Oriented(HWND hwnd, int along0, int along1, int across0, int across1) {
    if (Vertical(hwnd)) return RECT{across0, along0, across1, along1};
    return RECT{along0, across0, along1, across1};
}

void Paint(HWND hwnd, TrackbarState* state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client;
    GetClientRect(hwnd, &client);
    Fill(dc, client, theme::kBackground);
    bool enabled = IsWindowEnabled(hwnd) != FALSE;
    int length = Length(hwnd), breadth = Breadth(hwnd);
    int centre = breadth / 2;
    DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    bool ticks = (style & TBS_AUTOTICKS) && !(style & TBS_NOTICKS);
    if (ticks) centre = std::min(centre, kThumbBreadth / 2 + 2);
    int half = kThumbLength / 2;
    int thumb = ThumbStart(hwnd, state, state->position);
    // The channel, filled with the accent on the side that reads as the level: from
    // the left end up to the thumb, or on a vertical slider (its minimum at the top,
    // as volume faders are set) from the bottom end up to the thumb.
    RECT channel = Oriented(hwnd, kMargin + half, length - kMargin - half, centre - 2, centre + 2);
    Fill(dc, channel, theme::kField);
    Frame(dc, channel, theme::kBorder);
    RECT filled =
        Vertical(hwnd)
            ? Oriented(hwnd, thumb + half, length - kMargin - half, centre - 1, centre + 1)
            : Oriented(hwnd, kMargin + half, thumb + half, centre - 1, centre + 1);
    if (enabled) Fill(dc, filled, theme::kAccent);
    if (ticks && state->maximum > state->minimum) {
        int frequency = std::max(1, state->ticFrequency);
        int range = state->maximum - state->minimum;
        // Ticks closer than three pixels would merge into a bar: draw every nth.
        while (static_cast<long long>(Travel(hwnd)) * frequency / range < 3 && frequency < range) {
            frequency *= 2;
        }
        int across = centre + kThumbBreadth / 2 + 3;
        for (int value = state->minimum; value <= state->maximum; value += frequency) {
            int at = ThumbStart(hwnd, state, value) + half;
            RECT tick = Oriented(hwnd, at, at + 1, across, across + 4);
            Fill(dc, tick, theme::kTick);
        }
        int at = ThumbStart(hwnd, state, state->maximum) + half;
        Fill(dc, Oriented(hwnd, at, at + 1, across, across + 4), theme::kTick);
    }
    RECT thumbRect = Oriented(hwnd, thumb, thumb + kThumbLength, centre - kThumbBreadth / 2,
                              centre + kThumbBreadth / 2);
    Fill(dc, thumbRect,
         !enabled          ? theme::kFacePressed
         : state->dragging ? theme::kFaceHot
                           : theme::kFace);
    Frame(dc, thumbRect, HasFocus(hwnd) ? theme::kAccent : theme::kBorder);
    RECT grip = Oriented(hwnd, thumb + half - 1, thumb + half + 1, centre - 4, centre + 4);
    Fill(dc, grip, enabled ? theme::kText : theme::kTextDisabled);
    EndPaint(hwnd, &paint);
}

void SetPosition(HWND hwnd, TrackbarState* state, int position, bool redraw) {
    position = std::clamp(position, state->minimum, std::max(state->minimum, state->maximum));
    if (position == state->position) return;
    state->position = position;
    if (redraw) InvalidateRect(hwnd, nullptr, FALSE);
}

void Report(HWND hwnd, TrackbarState* state, WORD code) {
    int position = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? state->position : 0;
    NotifyScroll(hwnd, Vertical(hwnd), code, position);
}

// A user step: move, report the code and end the action.
void Step(HWND hwnd, TrackbarState* state, WORD code, int position) {
    SetPosition(hwnd, state, position, true);
    Report(hwnd, state, code);
    Report(hwnd, state, TB_ENDTRACK);
}

// One page in the held direction, unless the thumb has reached the pointer.
void PageTowardPointer(HWND hwnd, TrackbarState* state, int at) {
    int thumb = ThumbStart(hwnd, state, state->position);
    if (state->paging < 0 && at < thumb) {
        SetPosition(hwnd, state, state->position - state->page, true);
        Report(hwnd, state, TB_PAGEUP);
    } else if (state->paging > 0 && at >= thumb + kThumbLength) {
        SetPosition(hwnd, state, state->position + state->page, true);
        Report(hwnd, state, TB_PAGEDOWN);
    }
}

int Along(HWND hwnd, LPARAM lParam) {
    return Vertical(hwnd) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
}

LRESULT TrackbarProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (HandleLifetime<TrackbarState>(hwnd, message, wParam, lParam, &result)) return result;
    TrackbarState* state = StateOf<TrackbarState>(hwnd);
    switch (message) {
        case WM_PAINT:
            Paint(hwnd, state);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case TBM_GETPOS:
            return state->position;
        case TBM_GETRANGEMIN:
            return state->minimum;
        case TBM_GETRANGEMAX:
            return state->maximum;
        case TBM_GETPAGESIZE:
            return state->page;
        case TBM_GETLINESIZE:
            return state->line;
        case TBM_SETRANGE:
            // Each end is a signed 16-bit value.
            state->minimum = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam)));
            state->maximum = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lParam)));
            state->position = std::clamp(state->position, state->minimum,
                                         std::max(state->minimum, state->maximum));
            if (wParam) InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case TBM_SETRANGEMIN:
        case TBM_SETRANGEMAX:
            (message == TBM_SETRANGEMIN ? state->minimum : state->maximum) =
                static_cast<int>(lParam);
            state->position = std::clamp(state->position, state->minimum,
                                         std::max(state->minimum, state->maximum));
            if (wParam) InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case TBM_SETPOS:
            SetPosition(hwnd, state, static_cast<int>(lParam), wParam != 0);
            return 0;
        case TBM_SETPAGESIZE: {
            int previous = state->page;
            state->page = static_cast<int>(lParam);
            return previous;
        }
        case TBM_SETLINESIZE: {
            int previous = state->line;
            state->line = static_cast<int>(lParam);
            return previous;
        }
        case TBM_SETTICFREQ:
            state->ticFrequency = std::max(1, static_cast<int>(wParam));
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN: {
            SetFocus(hwnd);
            int at = Along(hwnd, lParam);
            int thumb = ThumbStart(hwnd, state, state->position);
            if (at >= thumb && at < thumb + kThumbLength) {
                state->dragging = true;
                state->dragOffset = at - thumb;
                SetCapture(hwnd);
                InvalidateRect(hwnd, nullptr, FALSE);
            } else {
                // A page toward the pointer, repeated while the channel is held.
                state->paging = at < thumb ? -1 : 1;
                SetCapture(hwnd);
                PageTowardPointer(hwnd, state, at);
                SetTimer(hwnd, kRepeatTimer, kRepeatDelay, nullptr);
            }
            return 0;
        }
        case WM_TIMER: {
            if (wParam != kRepeatTimer) return DefWindowProc(hwnd, message, wParam, lParam);
            if (state->paging == 0) {
                KillTimer(hwnd, kRepeatTimer);
                return 0;
            }
            SetTimer(hwnd, kRepeatTimer, kRepeatInterval, nullptr);
            POINT pointer;
            GetCursorPos(&pointer);
            ScreenToClient(hwnd, &pointer);
            PageTowardPointer(hwnd, state, Vertical(hwnd) ? pointer.y : pointer.x);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (state->dragging) {
                int position = PositionAt(hwnd, state, Along(hwnd, lParam) - state->dragOffset);
                if (position != state->position) {
                    SetPosition(hwnd, state, position, true);
                    Report(hwnd, state, TB_THUMBTRACK);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (state->paging != 0) {
                state->paging = 0;
                KillTimer(hwnd, kRepeatTimer);
                ReleaseCapture();
                Report(hwnd, state, TB_ENDTRACK);
            }
            if (state->dragging) {
                state->dragging = false;
                ReleaseCapture();
                InvalidateRect(hwnd, nullptr, FALSE);
                Report(hwnd, state, TB_THUMBPOSITION);
                Report(hwnd, state, TB_ENDTRACK);
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (state->paging != 0) {
                state->paging = 0;
                KillTimer(hwnd, kRepeatTimer);
                Report(hwnd, state, TB_ENDTRACK);
            }
            if (state->dragging) {
                state->dragging = false;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_LEFT:
                case VK_UP:
                    Step(hwnd, state, TB_LINEUP, state->position - state->line);
                    break;
                case VK_RIGHT:
                case VK_DOWN:
                    Step(hwnd, state, TB_LINEDOWN, state->position + state->line);
                    break;
                case VK_PRIOR:
                    Step(hwnd, state, TB_PAGEUP, state->position - state->page);
                    break;
                case VK_NEXT:
                    Step(hwnd, state, TB_PAGEDOWN, state->position + state->page);
                    break;
                case VK_HOME:
                    Step(hwnd, state, TB_TOP, state->minimum);
                    break;
                case VK_END:
                    Step(hwnd, state, TB_BOTTOM, state->maximum);
                    break;
                default:
                    break;
            }
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterTrackbarClass() {
    RegisterControlClass(TRACKBAR_CLASS, &TrackbarProcedure, 0);
}

}  // namespace platform::controls_detail
