/*
 * Wraps a native report-mode list view: rows, cells, user values and selection live in the
 * control, and the methods reach them by list-view messages. A drag starts in HandleMessage on
 * LVN_BEGINDRAG: BeginDrag records the selection and captures the mouse, mouse moves go through
 * PointerStep to DragTo, which shifts the dragged rows with SwapRows one row at a time, and
 * EndDrag keeps or undoes the swaps. While dragging is set, origin and swaps record the exchanges,
 * from which the undo and the moved flags are worked out. The parent is told once the flags are
 * ready.
 */
#include "toolkit/ScrolledList.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/kernel/Kernel.h"
#include "platform/modules/CommonControls.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
#include "shell/globals.h"
#include "toolkit/Fenetre.h"

using namespace platform;

static constexpr const char* kModule = "ScrolledList";
static constexpr const char* kListClass = "betterlistview";
static constexpr UINT_PTR kAutoScrollTimer = 1;
static constexpr UINT kAutoScrollPeriod = 100;  // ms between lines while held at an edge

static constexpr ResourceDescriptor<ScrolledList> kScrolledListResources[] = {
    {"CAPTION", nullptr, &ScrolledList::caption},
};

// The common-controls library's version; E_FAIL when it cannot be read.
static HRESULT GetCommonControlsVersion(DWORD* major, DWORD* minor) {
    constexpr HRESULT kFailed = static_cast<HRESULT>(0x80004005u);
    if (major == nullptr || minor == nullptr) {
        return E_INVALIDARG;
    }
    HMODULE library = LoadLibrary("comctl32.dll");
    if (library == nullptr) {
        return kFailed;
    }
    HRESULT result = S_OK;
    // A library without DllGetVersion counts as version 4.0, which is below the 4.70 that Create
    // wants for full-row selection.
    auto getVersion = reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(library, "DllGetVersion"));
    if (getVersion != nullptr) {
        DLLVERSIONINFO version{};
        version.cbSize = sizeof version;
        if (getVersion(&version) < 0) {
            result = kFailed;
        } else {
            *major = version.dwMajorVersion;
            *minor = version.dwMinorVersion;
        }
    } else {
        *major = 4;
        *minor = 0;
    }
    FreeLibrary(library);
    return result;
}

ScrolledList::ScrolledList(Fenetre* parent, int x, int y, int width, int height, const char* text,
                           std::int32_t kind, ResourceList resources)
    : Widget(parent, x, y, width, height, text) {
    Create(kind, resources);
}

ScrolledList::~ScrolledList() {
    StopAutoScroll();
}

bool ScrolledList::SetResource(const char* name, const ResourceValue& value) {
    return ApplyResourceTable<ScrolledList>(*this, kScrolledListResources, name, value, kModule) ||
           Widget::SetResource(name, value);
}

// Called from the constructor, where virtual dispatch stops at this class: a derived class's
// override does not run then.
void ScrolledList::Create(std::int32_t listKind, ResourceList resources) {
    lastHitRow = -1;
    anchorRow = -1;
    kind = listKind;
    CopyControlClass(WC_LISTVIEW, kListClass, kModule);
    style |= WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LVS_NOSORTHEADER |
             LVS_SHOWSELALWAYS | LVS_REPORT;
    if (kind == 0) {
        style |= LVS_SINGLESEL;
    }
    exStyle = 0;
    DWORD major = 0, minor = 0;
    // An unreadable version becomes 0.0 and fails the 4.70 test below; the list is still created,
    // without full-row selection.
    if (GetCommonControlsVersion(&major, &minor) != S_OK) {
        major = minor = 0;
    }
    ApplyResources(resources, kModule, __LINE__);
    CreateControl(kListClass, kModule, __LINE__, false);
    RouteOwnMessages(true);
    if (major > 4 || (major == 4 && minor >= 70)) {
        SendMessage(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    }
    ApplyDefaultFont();
}

void ScrolledList::AddColumn(int justification, int width, const char* title) {
    // pszText is not const, so a local copy is passed. Inserting at columnCount puts the column
    // after those already added.
    std::string text = title != nullptr ? title : "";
    LVCOLUMN column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = justification == 1   ? LVCFMT_CENTER
                 : justification == 2 ? LVCFMT_RIGHT
                                      : LVCFMT_LEFT;
    column.cx = width;
    column.pszText = text.data();
    if (SendMessage(hwnd, LVM_INSERTCOLUMN, static_cast<WPARAM>(columnCount),
                    reinterpret_cast<LPARAM>(&column)) < 0) {
        FATAL("LVM_SETCOLUMN", GetLastError());
    }
    ++columnCount;
}

void ScrolledList::SetColumnWidth(int column, int width) {
    LVCOLUMN record{};
    record.mask = LVCF_WIDTH;
    record.cx = width;
    if (SendMessage(hwnd, LVM_SETCOLUMN, static_cast<WPARAM>(column),
                    reinterpret_cast<LPARAM>(&record)) < 0) {
        FATAL("LVM_SETCOLUMN", GetLastError());
    }
}

int ScrolledList::AddElement(const char* text) {
    std::string cell = text != nullptr ? text : "";
    LVITEM item{};
    item.mask = LVIF_TEXT;
    item.iItem = GetElementCount();
    item.pszText = cell.data();
    auto row =
        static_cast<int>(SendMessage(hwnd, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
    if (row < 0) {
        // No row exists yet to name: the report carries the row asked for.
        FATAL("ScrolledList::AddElement", item.iItem);
    }
    return row;
}

void ScrolledList::SetElementAt(int row, const char* text, int column) {
    std::string cell = text != nullptr ? text : "";
    LVITEM item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = cell.data();
    if (!SendMessage(hwnd, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item))) {
        FATAL("ScrolledList::SetElementAt failed", row);
    }
}

std::string ScrolledList::GetElementAt(int row, int column) {
    char buffer[2048] = {};
    LVITEM item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    if (!SendMessage(hwnd, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item))) {
        FATAL("ScrolledList::GetElementAt failed", row);
    }
    // The list view may point pszText at its own text instead of filling the buffer, so the result
    // is read through the item.
    return std::string(item.pszText != nullptr ? item.pszText : "");
}

void ScrolledList::RemoveElementAt(int row) {
    if (!SendMessage(hwnd, LVM_DELETEITEM, static_cast<WPARAM>(row), 0)) {
        FATAL("ScrolledList::RemoveElementAt failed", row);
    }
}

void ScrolledList::SetUserDataAt(int row, LPARAM value) {
    LVITEM item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    item.lParam = value;
    if (!SendMessage(hwnd, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item))) {
        FATAL("ScrolledList::SetUserDataAt failed", row);
    }
}

LPARAM ScrolledList::GetUserDataAt(int row) {
    LVITEM item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessage(hwnd, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item))) {
        FATAL("ScrolledList::GetUserDataAt failed", row);
    }
    return item.lParam;
}

void ScrolledList::GetItem(LVITEM& item) {
    if (!SendMessage(hwnd, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item))) {
        FATAL("ScrolledList::GetItem failed", 0);
    }
}

void ScrolledList::SetItem(const LVITEM& item) {
    if (!SendMessage(hwnd, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item))) {
        FATAL("ScrolledList::SetItem failed", 0);
    }
}

int ScrolledList::GetElementCount() {
    auto count = static_cast<int>(SendMessage(hwnd, LVM_GETITEMCOUNT, 0, 0));
    // Callers use the count as a loop bound and, cast to size_t, as a vector size, so it must not
    // be negative.
    return std::max(count, 0);
}

void ScrolledList::CheckMultiple() {
    if (kind == 0) {
        FATAL("ScrolledList::GetMultipleSelectedPos, bad usage for SINGLE list", 0);
    }
}

int ScrolledList::GetSelectedPos() {
    for (int row = 0, count = GetElementCount(); row < count; ++row) {
        if (SendMessage(hwnd, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) &
            LVIS_SELECTED) {
            return row;
        }
    }
    return -1;
}

void ScrolledList::SetSelectedPos(int row) {
    SetMultipleSelectedPos({row});
}

std::string ScrolledList::GetSelectedElement() {
    return GetElementAt(GetSelectedPos(), 0);
}

std::vector<int> ScrolledList::GetMultipleSelectedPos() {
    CheckMultiple();
    std::vector<int> rows;
    for (int row = 0, count = GetElementCount(); row < count; ++row) {
        if (SendMessage(hwnd, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) &
            LVIS_SELECTED) {
            rows.push_back(row);
        }
    }
    return rows;
}

static void SetSelected(HWND hwnd, int row, bool selected) {
    LVITEM item{};
    item.stateMask = LVIS_SELECTED;
    item.state = selected ? LVIS_SELECTED : 0;
    SendMessage(hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void ScrolledList::SetMultipleSelectedPos(const std::vector<int>& rows) {
    std::vector<int> current = GetMultipleSelectedPos();
    auto holds = [](const std::vector<int>& list, int row) {
        return std::find(list.begin(), list.end(), row) != list.end();
    };
    // Only differences are sent: with rows 1 and 2 selected and {2, 5} asked for, 5 is selected, 1
    // is cleared and 2 is left alone. Selecting first keeps the list from passing through an empty
    // selection on the way.
    for (int row : rows) {
        if (!holds(current, row)) {
            SetSelected(hwnd, row, true);
        }
    }
    for (int row : current) {
        if (!holds(rows, row)) {
            SetSelected(hwnd, row, false);
        }
    }
}

void ScrolledList::SwapRows(int a, int b) {
    constexpr UINT kStates = LVIS_FOCUSED | LVIS_SELECTED | LVIS_DROPHILITED | LVIS_STATEIMAGEMASK;
    auto read = [this](int row, int column, char* buffer, LVITEM& item) {
        item = LVITEM{};
        // Image, user value and state belong to the row and travel with column 0; the other
        // columns carry text alone. The selected bit is among the states, so the selection moves
        // with the content.
        item.mask = column == 0 ? LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE : LVIF_TEXT;
        item.iItem = row;
        item.iSubItem = column;
        item.stateMask = kStates;
        item.pszText = buffer;
        item.cchTextMax = 256;
        GetItem(item);
        // The list may answer with its own text; the copy is what travels.
        if (item.pszText != buffer) {
            std::strncpy(buffer, item.pszText != nullptr ? item.pszText : "", 255);
            buffer[255] = '\0';
            item.pszText = buffer;
        }
    };
    // At least one pass is made, so with columnCount 0 the text, user value and state are still
    // exchanged.
    for (int column = 0; column < std::max(columnCount, 1); ++column) {
        char textA[256] = {}, textB[256] = {};
        LVITEM itemA, itemB;
        read(a, column, textA, itemA);
        read(b, column, textB, itemB);
        // Exchanging the row numbers sends each record to the other's row. Both were read before
        // either is written, as the first write destroys what the second read would need.
        std::swap(itemA.iItem, itemB.iItem);
        SetItem(itemA);
        SetItem(itemB);
    }
    // Rows beyond movedRows are skipped: after TakeMovedRows it is empty, and nothing is marked
    // until ResetMovedRows or BeginDrag sizes it again.
    for (int row : {a, b}) {
        if (row >= 0 && row < static_cast<int>(movedRows.size())) {
            movedRows[static_cast<std::size_t>(row)] = 1;
        }
    }
    // From origin {0, 1, 2}, swapping rows 0 and 1 gives {1, 0, 2}: row 0 now shows what began as
    // row 1.
    if (dragging) {
        std::swap(origin[static_cast<std::size_t>(a)], origin[static_cast<std::size_t>(b)]);
        swaps.emplace_back(a, b);
    }
}

std::vector<std::int32_t> ScrolledList::TakeMovedRows() {
    return std::exchange(movedRows, {});
}

void ScrolledList::ResetMovedRows() {
    movedRows.assign(static_cast<std::size_t>(GetElementCount()), 0);
}

int ScrolledList::HandleMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    // A list view sends its notifications to its parent, so they come with another handle than
    // hwnd; the mouse, key and timer messages below come with the list's own.
    if (message == WM_NOTIFY && handle != hwnd) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code == LVN_BEGINDRAG) {
            BeginDrag(reinterpret_cast<const NMLISTVIEW*>(lParam)->iItem);
        }
        return 1;
    }
    if (handle != hwnd) {
        return 1;
    }
    switch (message) {
        case WM_TIMER:
            return TimerStep(wParam);
        case WM_MOUSEMOVE:
            // Signed, because a captured mouse reports points outside the window: y = -5 arrives
            // as 65531, which unsigned would look like a point below the list and scroll the wrong
            // way.
            PointerStep(static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam))),
                        static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lParam))));
            return dragging ? 0 : 1;
        case WM_LBUTTONUP:
            if (dragging) {
                EndDrag(true);
                return 0;
            }
            return 1;
        case WM_KEYDOWN:
            if (dragging && wParam == VK_ESCAPE) {
                EndDrag(false);
                return 0;
            }
            return 1;
        case WM_CAPTURECHANGED:
            // The capture taken from a drag (another window, a box) ends it as
            // a release would.
            if (dragging) {
                EndDrag(true);
            }
            return 1;
        default:
            return 1;
    }
}

void ScrolledList::BeginDrag(int row) {
    lastHitRow = row;
    anchorRow = row;
    const int count = GetElementCount();
    movedRows.assign(static_cast<std::size_t>(count), 0);
    dragSelection = GetMultipleSelectedPos();
    origin.resize(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        origin[static_cast<std::size_t>(index)] = index;
    }
    swaps.clear();
    if (!dragSelection.empty()) {
        dragging = true;
        // Capture keeps the moves and the release coming when the pointer leaves the window;
        // auto-scrolling below the list depends on it.
        SetCapture(hwnd);
    }
}

void ScrolledList::PointerStep(int x, int y) {
    if (!dragging) {
        StopAutoScroll();
        return;
    }
    LVHITTESTINFO hit{};
    hit.pt = POINT{x, y};
    // A point on no row gives -1, which DragTo ignores.
    auto row = static_cast<int>(SendMessage(hwnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    DragTo(row);
    RECT rows;
    GetClientRect(hwnd, &rows);
    auto header = reinterpret_cast<HWND>(SendMessage(hwnd, LVM_GETHEADER, 0, 0));
    if (header != nullptr) {
        RECT headerRect;
        GetClientRect(header, &headerRect);
        // The header covers the top of the client area, so the rows start below it. With a header
        // 20 high and a client height of 200, y = 12 scrolls up, y = 205 scrolls down and y = 100
        // stops the timer.
        rows.top += headerRect.bottom - headerRect.top;
    }
    if (y < rows.top) {
        StartAutoScroll(1);
    } else if (y > rows.bottom) {
        StartAutoScroll(2);
    } else {
        StopAutoScroll();
    }
}

// Shifts the whole selection by the distance from anchorRow to target, as far as the list allows.
// With five rows, rows 1 and 2 selected and anchorRow 1, a target of 4 gives {2, 3}, then {3, 4},
// then stops at the end with anchorRow 3.
void ScrolledList::DragTo(int target) {
    const int count = GetElementCount();
    if (target < 0 || target >= count || target == lastHitRow || target == anchorRow) {
        return;
    }
    // One row at a time: a pointer that skipped rows would otherwise exchange the
    // dragged rows with rows further away, and the rows between would change order.
    const int step = target > anchorRow ? 1 : -1;
    while (anchorRow != target) {
        // dragSelection is ascending, so its two ends tell whether the whole group can move
        // another row without leaving the list.
        const bool allowed =
            step > 0 ? dragSelection.back() + 1 < count : dragSelection.front() - 1 >= 0;
        if (!allowed) break;
        if (step > 0) {
            // Downward the last row goes first. For {1, 2}, swapping 2 with 3 brings the row from
            // below to 2, and swapping 1 with 2 passes it on to 1. Front first, the two dragged
            // rows would trade places with each other. Upward the order is reversed for the same
            // reason.
            for (auto entry = dragSelection.rbegin(); entry != dragSelection.rend(); ++entry) {
                SwapRows(*entry, *entry + 1);
                *entry += 1;
            }
        } else {
            for (int& entry : dragSelection) {
                SwapRows(entry, entry - 1);
                entry -= 1;
            }
        }
        // Counts only the steps made, so after a stop at an end the pointer must come back past
        // anchorRow before the group turns round.
        anchorRow += step;
    }
    lastHitRow = target;
    UpdateWindow(hwnd);
}

void ScrolledList::StartAutoScroll(int direction) {
    // A running timer is kept and just its direction changes; setting it again at each mouse move
    // would restart the wait and hold the scrolling back.
    if (autoScrollTimer == 0) {
        autoScrollTimer = SetTimer(hwnd, kAutoScrollTimer, kAutoScrollPeriod, nullptr);
    }
    autoScrollDirection = direction;
}

void ScrolledList::StopAutoScroll() {
    if (autoScrollTimer != 0) {
        if (hwnd != nullptr) {
            KillTimer(hwnd, kAutoScrollTimer);
        }
        autoScrollTimer = 0;
        autoScrollDirection = 0;
    }
}

int ScrolledList::TimerStep(WPARAM timer) {
    if (timer != kAutoScrollTimer || !dragging) {
        return 1;
    }
    // A tick scrolls the view and swaps nothing; the rows follow at the next mouse move that hits
    // one.
    SendMessage(hwnd, WM_VSCROLL, autoScrollDirection == 2 ? SB_LINEDOWN : SB_LINEUP, 0);
    return 0;
}

void ScrolledList::EndDrag(bool keep) {
    if (!keep) {
        // The swaps undone in reverse put every row back.
        const std::vector<std::pair<int, int>> made = std::move(swaps);
        // SwapRows appends to swaps while dragging is set, so the list walked here was moved out
        // first. dragging stays set during the undo so that origin is restored as well.
        for (auto swap = made.rbegin(); swap != made.rend(); ++swap) {
            SwapRows(swap->first, swap->second);
        }
    }
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once: with dragging still
    // set, that message would run EndDrag a second time.
    dragging = false;
    StopAutoScroll();
    // A row counts as moved when another row's content now stands there; one
    // moved away and back again has not.
    for (std::size_t row = 0; row < movedRows.size() && row < origin.size(); ++row) {
        // A row dragged from 2 to 3 and back leaves origin[2] == 2 and gets flag 0, although
        // SwapRows had marked it.
        movedRows[row] = keep && origin[row] != static_cast<int>(row) ? 1 : 0;
    }
    swaps.clear();
    if (GetCapture() == hwnd) {
        ReleaseCapture();
    }
    if (parent != nullptr) {
        // The handler runs inside this call and may take the flags at once, so they are final by
        // now and the drag state is already cleared.
        SendMessage(parent->hwnd, WM_ROWS_MOVED, 0, 0);
    }
    UpdateWindow(hwnd);
}
