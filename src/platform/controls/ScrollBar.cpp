// "scrollbar": a scroll-bar control, horizontal or vertical (SBS_VERT), with an
// arrow at each end and a thumb sized by the page. It does not move by itself
// on arrow and page clicks: it reports them to the parent (WM_HSCROLL or
// WM_VSCROLL with the SB_* code and the control in lParam), which sets the new
// position. The thumb follows a drag, reported as SB_THUMBTRACK with the track
// position, and SB_THUMBPOSITION with the drop position (its low 16 bits; while
// either is reported SIF_TRACKPOS reads the whole of it); SB_ENDSCROLL ends every
// user action.

#include <algorithm>

#include "platform/controls/ControlSupport.h"
#include "platform/kernel/Kernel.h"

namespace platform {
namespace controls_detail {

namespace {

// Turns mouse, timer and keyboard input on a bar into scroll reports, and paints the bar from a
// range, a page and a position that change only through messages. ApplyInfo is the single writer
// of those three values and keeps them consistent. LayoutOf derives the pixel geometry afresh for
// painting, hit testing and dragging, so the three agree. A press records the part held, timer
// ticks or mouse moves report from it, and release or loss of capture clears it. The public
// functions at the end wrap the control's SBM_ messages.
constexpr int kMinimumThumb = 12;

enum class Part { None, LineUp, PageUp, Thumb, PageDown, LineDown };

constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kRepeatDelay = 350;    // milliseconds before a held arrow or page repeats
constexpr UINT kRepeatInterval = 50;  // then between repeats

// Thumb and None fall to SB_ENDSCROLL, but callers pass only arrow and page parts; thumb drags
// report their own codes.
WORD CodeOf(Part part) {
    switch (part) {
        case Part::LineUp:
            return SB_LINEUP;
        case Part::LineDown:
            return SB_LINEDOWN;
        case Part::PageUp:
            return SB_PAGEUP;
        case Part::PageDown:
            return SB_PAGEDOWN;
        default:
            return SB_ENDSCROLL;
    }
}

struct ScrollBarState : ControlState {
    // A new scroll-bar control has an empty range.
    int minimum = 0;
    // Inclusive, so a range of 0 to 99 spans 100 units.
    int maximum = 0;
    // In range units; 0 means no page is set, and the thumb then gets a fixed size.
    UINT page = 0;
    int position = 0;
    // None while idle. It selects the timer and mouse-move behaviour and the pressed colours, and
    // is cleared before the final reports go out.
    Part pressed = Part::None;
    // Meaningful only during a drag and its drop. It stays apart from position, which the drag
    // itself never changes.
    int trackPosition = 0;
    // Distance from the thumb's start to the point where it was grabbed, so the thumb does not
    // jump to the pointer when a drag begins.
    int dragOffset = 0;
    // While the drop is reported, SIF_TRACKPOS still reads where the thumb went:
    // the message's 16 bits cannot hold every position.
    bool dropping = false;
};

bool Vertical(HWND hwnd) {
    return (GetWindowLong(hwnd, GWL_STYLE) & SBS_VERT) != 0;
}

// Largest position at which a full page still fits: range 0 to 99 with page 10 gives 99 - 9 = 90.
// A page of 0 or 1 leaves the whole range reachable, and a page larger than the range yields the
// minimum, never less.
int MaximumPosition(const ScrollBarState* state) {
    int page = state->page > 0 ? static_cast<int>(state->page) - 1 : 0;
    return std::max(state->minimum, state->maximum - page);
}

// Pixel measures along the bar's own axis, so the same arithmetic serves both orientations;
// Oriented turns them back into rectangles.
struct Layout {
    int length;   // along the bar
    int breadth;  // across it; also the length of each arrow
    int arrow;
    int trackStart, trackEnd;
    int thumbLength;
};

// Worked example: a bar 200 long and 16 across has 16-pixel arrows and a track from 16 to 184, 168
// pixels. With range 0 to 99 and page 10 the thumb is 168 * 10 / 100 = 16 pixels long.
Layout LayoutOf(HWND hwnd, const ScrollBarState* state) {
    RECT client;
    GetClientRect(hwnd, &client);
    Layout layout{};
    layout.length = Vertical(hwnd) ? client.bottom : client.right;
    layout.breadth = Vertical(hwnd) ? client.right : client.bottom;
    // On a bar shorter than two square arrows, each takes half: length 20 and breadth 16 give
    // arrows of 10 and no track at all.
    layout.arrow = std::min(layout.breadth, layout.length / 2);
    layout.trackStart = layout.arrow;
    layout.trackEnd = layout.length - layout.arrow;
    int track = std::max(0, layout.trackEnd - layout.trackStart);
    // Widened before subtracting, because a range covering most of int would overflow it.
    long long span = static_cast<long long>(state->maximum) - state->minimum + 1;
    if (state->page == 0 || span <= 0) {
        layout.thumbLength = std::min(track, std::max(kMinimumThumb, layout.breadth));
    } else {
        layout.thumbLength =
            static_cast<int>(std::min<long long>(track, track * state->page / span));
        // A tiny page still leaves a thumb large enough to grab: page 5 in the example gives 8
        // pixels, raised to 12. The track length caps it last, so the thumb never outgrows a short
        // track.
        layout.thumbLength = std::min(track, std::max(kMinimumThumb, layout.thumbLength));
    }
    return layout;
}

// Maps a position to the thumb's first pixel by scaling over the travel, which is the track less
// the thumb. With track 16 to 184, thumb 16 and positions 0 to 90, travel is 152, so position 45
// starts at 16 + 45 * 152 / 90 = 92.
int ThumbStart(const Layout& layout, const ScrollBarState* state, int position) {
    int travel = layout.trackEnd - layout.trackStart - layout.thumbLength;
    int range = MaximumPosition(state) - state->minimum;
    // Guards the division: with nowhere to move, the thumb rests at the start of the track.
    if (travel <= 0 || range <= 0) return layout.trackStart;
    return layout.trackStart +
           static_cast<int>(static_cast<long long>(position - state->minimum) * travel / range);
}

// Inverse of ThumbStart, used while dragging. Adding half the travel rounds to the nearest
// position: start 92 is offset 76, and (76 * 90 + 76) / 152 gives 45 again.
int PositionAt(const Layout& layout, const ScrollBarState* state, int thumbStart) {
    int travel = layout.trackEnd - layout.trackStart - layout.thumbLength;
    int range = MaximumPosition(state) - state->minimum;
    if (travel <= 0 || range <= 0) return state->minimum;
    // Dragging beyond either end of the track holds the thumb at that end.
    int offset = std::clamp(thumbStart - layout.trackStart, 0, travel);
    return state->minimum +
           static_cast<int>((static_cast<long long>(offset) * range + travel / 2) / travel);
}

// Takes a stretch along the bar and swaps the axes for a vertical one, starting at 0 across the
// bar.
RECT Oriented(HWND hwnd, int along0, int along1, int breadth) {
    if (Vertical(hwnd)) return RECT{0, along0, breadth, along1};
    return RECT{along0, 0, along1, breadth};
}

// During a drag and while its drop is reported, the tracked position is shown; otherwise the one
// last set. Both Paint and SIF_TRACKPOS read it here, so they agree.
int ShownPosition(const ScrollBarState* state) {
    return state->pressed == Part::Thumb || state->dropping ? state->trackPosition
                                                            : state->position;
}

void DrawArrow(HDC dc, HWND hwnd, const RECT& box, bool towardEnd, COLORREF colour) {
    // A small filled triangle, drawn as lines of shrinking length.
    int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    // A quarter of the box's shorter side, at least 2: a 16-pixel box gives four lines.
    int size = std::max(2, (std::min(box.right - box.left, box.bottom - box.top)) / 4);
    for (int i = 0; i < size; ++i) {
        // With size 4, the half-widths run 3, 2, 1, 0 toward the end of the bar, and 0, 1, 2, 3
        // toward its start, which puts the tip on the right side.
        int step = towardEnd ? size - 1 - i : i;
        int offset = i - size / 2;
        if (Vertical(hwnd)) {
            Line(dc, cx - step, cy + offset, cx + step, cy + offset, colour);
        } else {
            Line(dc, cx + offset, cy - step, cx + offset, cy + step, colour);
        }
    }
}

void Paint(HWND hwnd, ScrollBarState* state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    Layout layout = LayoutOf(hwnd, state);
    // An empty range looks disabled even on an enabled window: grey arrows and no thumb.
    bool enabled = IsWindowEnabled(hwnd) && state->maximum > state->minimum;
    RECT client;
    GetClientRect(hwnd, &client);
    Fill(dc, client, theme::kField);
    COLORREF arrowColour = enabled ? theme::kText : theme::kTextDisabled;
    RECT up = Oriented(hwnd, 0, layout.arrow, layout.breadth);
    RECT down = Oriented(hwnd, layout.length - layout.arrow, layout.length, layout.breadth);
    Fill(dc, up, state->pressed == Part::LineUp ? theme::kFacePressed : theme::kFace);
    Fill(dc, down, state->pressed == Part::LineDown ? theme::kFacePressed : theme::kFace);
    Frame(dc, up, theme::kBorder);
    Frame(dc, down, theme::kBorder);
    DrawArrow(dc, hwnd, up, false, arrowColour);
    DrawArrow(dc, hwnd, down, true, arrowColour);
    if (enabled) {
        int thumb = ThumbStart(layout, state, ShownPosition(state));
        RECT thumbRect = Oriented(hwnd, thumb, thumb + layout.thumbLength, layout.breadth);
        // Trims two pixels from each side across the bar only; the length must stay as laid out,
        // since PartAt tests against it.
        InflateRect(&thumbRect, Vertical(hwnd) ? -2 : 0, Vertical(hwnd) ? 0 : -2);
        Fill(dc, thumbRect, state->pressed == Part::Thumb ? theme::kAccent : theme::kFaceHot);
        // The focused bar, which the arrow keys move, shows it on its thumb.
        Frame(dc, thumbRect, HasFocus(hwnd) ? theme::kAccent : theme::kBorder);
    }
    EndPaint(hwnd, &paint);
}

// Tests only the coordinate along the bar, so points beyond its ends count as the arrows. An empty
// range keeps its arrows active but makes the track inert.
Part PartAt(HWND hwnd, const ScrollBarState* state, int along) {
    Layout layout = LayoutOf(hwnd, state);
    if (along < layout.trackStart) return Part::LineUp;
    if (along >= layout.trackEnd) return Part::LineDown;
    if (state->maximum <= state->minimum) return Part::None;
    // Uses the set position rather than the tracked one: a held page must compare the pointer with
    // where the parent has really moved the thumb.
    int thumb = ThumbStart(layout, state, state->position);
    if (along < thumb) return Part::PageUp;
    if (along >= thumb + layout.thumbLength) return Part::PageDown;
    return Part::Thumb;
}

void Report(HWND hwnd, WORD code, int position) {
    NotifyScroll(hwnd, Vertical(hwnd), code, position);
}

// Applies only the fields named in the mask, in a fixed order: range, then page, then position,
// since each is limited by the ones before. With range 0 to 99 and page 10, a requested position
// of 95 becomes 90. It sends no report, so the parent can call it from its scroll handler without
// looping.
void ApplyInfo(HWND hwnd, ScrollBarState* state, const SCROLLINFO& info, bool redraw) {
    if (info.fMask & SIF_RANGE) {
        state->minimum = info.nMin;
        // A reversed range collapses to one value at its minimum, keeping the clamp's bounds in
        // order.
        state->maximum = std::max(info.nMin, info.nMax);
    }
    if (info.fMask & SIF_PAGE) {
        long long span = static_cast<long long>(state->maximum) - state->minimum + 1;
        // The page never exceeds the number of units in the range, so the cast to UINT fits.
        state->page = static_cast<UINT>(std::min<long long>(info.nPage, span));
    }
    if (info.fMask & SIF_POS) state->position = info.nPos;
    // Runs whatever the mask holds, because a new range or page alone can leave the old position
    // out of bounds.
    state->position = std::clamp(state->position, state->minimum, MaximumPosition(state));
    if (redraw) InvalidateRect(hwnd, nullptr, FALSE);
}

int Along(HWND hwnd, LPARAM lParam) {
    return Vertical(hwnd) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
}

LRESULT ScrollBarProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (HandleLifetime<ScrollBarState>(hwnd, message, wParam, lParam, &result)) return result;
    ScrollBarState* state = StateOf<ScrollBarState>(hwnd);
    switch (message) {
        case WM_PAINT:
            Paint(hwnd, state);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case SBM_SETSCROLLINFO: {
            const auto* info = reinterpret_cast<const SCROLLINFO*>(lParam);
            // The answer is the position after clamping, which may differ from the one asked for.
            if (info == nullptr) return state->position;
            ApplyInfo(hwnd, state, *info, wParam != 0);
            return state->position;
        }
        case SBM_GETSCROLLINFO: {
            auto* info = reinterpret_cast<SCROLLINFO*>(lParam);
            if (info == nullptr) return FALSE;
            if (info->fMask & SIF_RANGE) {
                info->nMin = state->minimum;
                info->nMax = state->maximum;
            }
            if (info->fMask & SIF_PAGE) info->nPage = state->page;
            if (info->fMask & SIF_POS) info->nPos = state->position;
            if (info->fMask & SIF_TRACKPOS) info->nTrackPos = ShownPosition(state);
            return TRUE;
        }
        case SBM_SETPOS: {
            // Taken before ApplyInfo overwrites it, as this message answers with the old position.
            int previous = state->position;
            SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, static_cast<int>(wParam), 0};
            ApplyInfo(hwnd, state, info, lParam != 0);
            return previous;
        }
        case SBM_GETPOS:
            return state->position;
        case SBM_SETRANGE: {
            SCROLLINFO info{
                sizeof info, SIF_RANGE, static_cast<int>(wParam), static_cast<int>(lParam), 0,
                0,           0};
            // Does not repaint; the new range shows with the next paint.
            ApplyInfo(hwnd, state, info, false);
            return state->position;
        }
        case WM_LBUTTONDOWN: {
            int along = Along(hwnd, lParam);
            state->pressed = PartAt(hwnd, state, along);
            if (state->pressed == Part::None) return 0;
            // Capture keeps moves and the release coming here when the pointer leaves the bar.
            SetCapture(hwnd);
            InvalidateRect(hwnd, nullptr, FALSE);
            if (state->pressed == Part::Thumb) {
                Layout layout = LayoutOf(hwnd, state);
                // Starting from the current position means a click without movement drops the
                // thumb where it was.
                state->trackPosition = state->position;
                state->dragOffset = along - ThumbStart(layout, state, state->position);
                return 0;
            }
            // The first step is reported at once; the timer adds only the repeats.
            Report(hwnd, CodeOf(state->pressed), 0);
            // Held down, the arrow or the page repeats.
            SetTimer(hwnd, kRepeatTimer, kRepeatDelay, nullptr);
            return 0;
        }
        case WM_TIMER: {
            if (wParam != kRepeatTimer) return DefWindowProc(hwnd, message, wParam, lParam);
            // A tick can find nothing held, for instance when capture was lost during the first
            // report, before the timer was started. Killing it here stops the ticks.
            if (state->pressed == Part::None || state->pressed == Part::Thumb) {
                KillTimer(hwnd, kRepeatTimer);
                return 0;
            }
            // Setting the same timer id replaces the running one, changing the long first delay
            // into the short interval.
            SetTimer(hwnd, kRepeatTimer, kRepeatInterval, nullptr);
            // A page repeats only while the thumb has not reached the pointer.
            POINT pointer;
            // WM_TIMER carries no pointer position, so it is asked for here.
            GetCursorPos(&pointer);
            ScreenToClient(hwnd, &pointer);
            // Holding the track past the thumb reports pages until the thumb covers the pointer,
            // when PartAt answers Thumb. The timer keeps running, so moving the pointer back onto
            // the held part resumes the repeats.
            if (PartAt(hwnd, state, Vertical(hwnd) ? pointer.y : pointer.x) == state->pressed) {
                Report(hwnd, CodeOf(state->pressed), 0);
            }
            return 0;
        }
        case WM_MOUSEMOVE:
            if (state->pressed == Part::Thumb) {
                Layout layout = LayoutOf(hwnd, state);
                int track = PositionAt(layout, state, Along(hwnd, lParam) - state->dragOffset);
                // Several pixels can map to one position; only a change is reported.
                if (track != state->trackPosition) {
                    state->trackPosition = track;
                    InvalidateRect(hwnd, nullptr, FALSE);
                    Report(hwnd, SB_THUMBTRACK, track);
                }
            }
            return 0;
        // Losing capture ends the action just like a release, including the drop report for a
        // thumb.
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED: {
            Part pressed = state->pressed;
            if (pressed == Part::None) return 0;
            // Must come before ReleaseCapture, which sends WM_CAPTURECHANGED back into this case;
            // the nested call then finds None and returns, so the end is reported once.
            state->pressed = Part::None;
            KillTimer(hwnd, kRepeatTimer);
            InvalidateRect(hwnd, nullptr, FALSE);
            if (message == WM_LBUTTONUP) ReleaseCapture();
            if (pressed == Part::Thumb) {
                // With pressed already cleared, this flag is what keeps ShownPosition on the
                // tracked value during the report.
                state->dropping = true;
                Report(hwnd, SB_THUMBPOSITION, state->trackPosition);
                // The parent may have destroyed the bar meanwhile.
                if (!IsWindow(hwnd)) return 0;
                StateOf<ScrollBarState>(hwnd)->dropping = false;
            }
            Report(hwnd, SB_ENDSCROLL, 0);
            return 0;
        }
        case WM_KEYDOWN: {
            // Only an initial value: keys without a scroll meaning return from the switch and
            // report nothing.
            WORD code = SB_ENDSCROLL;
            switch (wParam) {
                // Both arrow pairs work whatever the bar's orientation.
                case VK_UP:
                case VK_LEFT:
                    code = SB_LINEUP;
                    break;
                case VK_DOWN:
                case VK_RIGHT:
                    code = SB_LINEDOWN;
                    break;
                case VK_PRIOR:
                    code = SB_PAGEUP;
                    break;
                case VK_NEXT:
                    code = SB_PAGEDOWN;
                    break;
                case VK_HOME:
                    code = SB_TOP;
                    break;
                case VK_END:
                    code = SB_BOTTOM;
                    break;
                default:
                    return 0;
            }
            Report(hwnd, code, 0);
            Report(hwnd, SB_ENDSCROLL, 0);
            return 0;
        }
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterScrollBarClass() {
    RegisterControlClass(WC_SCROLLBAR, &ScrollBarProcedure, 0);
}

}  // namespace controls_detail

// Handles only scroll-bar controls: another bar kind or a null info sets ERROR_INVALID_PARAMETER
// and returns 0. Otherwise returns the clamped position.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
    if (bar != SB_CTL || info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<int>(
        SendMessage(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    if (bar != SB_CTL || info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return static_cast<BOOL>(
        SendMessage(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

int SetScrollPos(HWND hwnd, int bar, int position, BOOL redraw) {
    if (bar != SB_CTL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative position survives the trip: it is widened to WPARAM here and cut back to int by
    // the SBM_SETPOS handler.
    return static_cast<int>(SendMessage(hwnd, SBM_SETPOS, static_cast<WPARAM>(position), redraw));
}

int GetScrollPos(HWND hwnd, int bar) {
    if (bar != SB_CTL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<int>(SendMessage(hwnd, SBM_GETPOS, 0, 0));
}

}  // namespace platform
