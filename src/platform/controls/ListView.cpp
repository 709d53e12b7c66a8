// "SysListView32" in report mode: a header of columns ("SysHeader32", a child
// window that LVM_GETHEADER returns) over rows of text cells, one user value
// (LVIF_PARAM), an image index and state bits per row. Only the rows in view
// are painted, so a long list costs no more to draw than a short one.
//
// Selection: a click selects the row (Ctrl toggles it, Shift selects from the
// anchor row; LVS_SINGLESEL keeps one row at most); the arrows, Page Up, Page
// Down, Home and End move the focus row and the selection the same way. With
// LVS_EX_FULLROWSELECT a row is hit anywhere, otherwise in its first column.
// A press on a row followed by a move of a few pixels sends LVN_BEGINDRAG; a
// double click sends NM_DBLCLK (both through WM_NOTIFY). A press on a selected
// row of a multiple selection keeps the selection until the button comes up
// without a drag, so that the selected rows can be dragged together.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/controls/ControlSupport.h"

namespace platform::controls_detail {

namespace {

constexpr int kCellPadding = 6;
constexpr int kScrollBarWidth = 14;
// Pixels the pointer must move on either axis before a press counts as a drag. From (10,10) a move
// to (13,13) is still a click, while (14,10) starts the drag.
constexpr int kDragDistance = 4;
constexpr int kWheelLines = 3;

struct Column {
    int format = LVCFMT_LEFT;
    int width = 0;
    std::string text;
};

struct Row {
    // SetCellText grows this on demand, so its size may be below the column count. Readers must
    // compare the subitem with the size first.
    std::vector<std::string> texts;  // by subitem; missing cells are empty
    int image = 0;
    LPARAM param = 0;
    UINT state = 0;
};

struct ListViewState : ControlState {
    std::vector<Column> columns;
    std::vector<Row> rows;
    HWND header = nullptr;
    DWORD exStyle = 0;
    // Kept within 0 and MaximumTop by SetTop. Code that changes the row count or the page size has
    // to call SetTop again, even with the same value.
    int top = 0;  // the first row in view
    // Index of the one row that carries LVIS_FOCUSED, or -1 for none. The bit and this index must
    // change together, so set focus through SetState and shift the index when rows are inserted or
    // deleted.
    int focus = -1;
    // The fixed end of a Shift selection, or -1 when there is none yet.
    int anchor = -1;
    // A press that may become a drag, and the selection to make when it does not.
    int pressedRow = -1;
    // Client coordinates of the press. The drag distance is measured from here, and LVN_BEGINDRAG
    // reports this point, not the one where the drag was noticed.
    POINT pressedAt{0, 0};
    bool selectOnRelease = false;
    // The thumb of the list's own scroll bar being dragged.
    bool thumbDragging = false;
    // Distance from the top of the thumb to the point where it was grabbed. Subtracting it on each
    // move keeps the thumb from jumping to the pointer.
    int thumbOffset = 0;
};

ListViewState* StateOfList(HWND list) {
    return StateOf<ListViewState>(list);
}

bool SingleSelection(HWND hwnd) {
    return (GetWindowLong(hwnd, GWL_STYLE) & LVS_SINGLESEL) != 0;
}

// Derived from the font on each call and not stored, so a new font changes painting, hit testing
// and paging together.
int RowHeight(const ListViewState* state) {
    return LineHeight(state) + 4;
}

int HeaderHeight(HWND hwnd, const ListViewState* state) {
    if (GetWindowLong(hwnd, GWL_STYLE) & LVS_NOCOLUMNHEADER) return 0;
    return LineHeight(state) + 8;
}

RECT RowsArea(HWND hwnd, const ListViewState* state) {
    RECT client;
    GetClientRect(hwnd, &client);
    // In a window shorter than the header the area becomes empty, with top equal to bottom, and
    // never turns upside down.
    client.top = std::min(client.bottom, static_cast<LONG>(HeaderHeight(hwnd, state)));
    return client;
}

// Counts whole rows only: 205 pixels at 20 per row give 10. The result is at least 1, even in a
// window with no room, so paging still moves and the last row can still become the top one.
int RowsPerPage(HWND hwnd, const ListViewState* state) {
    RECT area = RowsArea(hwnd, state);
    return std::max(1, static_cast<int>(area.bottom - area.top) / RowHeight(state));
}

int Count(const ListViewState* state) {
    return static_cast<int>(state->rows.size());
}

bool NeedsScrollBar(HWND hwnd, const ListViewState* state) {
    return Count(state) > RowsPerPage(hwnd, state);
}

// The largest top that still fills the page: 40 rows at 10 per page give 30. It is 0 when all rows
// fit.
int MaximumTop(HWND hwnd, const ListViewState* state) {
    return std::max(0, Count(state) - RowsPerPage(hwnd, state));
}

// Callers may pass a value out of range, such as top - perPage, because it is clamped here. An
// unchanged top returns without a repaint, so callers that changed the rows must invalidate the
// window themselves.
void SetTop(HWND hwnd, ListViewState* state, int top) {
    top = std::clamp(top, 0, MaximumTop(hwnd, state));
    if (top == state->top) return;
    state->top = top;
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Scrolls by the least amount that shows the whole row. With 10 rows per page and top at 0, row 25
// gives top 16, so rows 16 to 25 are in view. A row already in view changes nothing, and an
// invalid row is ignored.
void EnsureVisible(HWND hwnd, ListViewState* state, int row) {
    if (row < 0 || row >= Count(state)) return;
    int perPage = RowsPerPage(hwnd, state);
    if (row < state->top) SetTop(hwnd, state, row);
    if (row >= state->top + perPage) SetTop(hwnd, state, row - perPage + 1);
}

int RowsWidth(const ListViewState* state) {
    int width = 0;
    for (const Column& column : state->columns) width += column.width;
    return width;
}

// The row under a point of the client area, or -1.
int RowAt(HWND hwnd, const ListViewState* state, POINT point, UINT* flags) {
    RECT area = RowsArea(hwnd, state);
    UINT where = LVHT_NOWHERE;
    int row = -1;
    if (point.y < area.top) {
        where = LVHT_ABOVE;
    } else if (point.y >= area.bottom) {
        where = LVHT_BELOW;
    } else if (point.x < 0) {
        where = LVHT_TOLEFT;
    } else if (point.x >= area.right) {
        where = LVHT_TORIGHT;
    } else {
        // Integer division turns the distance below the header into a row. With the area starting
        // at 24, rows of 20 and top 5, y = 65 gives 5 + 41 / 20 = 7.
        int candidate = state->top + static_cast<int>(point.y - area.top) / RowHeight(state);
        int hitWidth = (state->exStyle & LVS_EX_FULLROWSELECT)
                           ? RowsWidth(state)
                           : (state->columns.empty() ? 0 : state->columns[0].width);
        // A point below the last row or to the right of the hit width stays LVHT_NOWHERE with row
        // -1. Press treats that as a click on empty space.
        if (candidate < Count(state) && point.x < hitWidth) {
            row = candidate;
            where = LVHT_ONITEMLABEL;
        }
    }
    if (flags != nullptr) *flags = where;
    return row;
}

// Changes only the bits named in mask, and keeps state->focus and the single selection rule in
// step with them. The row must be valid, as it is used as an index without a check.
void SetState(HWND hwnd, ListViewState* state, int row, UINT bits, UINT mask) {
    Row& target = state->rows[static_cast<std::size_t>(row)];
    // Bits outside the mask survive. With LVIS_SELECTED in bits and both LVIS_SELECTED and
    // LVIS_FOCUSED in mask, the row is selected and loses the focus.
    UINT updated = (target.state & ~mask) | (bits & mask);
    if (updated == target.state) return;
    if ((bits & mask & LVIS_FOCUSED) && state->focus != row) {
        // The old focus row gives up its bit before the index moves on, so two rows never show the
        // focus through this path.
        if (state->focus >= 0 && state->focus < Count(state)) {
            state->rows[static_cast<std::size_t>(state->focus)].state &= ~LVIS_FOCUSED;
        }
        state->focus = row;
    } else if ((mask & LVIS_FOCUSED) && !(bits & LVIS_FOCUSED) && state->focus == row) {
        state->focus = -1;
    }
    if ((bits & mask & LVIS_SELECTED) && SingleSelection(hwnd)) {
        // This clears the target row as well. That does no harm because updated was computed
        // earlier and is written to the row afterwards; the write must stay after this loop.
        for (Row& other : state->rows) other.state &= ~LVIS_SELECTED;
    }
    target.state = updated;
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Selects the rows from first to last, both included and in either order, and deselects the
// others. Focus and anchor are left alone. LVS_SINGLESEL is not looked at here, so the caller must
// pass a single row for such a list.
void SelectOnly(HWND hwnd, ListViewState* state, int first, int last) {
    if (first > last) std::swap(first, last);
    for (int row = 0; row < Count(state); ++row) {
        Row& target = state->rows[static_cast<std::size_t>(row)];
        if (row >= first && row <= last) {
            target.state |= LVIS_SELECTED;
        } else {
            target.state &= ~LVIS_SELECTED;
        }
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

// SetState returns early when the row already has the focus, but the row is still scrolled into
// view. That matters when the user has scrolled away from it. The row must be valid.
void SetFocusRow(HWND hwnd, ListViewState* state, int row) {
    SetState(hwnd, state, row, LVIS_FOCUSED, LVIS_FOCUSED);
    EnsureVisible(hwnd, state, row);
}

// What a click or a key does to the selection at a row.
void SelectByUser(HWND hwnd, ListViewState* state, int row, bool shift, bool control) {
    if (SingleSelection(hwnd)) {
        SelectOnly(hwnd, state, row, row);
        state->anchor = row;
    } else if (shift) {
        // The anchor stays put during Shift selections, so they pivot on it. With anchor 3, Shift
        // on row 7 selects 3 to 7, and Shift on row 1 then selects 1 to 3. Without an anchor the
        // row itself becomes one.
        if (state->anchor < 0) state->anchor = row;
        SelectOnly(hwnd, state, state->anchor, row);
    } else if (control) {
        Row& target = state->rows[static_cast<std::size_t>(row)];
        // The bit is flipped directly, so the other selected rows keep theirs. Single selection
        // lists have taken the first branch and do not get here.
        target.state ^= LVIS_SELECTED;
        state->anchor = row;
        InvalidateRect(hwnd, nullptr, FALSE);
    } else {
        SelectOnly(hwnd, state, row, row);
        state->anchor = row;
    }
    SetFocusRow(hwnd, state, row);
}

struct ScrollGeometry {
    RECT bar;
    int thumbTop;
    int thumbHeight;
};

// Computes the bar from the current rows and window size, so painting, pressing and dragging agree
// on where the thumb is. All values are client coordinates.
ScrollGeometry ScrollBarOf(HWND hwnd, const ListViewState* state) {
    RECT area = RowsArea(hwnd, state);
    ScrollGeometry geometry{};
    geometry.bar = RECT{area.right - kScrollBarWidth, area.top, area.right, area.bottom};
    int track = std::max(1, static_cast<int>(area.bottom - area.top));
    int count = std::max(1, Count(state));
    int perPage = RowsPerPage(hwnd, state);
    // The thumb takes the same share of the track as the page takes of the rows. A track of 200
    // with 10 of 40 rows in view gives 50. The minimum of 16 keeps the thumb large enough to grab
    // in a long list; long long keeps the product from overflowing.
    geometry.thumbHeight =
        std::clamp(static_cast<int>(static_cast<long long>(track) * perPage / count), 16, track);
    int travel = track - geometry.thumbHeight;
    int maximumTop = std::max(1, MaximumTop(hwnd, state));
    // Maps top 0 to the start of the track and MaximumTop to the end of the travel. With a travel
    // of 150 and a maximum of 30, top 15 puts the thumb 75 pixels down. TopForThumb is the inverse
    // and must change along with this.
    geometry.thumbTop = static_cast<int>(area.top) +
                        static_cast<int>(static_cast<long long>(travel) * state->top / maximumTop);
    return geometry;
}

void Paint(HWND hwnd, ListViewState* state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT area = RowsArea(hwnd, state);
    bool focused = HasFocus(hwnd);
    bool showSelection = focused || (GetWindowLong(hwnd, GWL_STYLE) & LVS_SHOWSELALWAYS);
    bool fullRow = (state->exStyle & LVS_EX_FULLROWSELECT) != 0;
    bool scrollBar = NeedsScrollBar(hwnd, state);
    RECT rows = area;
    if (scrollBar) rows.right -= kScrollBarWidth;
    HFONT font = FontOf(state);
    int height = RowHeight(state);
    int rowsWidth = RowsWidth(state);
    COLORREF text = IsWindowEnabled(hwnd) ? theme::kText : theme::kTextDisabled;
    // One row more than a full page, since the last row in view may be cut by the bottom edge. In
    // 205 pixels with rows of 20, the eleventh row shows 5 pixels.
    int last = std::min(Count(state), state->top + RowsPerPage(hwnd, state) + 1);
    int y = area.top;
    for (int index = state->top; index < last && y < rows.bottom; ++index, y += height) {
        const Row& row = state->rows[static_cast<std::size_t>(index)];
        RECT line{rows.left, y, rows.right, std::min(static_cast<LONG>(y + height), rows.bottom)};
        // The stripe depends on the row index and not on the place on screen, so a row keeps its
        // shade while scrolling.
        Fill(dc, line, index % 2 ? theme::kFieldAlternate : theme::kField);
        COLORREF highlight = CLR_INVALID;
        // A drop target outranks the selection and shows even when the list has no focus, as the
        // focus may be elsewhere during a drag.
        if (row.state & LVIS_DROPHILITED) {
            highlight = theme::kDropHighlight;
        } else if ((row.state & LVIS_SELECTED) && showSelection) {
            highlight = focused ? theme::kSelection : theme::kSelectionInactive;
        }
        if (highlight != CLR_INVALID) {
            RECT marked = line;
            // The highlight covers the same width that RowAt accepts as a hit: the row's columns
            // with full row select, otherwise the first column.
            marked.right = std::min(
                static_cast<int>(rows.right),
                fullRow ? rowsWidth : (state->columns.empty() ? 0 : state->columns[0].width));
            Fill(dc, marked, highlight);
        }
        int x = 0;
        for (std::size_t column = 0; column < state->columns.size() && x < rows.right; ++column) {
            const Column& info = state->columns[column];
            RECT cell{x + kCellPadding, line.top,
                      std::min(x + info.width - kCellPadding, static_cast<int>(rows.right)),
                      line.top + height};  // a row cut by the bottom keeps its text in place
            x += info.width;
            // The x position has already advanced, so skipping an empty, missing or too narrow
            // cell does not shift the cells after it.
            if (column >= row.texts.size() || row.texts[column].empty() || cell.right <= cell.left)
                continue;
            UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
            if ((info.format & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT) format |= DT_RIGHT;
            if ((info.format & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER) format |= DT_CENTER;
            // Without full row select the highlight lies under the first column only, so the other
            // cells keep the normal text colour.
            bool marked = highlight != CLR_INVALID && (fullRow || column == 0);
            DrawLabel(dc, font, row.texts[column], cell, marked ? theme::kSelectionText : text,
                      format);
        }
        if (focused && index == state->focus) {
            RECT mark = line;
            mark.right = std::min(static_cast<int>(rows.right), std::max(1, rowsWidth));
            Frame(dc, mark, theme::kAccent);
        }
    }
    // The space under the last row is filled too. The list invalidates without erasing, so old
    // rows would otherwise remain there after a deletion.
    if (y < rows.bottom) {
        RECT rest{rows.left, y, rows.right, rows.bottom};
        Fill(dc, rest, theme::kField);
    }
    if (scrollBar) {
        ScrollGeometry geometry = ScrollBarOf(hwnd, state);
        Fill(dc, geometry.bar, theme::kBackground);
        RECT thumb{geometry.bar.left + 3, geometry.thumbTop + 1, geometry.bar.right - 3,
                   geometry.thumbTop + geometry.thumbHeight - 1};
        Fill(dc, thumb, state->thumbDragging ? theme::kAccent : theme::kFaceHot);
    }
    EndPaint(hwnd, &paint);
}

// The header window keeps no columns of its own. It reads them from its parent list, so any change
// to a column must invalidate both windows.
void PaintHeader(HWND header) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(header, &paint);
    RECT client;
    GetClientRect(header, &client);
    Fill(dc, client, theme::kHeader);
    ListViewState* state = StateOfList(GetParent(header));
    if (state != nullptr) {
        int x = 0;
        for (const Column& column : state->columns) {
            RECT cell{x + kCellPadding, 0, x + column.width - kCellPadding, client.bottom};
            UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
            if ((column.format & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT) format |= DT_RIGHT;
            if ((column.format & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER) format |= DT_CENTER;
            DrawLabel(dc, FontOf(state), column.text, cell, theme::kText, format);
            x += column.width;
            Line(dc, x - 1, 3, x - 1, client.bottom - 4, theme::kBorder);
        }
    }
    Line(dc, 0, client.bottom - 1, client.right - 1, client.bottom - 1, theme::kBorder);
    EndPaint(header, &paint);
}

LRESULT HeaderProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PaintHeader(hwnd);
        return 0;
    }
    // PaintHeader fills the whole client area, so reporting the background as erased avoids
    // flicker.
    if (message == WM_ERASEBKGND) return 1;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Places the header across the top of the list at the height that RowsArea leaves free. It is
// needed after a change of size or font, and does nothing while there is no header window.
void LayoutHeader(HWND hwnd, ListViewState* state) {
    if (state->header == nullptr) return;
    RECT client;
    GetClientRect(hwnd, &client);
    SetWindowPos(state->header, nullptr, 0, 0, client.right, HeaderHeight(hwnd, state),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Copies at most size - 1 characters and ends the buffer with a zero. A size of 4 turns "Hello"
// into "Hel". With a null buffer or a size of 0 or less nothing is written.
void CopyOut(const std::string& text, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) return;
    std::size_t length = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void SetCellText(Row& row, int subItem, LPCSTR text) {
    // Cells between the old end and the new one become empty. Setting subitem 3 on a row with one
    // text gives four texts, with 1 and 2 empty. The subitem must not be negative; the message
    // handlers check that.
    if (row.texts.size() <= static_cast<std::size_t>(subItem))
        row.texts.resize(static_cast<std::size_t>(subItem) + 1);
    row.texts[static_cast<std::size_t>(subItem)] = text ? text : "";
}

bool ValidRow(const ListViewState* state, int row) {
    return row >= 0 && row < Count(state);
}

void KeyDown(HWND hwnd, ListViewState* state, WPARAM key) {
    if (state->rows.empty()) return;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool control = GetKeyState(VK_CONTROL) < 0;
    // Without a focus row the movement keys count from row 0.
    int current = state->focus < 0 ? 0 : state->focus;
    int perPage = RowsPerPage(hwnd, state);
    int target = current;
    switch (key) {
        case VK_UP:
            target = current - 1;
            break;
        case VK_DOWN:
            target = current + 1;
            break;
        case VK_PRIOR:
            // A page moves one row less than fits, so one row of the old page stays in view for
            // orientation. The inner max keeps the step at 1 or more in a tiny window.
            target = current - std::max(1, perPage - 1);
            break;
        case VK_NEXT:
            target = current + std::max(1, perPage - 1);
            break;
        case VK_HOME:
            target = 0;
            break;
        case VK_END:
            target = Count(state) - 1;
            break;
        case VK_SPACE:
            // Toggles the focus row. Together with Ctrl and the arrows, which move the focus
            // without selecting, this lets the keyboard pick separate rows.
            if (control && state->focus >= 0) SelectByUser(hwnd, state, state->focus, false, true);
            return;
        case 'A':
            // Letter keys arrive as their upper case character code, with or without Shift.
            if (control && !SingleSelection(hwnd)) SelectOnly(hwnd, state, 0, Count(state) - 1);
            return;
        default:
            return;
    }
    target = std::clamp(target, 0, Count(state) - 1);
    // Ctrl alone moves only the focus and leaves selection and anchor as they are. With Shift held
    // as well, the range from the anchor is selected.
    if (control && !shift) {
        SetFocusRow(hwnd, state, target);
    } else {
        SelectByUser(hwnd, state, target, shift, false);
    }
}

// Serves both WM_VSCROLL and presses on the drawn bar. The thumb argument is a row index and is
// read only for the two thumb codes. SetTop does the clamping, so no case checks the ends.
void ScrollBy(HWND hwnd, ListViewState* state, WORD code, int thumb) {
    int perPage = RowsPerPage(hwnd, state);
    switch (code) {
        case SB_LINEUP:
            SetTop(hwnd, state, state->top - 1);
            break;
        case SB_LINEDOWN:
            SetTop(hwnd, state, state->top + 1);
            break;
        case SB_PAGEUP:
            SetTop(hwnd, state, state->top - perPage);
            break;
        case SB_PAGEDOWN:
            SetTop(hwnd, state, state->top + perPage);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            SetTop(hwnd, state, thumb);
            break;
        case SB_TOP:
            SetTop(hwnd, state, 0);
            break;
        case SB_BOTTOM:
            SetTop(hwnd, state, MaximumTop(hwnd, state));
            break;
        default:
            break;
    }
}

int TopForThumb(HWND hwnd, const ListViewState* state, int thumbTop) {
    ScrollGeometry geometry = ScrollBarOf(hwnd, state);
    int travel = static_cast<int>(geometry.bar.bottom - geometry.bar.top) - geometry.thumbHeight;
    // The thumb fills the track, so there is nowhere to drag it, and the division below would be
    // by zero.
    if (travel <= 0) return 0;
    int offset = std::clamp(thumbTop - static_cast<int>(geometry.bar.top), 0, travel);
    // Adding half the travel rounds to the nearest row. With a travel of 150 and a maximum top of
    // 30, offset 77 gives 15 and offset 78 gives 16.
    return static_cast<int>(
        (static_cast<long long>(offset) * MaximumTop(hwnd, state) + travel / 2) / travel);
}

// Returns true when the point lies on the bar, so that Press does not also treat it as a click on
// a row. Beside the thumb it scrolls a page; on the thumb it starts a drag.
bool PressScrollBar(HWND hwnd, ListViewState* state, POINT point) {
    if (!NeedsScrollBar(hwnd, state)) return false;
    ScrollGeometry geometry = ScrollBarOf(hwnd, state);
    if (!PtInRect(&geometry.bar, point)) return false;
    if (point.y < geometry.thumbTop) {
        ScrollBy(hwnd, state, SB_PAGEUP, 0);
    } else if (point.y >= geometry.thumbTop + geometry.thumbHeight) {
        ScrollBy(hwnd, state, SB_PAGEDOWN, 0);
    } else {
        state->thumbDragging = true;
        state->thumbOffset = point.y - geometry.thumbTop;
        // Capture keeps the mouse moves coming when the pointer leaves the narrow bar, and brings
        // the button release here too.
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    return true;
}

void Press(HWND hwnd, ListViewState* state, WPARAM keys, POINT point, bool doubleClick) {
    SetFocus(hwnd);
    if (PressScrollBar(hwnd, state, point)) return;
    int row = RowAt(hwnd, state, point, nullptr);
    bool shift = (keys & MK_SHIFT) != 0, control = (keys & MK_CONTROL) != 0;
    if (row < 0) {
        // The range -1 to -2 contains no valid row, so this deselects everything. With Shift or
        // Ctrl held, a click that misses the rows keeps the selection.
        if (!shift && !control) SelectOnly(hwnd, state, -1, -2);
    } else if (!shift && !control && !SingleSelection(hwnd) &&
               (state->rows[static_cast<std::size_t>(row)].state & LVIS_SELECTED)) {
        // Keep a multiple selection for a drag; the release makes the click.
        state->selectOnRelease = true;
        state->anchor = row;
        SetFocusRow(hwnd, state, row);
    } else {
        SelectByUser(hwnd, state, row, shift, control);
    }
    // Sent even when no row was hit, with iItem -1, so the parent has to check it. Returning here
    // leaves pressedRow unset, so the second press of a double click cannot start a drag.
    if (doubleClick) {
        NMITEMACTIVATE activate{};
        activate.iItem = row;
        activate.ptAction = point;
        activate.uKeyFlags = static_cast<UINT>(keys & (MK_SHIFT | MK_CONTROL));
        NotifyParent(hwnd, &activate.hdr, NM_DBLCLK);
        return;
    }
    // Arms the drag check in WM_MOUSEMOVE. Capture makes sure that the moves and the release reach
    // the list even outside its window.
    if (row >= 0) {
        state->pressedRow = row;
        state->pressedAt = point;
        SetCapture(hwnd);
    }
}

LRESULT ListViewProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // True means the message is already answered. For WM_SETFONT the list still has to adapt its
    // layout before it passes that result on.
    if (HandleLifetime<ListViewState>(hwnd, message, wParam, lParam, &result)) {
        ListViewState* state = StateOfList(hwnd);
        if (message == WM_SETFONT && state != nullptr) {
            // Rows and header follow the font's height.
            LayoutHeader(hwnd, state);
            // Passing the current top looks idle but clamps it again. A smaller font fits more
            // rows on a page, which lowers MaximumTop.
            SetTop(hwnd, state, state->top);
            InvalidateRect(hwnd, nullptr, FALSE);
            if (state->header) InvalidateRect(state->header, nullptr, FALSE);
        }
        return result;
    }
    ListViewState* state = StateOfList(hwnd);
    switch (message) {
        case WM_CREATE: {
            // The header window is created even with LVS_NOCOLUMNHEADER, just not visible, so
            // LVM_GETHEADER can still return a window.
            DWORD style =
                WS_CHILD | ((GetWindowLong(hwnd, GWL_STYLE) & LVS_NOCOLUMNHEADER) ? 0 : WS_VISIBLE);
            state->header = CreateWindowEx(0, WC_HEADER, "", style, 0, 0, 0, 0, hwnd, nullptr,
                                           nullptr, nullptr);
            LayoutHeader(hwnd, state);
            return 0;
        }
        case WM_SIZE:
            LayoutHeader(hwnd, state);
            // A taller window shows more rows, so the old top may now lie past MaximumTop and
            // leave a gap at the end.
            SetTop(hwnd, state, state->top);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_PAINT:
            Paint(hwnd, state);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case LVM_GETHEADER:
            return reinterpret_cast<LRESULT>(state->header);
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            DWORD previous = state->exStyle;
            // A zero mask means that all style bits are replaced. Otherwise only the masked bits
            // change, and the previous style is returned in both cases.
            DWORD mask = wParam == 0 ? 0xFFFFFFFFu : static_cast<DWORD>(wParam);
            state->exStyle = (state->exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
            InvalidateRect(hwnd, nullptr, FALSE);
            return previous;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return state->exStyle;
        case LVM_INSERTCOLUMN:
        case LVM_SETCOLUMN: {
            const auto* info = reinterpret_cast<const LVCOLUMN*>(lParam);
            int index = static_cast<int>(wParam);
            int count = static_cast<int>(state->columns.size());
            // The two messages report failure differently: FALSE for setting, -1 for inserting,
            // where 0 is a valid index.
            if (info == nullptr || index < 0 || (message == LVM_SETCOLUMN && index >= count)) {
                return message == LVM_SETCOLUMN ? FALSE : -1;
            }
            if (message == LVM_INSERTCOLUMN) {
                // An index past the end appends the column, and the index actually used is
                // returned.
                index = std::min(index, count);
                state->columns.insert(state->columns.begin() + index, Column{});
                // Cells move with their column.
                for (Row& row : state->rows) {
                    // A shorter row needs no change, as its missing cells read as empty on both
                    // sides of the new column.
                    if (row.texts.size() > static_cast<std::size_t>(index))
                        row.texts.insert(row.texts.begin() + index, "");
                }
            }
            Column& column = state->columns[static_cast<std::size_t>(index)];
            if (info->mask & LVCF_FMT) column.format = info->fmt;
            if (info->mask & LVCF_WIDTH) column.width = std::max(0, info->cx);
            if ((info->mask & LVCF_TEXT) && info->pszText != nullptr) column.text = info->pszText;
            InvalidateRect(hwnd, nullptr, FALSE);
            if (state->header) InvalidateRect(state->header, nullptr, FALSE);
            return message == LVM_SETCOLUMN ? TRUE : index;
        }
        case LVM_GETCOLUMN: {
            auto* info = reinterpret_cast<LVCOLUMN*>(lParam);
            int index = static_cast<int>(wParam);
            if (info == nullptr || index < 0 || index >= static_cast<int>(state->columns.size()))
                return FALSE;
            const Column& column = state->columns[static_cast<std::size_t>(index)];
            if (info->mask & LVCF_FMT) info->fmt = column.format;
            if (info->mask & LVCF_WIDTH) info->cx = column.width;
            if (info->mask & LVCF_TEXT) CopyOut(column.text, info->pszText, info->cchTextMax);
            return TRUE;
        }
        case LVM_GETCOLUMNWIDTH: {
            int index = static_cast<int>(wParam);
            if (index < 0 || index >= static_cast<int>(state->columns.size())) return 0;
            return state->columns[static_cast<std::size_t>(index)].width;
        }
        case LVM_SETCOLUMNWIDTH: {
            int index = static_cast<int>(wParam);
            if (index < 0 || index >= static_cast<int>(state->columns.size())) return FALSE;
            // The width is the signed low word of lParam, and a negative one becomes 0.
            state->columns[static_cast<std::size_t>(index)].width = std::max(
                0,
                static_cast<int>(static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam)))));
            InvalidateRect(hwnd, nullptr, FALSE);
            if (state->header) InvalidateRect(state->header, nullptr, FALSE);
            return TRUE;
        }
        case LVM_DELETECOLUMN: {
            int index = static_cast<int>(wParam);
            if (index < 0 || index >= static_cast<int>(state->columns.size())) return FALSE;
            state->columns.erase(state->columns.begin() + index);
            // The cells go with their column. Otherwise each text to the right of it would show
            // one column off.
            for (Row& row : state->rows) {
                if (row.texts.size() > static_cast<std::size_t>(index))
                    row.texts.erase(row.texts.begin() + index);
            }
            InvalidateRect(hwnd, nullptr, FALSE);
            if (state->header) InvalidateRect(state->header, nullptr, FALSE);
            return TRUE;
        }
        case LVM_GETITEMCOUNT:
            return Count(state);
        case LVM_INSERTITEM: {
            const auto* item = reinterpret_cast<const LVITEM*>(lParam);
            // Only whole rows can be inserted; the other cells are filled later by subitem.
            if (item == nullptr || item->iItem < 0 || item->iSubItem != 0) return -1;
            int index = std::min(item->iItem, Count(state));
            Row row;
            if (item->mask & LVIF_TEXT) SetCellText(row, 0, item->pszText);
            if (item->mask & LVIF_IMAGE) row.image = item->iImage;
            if (item->mask & LVIF_PARAM) row.param = item->lParam;
            state->rows.insert(state->rows.begin() + index, std::move(row));
            // Focus and anchor must follow their rows before SetState runs, because SetState uses
            // the focus index to clear the old focus row. With focus 3, an insert at 1 makes it 4.
            if (state->focus >= index) ++state->focus;
            if (state->anchor >= index) ++state->anchor;
            if (item->mask & LVIF_STATE) SetState(hwnd, state, index, item->state, item->stateMask);
            InvalidateRect(hwnd, nullptr, FALSE);
            return index;
        }
        case LVM_SETITEM:
        case LVM_GETITEM: {
            auto* item = reinterpret_cast<LVITEM*>(lParam);
            // The subitem must be an existing column, but subitem 0 is accepted even before any
            // column has been added.
            if (item == nullptr || !ValidRow(state, item->iItem) || item->iSubItem < 0 ||
                item->iSubItem >= std::max<int>(1, static_cast<int>(state->columns.size()))) {
                return FALSE;
            }
            Row& row = state->rows[static_cast<std::size_t>(item->iItem)];
            if (message == LVM_SETITEM) {
                if (item->mask & LVIF_TEXT) SetCellText(row, item->iSubItem, item->pszText);
                // Image, user value and state belong to the whole row, so they are taken only
                // through subitem 0.
                if (item->iSubItem == 0) {
                    if (item->mask & LVIF_IMAGE) row.image = item->iImage;
                    if (item->mask & LVIF_PARAM) row.param = item->lParam;
                    if (item->mask & LVIF_STATE)
                        SetState(hwnd, state, item->iItem, item->state, item->stateMask);
                }
                InvalidateRect(hwnd, nullptr, FALSE);
                return TRUE;
            }
            if (item->mask & LVIF_TEXT) {
                std::size_t cell = static_cast<std::size_t>(item->iSubItem);
                CopyOut(cell < row.texts.size() ? row.texts[cell] : std::string(), item->pszText,
                        item->cchTextMax);
            }
            if (item->mask & LVIF_IMAGE) item->iImage = row.image;
            if (item->mask & LVIF_PARAM) item->lParam = row.param;
            // Only the state bits that the caller named in stateMask are reported.
            if (item->mask & LVIF_STATE) item->state = row.state & item->stateMask;
            return TRUE;
        }
        case LVM_SETITEMTEXT:
        case LVM_GETITEMTEXT: {
            auto* item = reinterpret_cast<LVITEM*>(lParam);
            int index = static_cast<int>(wParam);
            if (item == nullptr || !ValidRow(state, index) || item->iSubItem < 0)
                return message == LVM_SETITEMTEXT ? FALSE : 0;
            Row& row = state->rows[static_cast<std::size_t>(index)];
            std::size_t cell = static_cast<std::size_t>(item->iSubItem);
            if (message == LVM_SETITEMTEXT) {
                SetCellText(row, item->iSubItem, item->pszText);
                InvalidateRect(hwnd, nullptr, FALSE);
                return TRUE;
            }
            std::string text = cell < row.texts.size() ? row.texts[cell] : std::string();
            CopyOut(text, item->pszText, item->cchTextMax);
            // The result is the length of what was copied, which is shorter than the cell text
            // when the buffer was too small.
            return item->pszText && item->cchTextMax > 0
                       ? static_cast<LRESULT>(std::strlen(item->pszText))
                       : 0;
        }
        case LVM_SETITEMSTATE: {
            const auto* item = reinterpret_cast<const LVITEM*>(lParam);
            // Narrowing to a signed 32-bit value turns both forms of -1, 0xFFFFFFFF and the
            // full-width one, into the index that stands for all rows.
            int index = static_cast<int>(static_cast<LONG>(wParam));
            if (item == nullptr) return FALSE;
            if (index == -1) {
                // Every row; a single-selection list selects none of them this way.
                UINT mask = item->stateMask & ~static_cast<UINT>(LVIS_FOCUSED);
                UINT bits = item->state;
                if (SingleSelection(hwnd)) bits &= ~static_cast<UINT>(LVIS_SELECTED);
                // The focus bit was taken out of the mask, since state->focus can name only one
                // row. That is why the rows can be written directly here without SetState.
                for (Row& row : state->rows) row.state = (row.state & ~mask) | (bits & mask);
                InvalidateRect(hwnd, nullptr, FALSE);
                return TRUE;
            }
            if (!ValidRow(state, index)) return FALSE;
            SetState(hwnd, state, index, item->state, item->stateMask);
            return TRUE;
        }
        case LVM_GETITEMSTATE: {
            int index = static_cast<int>(wParam);
            if (!ValidRow(state, index)) return 0;
            return state->rows[static_cast<std::size_t>(index)].state & static_cast<UINT>(lParam);
        }
        case LVM_DELETEITEM: {
            int index = static_cast<int>(wParam);
            if (!ValidRow(state, index)) return FALSE;
            state->rows.erase(state->rows.begin() + index);
            // The order is harmless: -1 is never greater than a valid index, so a cleared focus is
            // not decremented again.
            if (state->focus == index) state->focus = -1;
            if (state->focus > index) --state->focus;
            // An anchor on the deleted row moves to the row above, unlike the focus, which is
            // dropped. Deleting row 0 with the anchor on it leaves -1, meaning none.
            if (state->anchor >= index) --state->anchor;
            if (state->pressedRow == index) state->pressedRow = -1;
            // Fewer rows may lower MaximumTop. With 30 rows, 10 per page and top 20, one deletion
            // moves top to 19.
            SetTop(hwnd, state, state->top);
            InvalidateRect(hwnd, nullptr, FALSE);
            return TRUE;
        }
        case LVM_DELETEALLITEMS:
            state->rows.clear();
            state->focus = state->anchor = state->pressedRow = -1;
            state->top = 0;
            InvalidateRect(hwnd, nullptr, FALSE);
            return TRUE;
        case LVM_GETNEXTITEM: {
            int start = static_cast<int>(static_cast<LONG>(wParam));
            UINT flags = static_cast<UINT>(lParam);
            // The LVNI_ state flags have the same values as the LVIS_ bits, so they can be
            // compared with a row's state directly. With none of them given, each row matches.
            UINT wanted = flags & (LVNI_FOCUSED | LVNI_SELECTED | LVNI_CUT | LVNI_DROPHILITED);
            int step = (flags & LVNI_ABOVE) ? -1 : 1;
            // The search begins after the start row, so a caller can pass each result back in to
            // visit the matching rows in turn. A start of -1 searches down from row 0; with
            // LVNI_ABOVE it finds nothing.
            int row = start < 0 ? (step > 0 ? 0 : -1) : start + step;
            for (; row >= 0 && row < Count(state); row += step) {
                if ((state->rows[static_cast<std::size_t>(row)].state & wanted) == wanted)
                    return row;
            }
            return -1;
        }
        case LVM_GETSELECTEDCOUNT:
            return std::count_if(state->rows.begin(), state->rows.end(),
                                 [](const Row& row) { return (row.state & LVIS_SELECTED) != 0; });
        case LVM_HITTEST: {
            auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
            if (info == nullptr) return -1;
            info->iItem = RowAt(hwnd, state, info->pt, &info->flags);
            info->iSubItem = 0;
            return info->iItem;
        }
        case LVM_GETITEMRECT: {
            auto* rect = reinterpret_cast<RECT*>(lParam);
            int index = static_cast<int>(wParam);
            if (rect == nullptr || !ValidRow(state, index)) return FALSE;
            // Rows out of view get a rectangle too. With the area starting at 24, rows of 20 and
            // top 10, row 8 begins at -16.
            int y = static_cast<int>(RowsArea(hwnd, state).top) +
                    (index - state->top) * RowHeight(state);
            *rect = RECT{0, y, RowsWidth(state), y + RowHeight(state)};
            return TRUE;
        }
        case LVM_ENSUREVISIBLE:
            EnsureVisible(hwnd, state, static_cast<int>(wParam));
            return ValidRow(state, static_cast<int>(wParam)) ? TRUE : FALSE;
        case LVM_GETTOPINDEX:
            return state->top;
        case LVM_GETCOUNTPERPAGE:
            return RowsPerPage(hwnd, state);
        case WM_VSCROLL:
            ScrollBy(hwnd, state, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)));
            return 0;
        case WM_MOUSEWHEEL:
            // One wheel notch away from the user is +120 and lowers top by 3 rows.
            SetTop(hwnd, state,
                   state->top - GET_WHEEL_DELTA_WPARAM(wParam) * kWheelLines / WHEEL_DELTA);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            Press(hwnd, state, wParam, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)},
                  message == WM_LBUTTONDBLCLK);
            return 0;
        case WM_MOUSEMOVE: {
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (state->thumbDragging) {
                // The grab offset turns the pointer position back into the top of the thumb, which
                // is what TopForThumb expects.
                SetTop(hwnd, state, TopForThumb(hwnd, state, point.y - state->thumbOffset));
                return 0;
            }
            if (state->pressedRow >= 0 && (wParam & MK_LBUTTON) &&
                (std::abs(point.x - state->pressedAt.x) >= kDragDistance ||
                 std::abs(point.y - state->pressedAt.y) >= kDragDistance)) {
                // The press becomes a drag: the parent takes it from here.
                NMLISTVIEW drag{};
                drag.iItem = state->pressedRow;
                drag.ptAction = state->pressedAt;
                drag.lParam = state->rows[static_cast<std::size_t>(state->pressedRow)].param;
                // The press is forgotten before capture is released, as ReleaseCapture sends
                // WM_CAPTURECHANGED back into this procedure. Clearing selectOnRelease keeps the
                // whole selection for the drag.
                state->pressedRow = -1;
                state->selectOnRelease = false;
                ReleaseCapture();
                NotifyParent(hwnd, &drag.hdr, LVN_BEGINDRAG);
            }
            return 0;
        }
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED: {
            // Read before the fields are cleared, since it decides below whether this list has a
            // capture to give back.
            bool wasPressed = state->pressedRow >= 0 || state->thumbDragging;
            if (state->thumbDragging) InvalidateRect(hwnd, nullptr, FALSE);
            state->thumbDragging = false;
            int row = state->pressedRow;
            state->pressedRow = -1;
            // Only a real release completes the click. When capture is lost to another window the
            // multiple selection stays as it was.
            if (message == WM_LBUTTONUP && state->selectOnRelease && ValidRow(state, row)) {
                SelectOnly(hwnd, state, row, row);
            }
            state->selectOnRelease = false;
            // The press fields are already cleared, so the WM_CAPTURECHANGED that this causes
            // finds nothing left to do.
            if (message == WM_LBUTTONUP && wasPressed && GetCapture() == hwnd) ReleaseCapture();
            return 0;
        }
        case WM_KEYDOWN:
            KeyDown(hwnd, state, wParam);
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

// Must run before the first list is created, because the list makes a WC_HEADER child in its
// WM_CREATE.
void RegisterListViewClass() {
    RegisterControlClass(WC_HEADER, &HeaderProcedure, 0);
    // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK, and the parent no NM_DBLCLK.
    RegisterControlClass(WC_LISTVIEW, &ListViewProcedure, CS_DBLCLKS);
}

}  // namespace platform::controls_detail
