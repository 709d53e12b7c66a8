#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetsTestSupport.h"
#include "toolkit/ScrolledList.h"

using namespace widgets_test;
using testing_support::kControl;

namespace {

class ScrolledListTest : public WidgetsTest {
  protected:
    // A titles list of the given rows, "Song N" in the first column, "N" as
    // the BPM and N as the user value.
    ScrolledList& Titles(int rows, int height = 220) {
        ScrolledList& list = window->NewScrolledList(10, 10, 300, height, "titles", 1);
        list.AddColumn(0, 160, "Title");
        list.AddColumn(0, 40, "BPM");
        list.AddColumn(0, 40, "Mix");
        for (int row = 0; row < rows; ++row) {
            std::string title = "Song " + std::to_string(row);
            EXPECT_EQ(list.AddElement(title.c_str()), row);
            list.SetElementAt(row, std::to_string(row).c_str(), 1);
            list.SetUserDataAt(row, row);
        }
        driver.RunUntilIdle();
        return list;
    }
    // The user values from top to bottom: which row stands where.
    static std::vector<int> Order(ScrolledList& list) {
        std::vector<int> order;
        for (int row = 0, count = list.GetElementCount(); row < count; ++row) {
            order.push_back(static_cast<int>(list.GetUserDataAt(row)));
            // The cells travel with their row.
            EXPECT_EQ(list.GetElementAt(row, 0), "Song " + std::to_string(order.back()));
            EXPECT_EQ(list.GetElementAt(row, 1), std::to_string(order.back()));
        }
        return order;
    }
    static std::vector<int> Identity(int count) {
        std::vector<int> order(static_cast<std::size_t>(count));
        for (int row = 0; row < count; ++row) order[static_cast<std::size_t>(row)] = row;
        return order;
    }
    // The centre of a row in the list's client coordinates.
    static POINT RowPoint(ScrolledList& list, int row) {
        RECT rect{};
        rect.left = LVIR_BOUNDS;
        SendMessage(list.hwnd, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                    reinterpret_cast<LPARAM>(&rect));
        return {40, (rect.top + rect.bottom) / 2};
    }
    int TopRow(ScrolledList& list) {
        return static_cast<int>(SendMessage(list.hwnd, LVM_GETTOPINDEX, 0, 0));
    }
    // Presses on a row and moves the pointer over the rows one at a time.
    void PressAndMove(ScrolledList& list, int from, int to) {
        POINT start = RowPoint(list, from);
        driver.MouseDown(list.hwnd, start.x, start.y);
        driver.RunUntilIdle();
        int step = to > from ? 1 : -1;
        for (int row = from; row != to + step; row += step) {
            POINT at = RowPoint(list, row);
            driver.MouseMove(list.hwnd, at.x, at.y + (row == from ? step * 5 : 0));
            driver.RunUntilIdle();
        }
    }
    void Release(ScrolledList& list, POINT at) {
        driver.MouseUp(list.hwnd, at.x, at.y);
        driver.RunUntilIdle();
    }
    // The flags a list of moves should give: 1 where another row now stands.
    static std::vector<std::int32_t> FlagsFor(const std::vector<int>& order) {
        std::vector<std::int32_t> flags;
        for (std::size_t row = 0; row < order.size(); ++row) {
            flags.push_back(order[row] != static_cast<int>(row) ? 1 : 0);
        }
        return flags;
    }
};

TEST_F(ScrolledListTest, RowsCellsAndUserData) {
    ScrolledList& list = Titles(5);
    EXPECT_EQ(list.GetElementCount(), 5);
    EXPECT_EQ(list.columnCount, 3);
    EXPECT_EQ(list.GetElementAt(3, 0), "Song 3");
    EXPECT_EQ(list.GetUserDataAt(4), 4);
    list.RemoveElementAt(1);
    EXPECT_EQ(Order(list), (std::vector<int>{0, 2, 3, 4}));
    std::string longText(3000, 'x');
    list.SetElementAt(0, longText.c_str(), 2);
    EXPECT_EQ(list.GetElementAt(0, 2).size(), 2047u);
    // A swap carries cells of up to 255 characters, and the user values.
    list.SwapRows(0, 1);
    EXPECT_EQ(list.GetElementAt(1, 2), std::string(255, 'x'));
    EXPECT_EQ(list.GetElementAt(0, 0), "Song 2");
    EXPECT_EQ(list.GetUserDataAt(1), 0);
    EXPECT_EQ(list.GetUserDataAt(0), 2);
}

TEST_F(ScrolledListTest, SelectionBetweenProgramAndUser) {
    ScrolledList& list = Titles(6);
    EXPECT_EQ(list.GetSelectedPos(), -1);
    list.SetMultipleSelectedPos({2, 3});
    list.SetMultipleSelectedPos({1, 3});
    EXPECT_EQ(list.GetMultipleSelectedPos(), (std::vector<int>{1, 3}));
    EXPECT_EQ(list.GetSelectedPos(), 1);
    EXPECT_EQ(list.GetSelectedElement(), "Song 1");

    // The user: a click selects one row, Ctrl+click adds another.
    POINT second = RowPoint(list, 2), fifth = RowPoint(list, 5);
    driver.Click(list.hwnd, second.x, second.y);
    driver.Click(list.hwnd, fifth.x, fifth.y, platform::display::MouseButton::Left, kControl);
    driver.RunUntilIdle();
    EXPECT_EQ(list.GetMultipleSelectedPos(), (std::vector<int>{2, 5}));
    list.SetSelectedPos(0);
    EXPECT_EQ(list.GetMultipleSelectedPos(), (std::vector<int>{0}));
}

TEST_F(ScrolledListTest, DraggedRowsLandWhereTheyAreShownAndOnlyMovedRowsAreFlagged) {
    struct Case {
        const char* name;
        std::vector<int> selected;
        int from;  // the row pressed
        int to;    // the row released on
        std::vector<int> order;
    } cases[] = {
        {"two rows one down", {3, 4}, 3, 4, {0, 1, 2, 5, 3, 4}},
        {"one row three down", {1}, 1, 4, {0, 2, 3, 4, 1, 5}},
        {"one row up to the top", {4}, 4, 0, {4, 0, 1, 2, 3, 5}},
        {"past the end changes nothing", {4, 5}, 4, 5, {0, 1, 2, 3, 4, 5}},
        {"two apart, two up", {2, 4}, 4, 2, {2, 0, 4, 1, 3, 5}},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        ScrolledList& list = Titles(6);
        list.SetMultipleSelectedPos(one.selected);
        window->received.clear();
        PressAndMove(list, one.from, one.to);
        EXPECT_TRUE(list.Dragging() || one.from == one.to);
        Release(list, RowPoint(list, one.to));
        EXPECT_FALSE(list.Dragging());
        EXPECT_EQ(Order(list), one.order);
        EXPECT_EQ(window->Count(WM_ROWS_MOVED), 1);
        EXPECT_EQ(list.TakeMovedRows(), FlagsFor(one.order));
        EXPECT_TRUE(list.TakeMovedRows().empty());
        // The dragged rows are still the selection, where they landed.
        std::vector<int> selected;
        for (int row : list.GetMultipleSelectedPos()) {
            selected.push_back(static_cast<int>(list.GetUserDataAt(row)));
        }
        EXPECT_EQ(selected, one.selected);
        window->Remove(list);
    }
}

// A quick hand skips rows between two pointer steps: the dragged rows still move
// through the rows they pass, which keep their order.
TEST_F(ScrolledListTest, APointerThatSkipsRowsMovesTheRowsAsOneStepAtATime) {
    struct Case {
        const char* name;
        std::vector<int> selected;
        int from, to;
        std::vector<int> order;
    } cases[] = {
        {"one row three down", {1}, 1, 4, {0, 2, 3, 4, 1, 5}},
        {"one row up to the top", {5}, 5, 0, {5, 0, 1, 2, 3, 4}},
        {"two rows two down", {1, 2}, 1, 3, {0, 3, 4, 1, 2, 5}},
        {"two apart, two up", {2, 4}, 4, 2, {2, 0, 4, 1, 3, 5}},
        {"stopped at the end", {3, 4}, 3, 5, {0, 1, 2, 5, 3, 4}},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        ScrolledList& list = Titles(6);
        list.SetMultipleSelectedPos(one.selected);
        POINT start = RowPoint(list, one.from), end = RowPoint(list, one.to);
        driver.MouseDown(list.hwnd, start.x, start.y);
        driver.MouseMove(list.hwnd, start.x, start.y + (one.to > one.from ? 5 : -5));
        driver.RunUntilIdle();
        driver.MouseMove(list.hwnd, end.x, end.y);
        driver.RunUntilIdle();
        Release(list, end);
        EXPECT_EQ(Order(list), one.order);
        EXPECT_EQ(list.TakeMovedRows(), FlagsFor(one.order));
        window->Remove(list);
    }
}

TEST_F(ScrolledListTest, ReleasingWithoutCrossingARowMovesNothing) {
    ScrolledList& list = Titles(6);
    list.SetMultipleSelectedPos({2});
    PressAndMove(list, 2, 2);
    Release(list, RowPoint(list, 2));
    EXPECT_EQ(window->Count(WM_ROWS_MOVED), 1);
    EXPECT_EQ(list.TakeMovedRows(), std::vector<std::int32_t>(6, 0));
    EXPECT_EQ(Order(list), Identity(6));
}

TEST_F(ScrolledListTest, ADragWhoseCaptureIsTakenEndsKeepingItsMoves) {
    ScrolledList& list = Titles(6);
    list.SetMultipleSelectedPos({1});
    PressAndMove(list, 1, 2);
    ASSERT_TRUE(list.Dragging());
    SetCapture(window->hwnd);
    driver.RunUntilIdle();
    EXPECT_FALSE(list.Dragging());
    EXPECT_EQ(window->Count(WM_ROWS_MOVED), 1);
    EXPECT_EQ(Order(list), (std::vector<int>{0, 2, 1, 3, 4, 5}));
    EXPECT_EQ(list.TakeMovedRows(), (std::vector<std::int32_t>{0, 1, 1, 0, 0, 0}));
    ReleaseCapture();
}

TEST_F(ScrolledListTest, ARowDraggedAwayAndBackIsNotFlagged) {
    ScrolledList& list = Titles(6);
    list.SetMultipleSelectedPos({1});
    PressAndMove(list, 1, 3);
    for (int row = 2; row >= 1; --row) {
        POINT at = RowPoint(list, row);
        driver.MouseMove(list.hwnd, at.x, at.y);
        driver.RunUntilIdle();
    }
    Release(list, RowPoint(list, 1));
    EXPECT_EQ(Order(list), Identity(6));
    EXPECT_EQ(list.TakeMovedRows(), std::vector<std::int32_t>(6, 0));
}

// The drag across a long list: held below the rows, the list scrolls, and the
// rows follow the pointer when it moves back in; Escape puts everything back.
TEST_F(ScrolledListTest, DragAcrossAScrolledListOfTwoHundredRows) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "Escape" : "release");
        ScrolledList& list = Titles(200);
        list.SetMultipleSelectedPos({5, 6});
        window->received.clear();
        PressAndMove(list, 5, 8);
        RECT client = testing_support::HeadlessDriver::ClientRect(list.hwnd);
        driver.MouseMove(list.hwnd, 40, client.bottom + 20);
        driver.RunFor(650);
        EXPECT_GE(TopRow(list), 3) << "the list scrolls while the pointer is held below it";
        // The rows are not re-hit while the pointer stays still.
        EXPECT_EQ(Order(list)[8], 5);
        // Back into the rows, on the last one in view.
        int perPage = static_cast<int>(SendMessage(list.hwnd, LVM_GETCOUNTPERPAGE, 0, 0));
        int target = TopRow(list) + perPage - 1;
        POINT drop = RowPoint(list, target);
        driver.MouseMove(list.hwnd, drop.x, drop.y);
        driver.RunUntilIdle();
        int top = TopRow(list);
        driver.RunFor(250);
        EXPECT_EQ(TopRow(list), top) << "the scrolling stops inside the rows";

        std::vector<int> shown = Order(list);
        // The pressed row stands under the pointer, the other one below it.
        EXPECT_EQ(shown[static_cast<std::size_t>(target)], 5);
        EXPECT_EQ(shown[static_cast<std::size_t>(target) + 1], 6);
        if (cancel) {
            Press(VK_ESCAPE);
        } else {
            Release(list, drop);
        }
        EXPECT_FALSE(list.Dragging());
        EXPECT_EQ(window->Count(WM_ROWS_MOVED), 1);
        std::vector<int> order = Order(list);
        if (cancel) {
            EXPECT_EQ(order, Identity(200));
        } else {
            EXPECT_EQ(order, shown);  // they land where the drop showed them
        }
        EXPECT_EQ(list.TakeMovedRows(), FlagsFor(order));
        // A release after Escape is a plain release.
        driver.MouseUp(list.hwnd, drop.x, drop.y);
        driver.RunUntilIdle();
        EXPECT_EQ(window->Count(WM_ROWS_MOVED), 1);
        window->Remove(list);
    }
}

TEST_F(ScrolledListTest, HeldOverTheHeaderTheListScrollsUp) {
    ScrolledList& list = Titles(200);
    SendMessage(list.hwnd, LVM_ENSUREVISIBLE, 100, FALSE);
    driver.RunUntilIdle();
    int top = TopRow(list);
    ASSERT_GT(top, 10);
    list.SetMultipleSelectedPos({top + 2});
    PressAndMove(list, top + 2, top + 3);
    driver.MouseMove(list.hwnd, 40, 4);  // over the header
    driver.RunFor(450);
    EXPECT_LE(TopRow(list), top - 2);
    Release(list, {40, 4});
    EXPECT_FALSE(list.Dragging());
}

TEST_F(ScrolledListTest, Screenshot) {
    ScrolledList& list = Titles(40, 280);
    list.SetMultipleSelectedPos({3, 4});
    PressAndMove(list, 3, 6);
    Screenshot("toolkit-scrolled-list-dragging");
    Release(list, RowPoint(list, 6));
    SetFocus(list.hwnd);
    Screenshot("toolkit-scrolled-list");
}

}  // namespace
