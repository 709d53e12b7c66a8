/*
 * Checks a tab control through both ways of changing the selection: messages, which change it
 * silently, and clicks or arrow keys, which first ask the parent and then tell it. The fixture's
 * parent collects the notifications, and the tests read that list to see what was sent.
 */
#include "ControlsTestSupport.h"

using namespace controls_test;

namespace {

class ControlsTabTest : public ControlsTest {
  protected:
    HWND CreateTabs(std::initializer_list<const char*> texts) {
        HWND tabs = Create(WC_TABCONTROL, "", WS_TABSTOP, 10, 10, 380, 200);
        int index = 0;
        for (const char* text : texts) {
            TCITEM item{};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<char*>(text);
            EXPECT_EQ(SendMessage(tabs, TCM_INSERTITEM, index, reinterpret_cast<LPARAM>(&item)),
                      index);
            ++index;
        }
        return tabs;
    }
    // Asks the control for the tab's rectangle, so that clicks do not depend on how wide each text
    // is drawn.
    int TabCentreX(HWND tabs, int index) {
        RECT rect{};
        EXPECT_TRUE(SendMessage(tabs, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rect)));
        return (rect.left + rect.right) / 2;
    }
};

TEST_F(ControlsTabTest, InsertSelectsTheFirstTabAndSetCurSelIsSilent) {
    HWND tabs = Create(WC_TABCONTROL, "", 0, 10, 10, 380, 200);
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), -1);
    tabs = CreateTabs({"General", "Mixing", "Sound"});
    EXPECT_EQ(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 0);
    notifications.clear();
    // TCM_SETCURSEL returns the selection it replaces, here 0. Index 5 of three tabs is refused
    // with -1 and leaves tab 2 selected.
    EXPECT_EQ(SendMessage(tabs, TCM_SETCURSEL, 2, 0), 0);
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessage(tabs, TCM_SETCURSEL, 5, 0), -1);
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 2);
    EXPECT_TRUE(notifications.empty());
    char text[16] = {};
    TCITEM item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    ASSERT_TRUE(SendMessage(tabs, TCM_GETITEM, 1, reinterpret_cast<LPARAM>(&item)));
    EXPECT_STREQ(text, "Mixing");
}

TEST_F(ControlsTabTest, ClickAndKeysChangeTheTabWithNotifications) {
    HWND tabs = CreateTabs({"General", "Mixing", "Sound"});
    notifications.clear();
    driver.Click(tabs, TabCentreX(tabs, 1), 12);
    driver.RunUntilIdle();
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Notifications(tabs), (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
    notifications.clear();
    driver.Click(tabs, TabCentreX(tabs, 1), 12);
    driver.Click(tabs, 200, 100);
    driver.RunUntilIdle();
    EXPECT_TRUE(Notifications(tabs).empty()) << "the selected tab and the page change nothing";
    // No SetFocus is called here, so the key relies on the focus the clicks left. The second press
    // finds the last tab selected and stays there instead of wrapping to 0.
    driver.PressKey(VK_RIGHT);
    driver.RunUntilIdle();
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 2);
    driver.PressKey(VK_RIGHT);
    driver.RunUntilIdle();
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 2);
    Screenshot("tabs");
}

TEST_F(ControlsTabTest, ParentCanRefuseTheChange) {
    HWND tabs = CreateTabs({"General", "Mixing"});
    // The parent's handler now answers TRUE to this code, so the selection stays on tab 0 and no
    // TCN_SELCHANGE follows.
    refusedCode = TCN_SELCHANGING;
    driver.Click(tabs, TabCentreX(tabs, 1), 12);
    driver.RunUntilIdle();
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Notifications(tabs), std::vector<UINT>{TCN_SELCHANGING});
}

}  // namespace
