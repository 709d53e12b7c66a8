/*
 * Exercises a report-style list view through messages and simulated mouse and keys: cells,
 * columns, header, selection, focus, scrolling, dragging and fonts. The fixture's helpers wrap the
 * list messages and check many of the replies themselves, so a failure may be reported from inside
 * a helper. Row positions are asked of the list before each click instead of being computed, which
 * keeps the tests independent of the font's height. One test copies the list's class and puts
 * WatchingList in front of its procedure; the globals listProcedure and passedOn connect that
 * function with the test.
 */
#include <string>

#include "ControlsTestSupport.h"
#include "platform/controls/Theme.h"
#include "platform/graphics/Graphics.h"

using namespace controls_test;
using testing_support::kControl;
using testing_support::kShift;

namespace {

class ControlsListViewTest : public ControlsTest {
  protected:
    // The contents follow from the row number, so tests can predict them: row 12 reads Song 12
    // with 122 in the second column and carries 1012 as its parameter. The third column is left
    // unset on purpose of the empty-cell check. The columns take 280 of the 300 pixels.
    HWND CreateList(DWORD style = 0, int rows = 0, int height = 200) {
        HWND list = Create(WC_LISTVIEW, "", WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | style, 10,
                           10, 300, height);
        SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        AddColumn(list, LVCFMT_LEFT, 160, "Title");
        AddColumn(list, LVCFMT_RIGHT, 60, "BPM");
        AddColumn(list, LVCFMT_CENTER, 60, "Mix");
        for (int row = 0; row < rows; ++row) {
            std::string title = "Song " + std::to_string(row);
            EXPECT_EQ(AddRow(list, title.c_str(), 1000 + row), row);
            SetCell(list, row, 1, std::to_string(120 + row % 10).c_str());
        }
        return list;
    }
    void AddColumn(HWND list, int format, int width, const char* title) {
        LVCOLUMN column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.fmt = format;
        column.cx = width;
        column.pszText = const_cast<char*>(title);
        // Columns are counted by asking for widths until one is not positive, so each column added
        // through here needs a width above 0. The count is then the index at which the new column
        // is appended.
        int columns = 0;
        while (SendMessage(list, LVM_GETCOLUMNWIDTH, columns, 0) > 0) ++columns;
        EXPECT_EQ(SendMessage(list, LVM_INSERTCOLUMN, columns, reinterpret_cast<LPARAM>(&column)),
                  columns);
    }
    int AddRow(HWND list, const char* text, LPARAM param) {
        LVITEM item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        // The row count is the index just past the end, so the row is appended and the reply
        // should equal that count.
        item.iItem = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = const_cast<char*>(text);
        item.lParam = param;
        return static_cast<int>(
            SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
    }
    void SetCell(HWND list, int row, int column, const char* text) {
        LVITEM item{};
        item.iSubItem = column;
        item.pszText = const_cast<char*>(text);
        EXPECT_TRUE(SendMessage(list, LVM_SETITEMTEXT, row, reinterpret_cast<LPARAM>(&item)));
    }
    // The text is written into the local buffer and copied into the returned string. The buffer
    // starts zeroed, so a cell without text reads as empty.
    std::string Cell(HWND list, int row, int column) {
        char buffer[256] = {};
        LVITEM item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = sizeof buffer;
        EXPECT_TRUE(SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
        return buffer;
    }
    std::vector<int> Selected(HWND list) {
        std::vector<int> rows;
        // The search begins after the row passed in, so -1 starts at row 0 and each hit continues
        // from itself until -1 comes back. Rows are therefore collected in ascending order, and
        // their number is checked against the list's own count.
        for (int row = -1; (row = static_cast<int>(
                                SendMessage(list, LVM_GETNEXTITEM, row, LVNI_SELECTED))) >= 0;) {
            rows.push_back(row);
        }
        EXPECT_EQ(SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0), static_cast<LRESULT>(rows.size()));
        return rows;
    }
    int Focused(HWND list) {
        return static_cast<int>(SendMessage(list, LVM_GETNEXTITEM, -1, LVNI_FOCUSED));
    }
    // The middle of a row in view, in the list's client coordinates.
    POINT RowPoint(HWND list, int row, int x = 40) {
        // On entry the left field tells LVM_GETITEMRECT which part of the row to measure; zero
        // asks for its full bounds.
        RECT rect{};
        EXPECT_TRUE(SendMessage(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect)));
        return POINT{x, (rect.top + rect.bottom) / 2};
    }
    // The row has to be in view, since the click goes to its present position. Running until idle
    // means the selection can be read as soon as this returns.
    void ClickRow(HWND list, int row, unsigned modifiers = 0) {
        POINT point = RowPoint(list, row);
        driver.Click(list, point.x, point.y, platform::display::MouseButton::Left, modifiers);
        driver.RunUntilIdle();
    }
};

TEST_F(ControlsListViewTest, RowsCellsParamsAndDeletion) {
    HWND list = CreateList(0, 4);
    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 4);
    EXPECT_EQ(Cell(list, 2, 0), "Song 2");
    EXPECT_EQ(Cell(list, 2, 1), "122");
    EXPECT_EQ(Cell(list, 2, 2), "") << "a cell never set is empty";
    LVITEM item{};
    item.mask = LVIF_PARAM | LVIF_IMAGE | LVIF_STATE;
    item.iItem = 3;
    // When reading, stateMask picks the state bits to be returned; left at zero, the check for a
    // state of 0 would prove nothing.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED | LVIS_DROPHILITED;
    ASSERT_TRUE(SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(item.lParam, 1003);
    EXPECT_EQ(item.state, 0u);

    LVITEM update{};
    // Without LVIF_TEXT in the mask the null text pointer is ignored and the row keeps its title.
    update.mask = LVIF_PARAM | LVIF_IMAGE | LVIF_STATE;
    update.iItem = 3;
    update.lParam = 77;
    update.iImage = 2;
    update.state = LVIS_SELECTED | LVIS_DROPHILITED;
    update.stateMask = LVIS_SELECTED | LVIS_DROPHILITED;
    ASSERT_TRUE(SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&update)));
    ASSERT_TRUE(SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(item.lParam, 77);
    EXPECT_EQ(item.iImage, 2);
    EXPECT_EQ(item.state, static_cast<UINT>(LVIS_SELECTED | LVIS_DROPHILITED));
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, -1, LVNI_DROPHILITED), 3);
    // Row 3 is both selected and a drop target at this point, and the drop colour has to win.
    EXPECT_EQ(Shown(list, 100, RowPoint(list, 3).y), theme::kDropHighlight);
    Screenshot("listview_states");

    ASSERT_TRUE(SendMessage(list, LVM_DELETEITEM, 1, 0));
    EXPECT_EQ(Cell(list, 1, 0), "Song 2") << "later rows move up";
    // Three rows remain after the deletion, numbered 0 to 2, so index 3 is now out of range.
    EXPECT_FALSE(SendMessage(list, LVM_DELETEITEM, 3, 0));
    item.iItem = 5;
    EXPECT_FALSE(SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
    SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED), -1);
}

TEST_F(ControlsListViewTest, ColumnsWidthOnlyAndHeader) {
    HWND list = CreateList();
    LVCOLUMN width{};
    // Format and title in this structure are zero, so a list that ignored the mask would wipe
    // them; the title read back below shows that it does not.
    width.mask = LVCF_WIDTH;
    width.cx = 200;
    EXPECT_TRUE(SendMessage(list, LVM_SETCOLUMN, 0, reinterpret_cast<LPARAM>(&width)));
    char title[32] = {};
    LVCOLUMN column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.pszText = title;
    column.cchTextMax = sizeof title;
    ASSERT_TRUE(SendMessage(list, LVM_GETCOLUMN, 0, reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(column.cx, 200);
    EXPECT_STREQ(title, "Title") << "only the width changed";
    ASSERT_TRUE(SendMessage(list, LVM_GETCOLUMN, 1, reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(column.fmt, LVCFMT_RIGHT);
    EXPECT_FALSE(SendMessage(list, LVM_SETCOLUMN, 9, reinterpret_cast<LPARAM>(&width)));

    HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(GetParent(header), list);
    RECT headerRect = testing_support::HeadlessDriver::ClientRect(header);
    EXPECT_GT(headerRect.bottom, 10);
    // Widening the first column has brought the columns to 320 pixels in all, yet the header stays
    // as wide as its 300-pixel list.
    EXPECT_EQ(headerRect.right, 300);
    AddRow(list, "first", 0);
    EXPECT_GE(RowPoint(list, 0).y, headerRect.bottom) << "rows start below the header";
    EXPECT_EQ(Shown(header, 250, 2), theme::kHeader);
}

TEST_F(ControlsListViewTest, MouseSelectionWithControlAndShift) {
    HWND list = CreateList(0, 8);
    ClickRow(list, 2);
    EXPECT_EQ(Selected(list), std::vector<int>{2});
    EXPECT_EQ(Focused(list), 2);
    // The plain click on 2 set the anchor, so Shift extends from there to 5. The Ctrl clicks that
    // follow toggle single rows: 3 goes out and 7 comes in.
    ClickRow(list, 5, kShift);
    EXPECT_EQ(Selected(list), (std::vector<int>{2, 3, 4, 5}));
    ClickRow(list, 3, kControl);
    EXPECT_EQ(Selected(list), (std::vector<int>{2, 4, 5}));
    ClickRow(list, 7, kControl);
    EXPECT_EQ(Selected(list), (std::vector<int>{2, 4, 5, 7}));
    EXPECT_EQ(Focused(list), 7);
    ClickRow(list, 4);
    EXPECT_EQ(Selected(list), std::vector<int>{4}) << "a click on a selected row keeps only it";
    // The point at y 190 must lie below the header and all eight rows; a taller font or more rows
    // would turn this into a click on a row.
    driver.Click(list, 40, 190);
    driver.RunUntilIdle();
    EXPECT_TRUE(Selected(list).empty()) << "a click below the rows clears the selection";

    // Without full-row selection only the first column hits.
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, 0);
    LVHITTESTINFO hit{};
    // x 200 falls in the second column, which runs from 160 to 220, while x 100 below is still in
    // the first.
    hit.pt = RowPoint(list, 1, 200);
    EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
    EXPECT_EQ(hit.flags, LVHT_NOWHERE);
    hit.pt = RowPoint(list, 1, 100);
    EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
    EXPECT_TRUE(hit.flags & LVHT_ONITEM);
    hit.pt = POINT{40, 2};
    EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
    EXPECT_EQ(hit.flags, LVHT_ABOVE) << "over the header";
}

TEST_F(ControlsListViewTest, SingleSelectionKeepsOneRow) {
    HWND list = CreateList(LVS_SINGLESEL, 5);
    ClickRow(list, 1);
    // Ctrl and Shift would add rows in a multiple-selection list; here either one moves the single
    // selection to the clicked row.
    ClickRow(list, 3, kControl);
    EXPECT_EQ(Selected(list), std::vector<int>{3});
    ClickRow(list, 0, kShift);
    EXPECT_EQ(Selected(list), std::vector<int>{0});
    LVITEM select{};
    select.state = LVIS_SELECTED;
    select.stateMask = LVIS_SELECTED;
    // Selecting by message must also drop the row selected before, not only selecting by mouse.
    SendMessage(list, LVM_SETITEMSTATE, 4, reinterpret_cast<LPARAM>(&select));
    EXPECT_EQ(Selected(list), std::vector<int>{4});
}

TEST_F(ControlsListViewTest, KeysMoveFocusAndSelection) {
    HWND list = CreateList(0, 50);
    ClickRow(list, 0);
    // Down without Shift moves selection and anchor to row 1, so the two shifted steps give 1 to 3
    // and leave row 0 out.
    driver.PressKey(VK_DOWN);
    driver.PressKey(VK_DOWN, kShift);
    driver.PressKey(VK_DOWN, kShift);
    driver.RunUntilIdle();
    EXPECT_EQ(Selected(list), (std::vector<int>{1, 2, 3}));
    // Ctrl+Down takes the focus to row 4 and leaves the selection alone; Ctrl+Space then adds the
    // focused row.
    driver.PressKey(VK_DOWN, kControl);
    driver.PressKey(VK_SPACE, kControl);
    driver.RunUntilIdle();
    EXPECT_EQ(Selected(list), (std::vector<int>{1, 2, 3, 4})) << "Ctrl moves the focus alone";
    driver.PressKey(VK_END);
    driver.RunUntilIdle();
    EXPECT_EQ(Selected(list), std::vector<int>{49});
    // The expectations are built on the page size because it depends on the font. If 10 rows
    // fitted, End would leave row 40 at the top, Page Up would take the focus from 49 to 40, and
    // Shift+Home would select 0 to 40, which is 41 rows.
    int perPage = static_cast<int>(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0));
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 50 - perPage) << "scrolled to the focus";
    driver.PressKey(VK_PRIOR);
    driver.RunUntilIdle();
    EXPECT_EQ(Focused(list), 49 - (perPage - 1));
    driver.PressKey(VK_HOME, kShift);
    driver.RunUntilIdle();
    EXPECT_EQ(Selected(list).size(), static_cast<std::size_t>(50 - perPage + 1))
        << "from the anchor up";
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 0);
}

TEST_F(ControlsListViewTest, DraggingSelectedRowsBeginsDragAndKeepsThem) {
    HWND list = CreateList(0, 6);
    ClickRow(list, 3);
    ClickRow(list, 4, kShift);
    notifications.clear();
    POINT from = RowPoint(list, 3);
    // Pressing on a row that is already selected must not reduce the selection at once, or row 4
    // would be lost before the drag begins.
    driver.MouseDown(list, from.x, from.y);
    driver.MouseMove(list, from.x, from.y + 2);
    driver.RunUntilIdle();
    EXPECT_TRUE(notifications.empty()) << "two pixels are not a drag yet";
    driver.MouseMove(list, from.x, from.y + 12);
    driver.RunUntilIdle();
    ASSERT_EQ(Notifications(list), std::vector<UINT>{LVN_BEGINDRAG});
    EXPECT_EQ(notifications[0].item.iItem, 3);
    // Notification codes are unsigned, so the cast is needed to compare with the negative number.
    EXPECT_EQ(static_cast<int>(LVN_BEGINDRAG), -109);
    driver.MouseUp(list, from.x, from.y + 12);
    driver.RunUntilIdle();
    EXPECT_EQ(Selected(list), (std::vector<int>{3, 4})) << "the dragged rows stay selected";
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ControlsListViewTest, DoubleClickNotifiesTheRow) {
    HWND list = CreateList(0, 6);
    notifications.clear();
    POINT point = RowPoint(list, 2);
    driver.DoubleClick(list, point.x, point.y);
    driver.RunUntilIdle();
    auto codes = Notifications(list);
    // Stopping here on a mismatch protects the access to the first notification below.
    ASSERT_EQ(codes, std::vector<UINT>{NM_DBLCLK});
    EXPECT_EQ(notifications[0].item.iItem, 2);
    EXPECT_EQ(Selected(list), std::vector<int>{2});
}

TEST_F(ControlsListViewTest, TenThousandRowsScrollAndSelect) {
    HWND list = CreateList(0, 10000);
    int perPage = static_cast<int>(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0));
    ASSERT_GT(perPage, 3);
    SendMessage(list, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), perPage);
    SendMessage(list, WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), perPage - 1);
    // The position travels in the upper 16 bits of wParam, which has room for 5000.
    SendMessage(list, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 5000), 0);
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 5000);
    // Two notches towards the user at three rows each move the top from 5000 to 5006, which brings
    // row 5010 into view for the click.
    driver.Wheel(list, 40, 100, -2);
    driver.RunUntilIdle();
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 5006) << "three rows a notch";
    ClickRow(list, 5010);
    EXPECT_EQ(Selected(list), std::vector<int>{5010});
    EXPECT_EQ(Cell(list, 5010, 0), "Song 5010");
    SendMessage(list, LVM_ENSUREVISIBLE, 9999, FALSE);
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 10000 - perPage);
    SendMessage(list, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 10000 - perPage) << "not past the end";
    LVITEM all{};
    all.state = LVIS_SELECTED;
    all.stateMask = LVIS_SELECTED;
    // An index of -1 applies the state to all rows in one message, and the same call with state 0
    // clears them again.
    SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&all));
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0), 10000);
    all.state = 0;
    SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&all));
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);
    ClickRow(list, 9990);
    // Taking the focus away from the list gives a picture of how a selected row looks without it,
    // which LVS_SHOWSELALWAYS keeps visible.
    SetFocus(top);
    Screenshot("listview_10000_unfocused");
}

// Must hold the list's procedure before a window of the copied class exists, since messages arrive
// during creation.
WNDPROC listProcedure = nullptr;
std::vector<UINT> passedOn;

// Like the toolkit's drag reordering: on LVN_BEGINDRAG the parent captures the
// mouse for the list, whose copied procedure sees the moves and the release
// before the list's own procedure does.
LRESULT WatchingList(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONUP) passedOn.push_back(message);
    // The capture is released before the message is passed on, so the list's own procedure handles
    // the release with the capture already gone.
    if (message == WM_LBUTTONUP && GetCapture() == hwnd) ReleaseCapture();
    return CallWindowProc(listProcedure, hwnd, message, wParam, lParam);
}

TEST_F(ControlsListViewTest, CopiedClassTakesTheDragAfterBeginDrag) {
    WNDCLASSEX description{};
    description.cbSize = sizeof description;
    ASSERT_NE(GetClassInfoEx(nullptr, WC_LISTVIEW, &description), 0);
    listProcedure = description.lpfnWndProc;
    description.lpfnWndProc = &WatchingList;
    description.lpszClassName = "watchinglist";
    ASSERT_NE(RegisterClassEx(&description), 0);
    HWND list = Create("watchinglist", "", LVS_REPORT | LVS_SHOWSELALWAYS, 10, 10, 300, 200);
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    AddColumn(list, LVCFMT_LEFT, 200, "Title");
    for (int row = 0; row < 6; ++row) AddRow(list, "row", row);
    auto parentHandler = parents.handler;
    // Wraps the handler installed before and still calls it, so that notifications go on being
    // processed as in the other tests.
    parents.handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == LVN_BEGINDRAG)
            SetCapture(list);
        return parentHandler(hwnd, message, wParam, lParam, result);
    };
    ClickRow(list, 1);
    // The click that selected row 1 has sent a button release through WatchingList, which must not
    // count among the messages of the drag.
    passedOn.clear();
    POINT from = RowPoint(list, 1);
    driver.MouseDown(list, from.x, from.y);
    driver.MouseMove(list, from.x, from.y + 10);
    driver.RunUntilIdle();  // input is routed as it comes: the capture first
    // The list is 200 pixels high, so this point is below it and the move arrives only while the
    // capture is held.
    driver.MouseMove(list, from.x, from.y + 250);
    driver.MouseUp(list, from.x, from.y + 250);
    driver.RunUntilIdle();
    // The lambda refers to locals of this test, so it must be taken out before they go out of
    // scope.
    parents.handler = parentHandler;
    EXPECT_EQ(Notifications(list), std::vector<UINT>{LVN_BEGINDRAG});
    EXPECT_EQ(passedOn, (std::vector<UINT>{WM_MOUSEMOVE, WM_MOUSEMOVE, WM_LBUTTONUP}))
        << "the move outside the list still reaches it through the capture";
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(Selected(list), std::vector<int>{1});
    DestroyWindow(list);
    EXPECT_TRUE(UnregisterClass("watchinglist", nullptr));
}

TEST_F(ControlsListViewTest, FontSetsRowAndHeaderHeight) {
    HWND list = CreateList(0, 3);
    RECT before{};
    SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&before));
    // A positive height asks for the character cell, not the letters alone, so 30 pixels plus a
    // margin of 4 give the row height of 34.
    HFONT large = CreateFont(30, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    SendMessage(list, WM_SETFONT, reinterpret_cast<WPARAM>(large), TRUE);
    EXPECT_EQ(SendMessage(list, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(large));
    RECT after{};
    SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&after));
    EXPECT_EQ(after.bottom - after.top, 34) << "the font's 30-pixel cell and a margin";
    EXPECT_GT(after.bottom - after.top, before.bottom - before.top);
    HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    // The header starts at the list's top edge, so its height is also where row 0 begins; both
    // must have followed the font.
    EXPECT_EQ(testing_support::HeadlessDriver::ClientRect(header).bottom, after.top);
    // The list still refers to the font, so it is destroyed before the font is deleted.
    DestroyWindow(list);
    DeleteObject(large);
}

}  // namespace
