/*
 * Drives toolkit controls into misuse and checks that the process ends with exit code 255 and a
 * message naming the mistake. The fixture supplies a shown window on which controls are made.
 * EXPECT_EXIT runs its statement in a child process, so the window and controls of the parent
 * outlive each expected exit and serve the next one. One test walks a table of deferred creations
 * with a resource name the class does not know; the other builds valid controls first and then
 * misuses them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "WidgetsTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/DrawingArea.h"
#include "toolkit/EditNumber.h"
#include "toolkit/EditTimeLength.h"
#include "toolkit/ScrollBar.h"
#include "toolkit/ScrolledList.h"
#include "toolkit/Static.h"
#include "toolkit/TabControl.h"
#include "toolkit/TrackBar.h"

using namespace widgets_test;

namespace {

using WidgetsDeathTest = WidgetsTest;

// Each class knows its own names and its bases', exactly as written.
TEST_F(WidgetsDeathTest, ANameTheClassDoesNotKnowEndsTheProcessNamingIt) {
    struct Case {
        // The class the message is expected to name, which need not be the class created:
        // EditNumber and EditTimeLength are both expected to report EditField.
        const char* module;
        const char* name;
        // Creation is deferred in a function so that it happens inside EXPECT_EXIT and not while
        // the table is built.
        std::function<void(PanelWindow&)> make;
    } cases[] = {
        {"Button", "caption",
         [](PanelWindow& w) {
             w.NewButton(0, 0, 9, 9, "", 0, {{"caption", "x"}});
         }},
        {"Button", "JUSTIFY",
         [](PanelWindow& w) {
             w.NewButton(0, 0, 9, 9, "", 0, {{"JUSTIFY", 1}});
         }},
        {"Static", "ICON",
         [](PanelWindow& w) {
             w.NewStatic(0, 0, 9, 9, "", 0, {{"ICON", 1}});
         }},
        {"DrawingArea", "CAPTION",
         [](PanelWindow& w) {
             w.AddDrawingArea(0, 0, 9, 9, "", 0, {{"CAPTION", "x"}});
         }},
        {"ScrollBar", "TICKFREQ",
         [](PanelWindow& w) {
             w.NewScrollBar(0, 0, 9, 9, "", 0, {{"TICKFREQ", 1}});
         }},
        {"TrackBar", "ICON",
         [](PanelWindow& w) {
             w.NewTrackBar(0, 0, 9, 9, "", 0, {{"ICON", 1}});
         }},
        {"TabControl", "DISPOSITION",
         [](PanelWindow& w) {
             w.NewTabControl(0, 0, 9, 9, "", 0, {{"DISPOSITION", 1}});
         }},
        {"ScrolledList", "MULTILINE",
         [](PanelWindow& w) {
             w.NewScrolledList(0, 0, 9, 9, "", 1, {{"MULTILINE", 1}});
         }},
        {"EditField", "ALLOWMS",
         [](PanelWindow& w) {
             w.Add<EditNumber>(0, 0, 9, 9, "", 0, ResourceList{{"ALLOWMS", 1}});
         }},
        {"EditField", "LIMINF",
         [](PanelWindow& w) {
             w.Add<EditTimeLength>(0, 0, 9, 9, "", 0, ResourceList{{"LIMINF", 1}});
         }},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        // This is a regular expression searched for in the child's standard error. The line number
        // is left open as [0-9]+, so edits to the toolkit do not break it.
        std::string expected = std::string("Fatal error at ") + one.module +
                               " line [0-9]+ because Unknown resource " + one.name +
                               " returned error 0";
        EXPECT_EXIT(one.make(*window), testing::ExitedWithCode(255), expected);
    }
}

TEST_F(WidgetsDeathTest, MisusesEndTheProcess) {
    EditNumber& whole = window->Add<EditNumber>(0, 0, 60, 20, "1", 0, ResourceList{});
    EXPECT_EXIT(
        {
            double value = 0;
            whole.GetValue(value);
        },
        testing::ExitedWithCode(255), "because EditNumber::GetValue\\(double &value\\)  returned");
    // The pattern is a regular expression, so the parentheses of the signature are escaped; the
    // two spaces before "returned" have to match as well.
    EXPECT_EXIT(whole.SetValue(1.5), testing::ExitedWithCode(255),
                "because EditNumber::SetValue\\(double value\\)  returned");
    ScrolledList& single = window->NewScrolledList(0, 30, 200, 100, "single", 0);
    single.AddColumn(0, 100, "Title");
    single.AddElement("one");
    // The expected text names GetMultipleSelectedPos although SetSelectedPos is called, so it
    // cannot be derived from the call.
    EXPECT_EXIT(single.SetSelectedPos(0), testing::ExitedWithCode(255),
                "ScrolledList::GetMultipleSelectedPos, bad usage for SINGLE list returned error 0");
    // The list holds one element, so 5 here and 3 below lie past its end; the refused position
    // comes back as the error number.
    EXPECT_EXIT(single.GetElementAt(5), testing::ExitedWithCode(255),
                "ScrolledList::GetElementAt failed returned error 5");
    EXPECT_EXIT(single.RemoveElementAt(3), testing::ExitedWithCode(255),
                "ScrolledList::RemoveElementAt failed returned error 3");
    // A single-selection list still answers the plain query.
    EXPECT_EQ(single.GetSelectedPos(), -1);
}

}  // namespace
