/*
 * Tests track bars, scroll bars and tab controls against their native counterparts. Slider setters
 * record a change that Apply later hands to the control, while GetPos reads what the control
 * holds, so a test that forgets Apply sees the old value. User input takes the other way: the
 * native control sends scroll or notify messages, and the window records them. The helpers build
 * sliders with known ranges, and Moves counts the scroll messages one slider caused.
 */
#include <gtest/gtest.h>

#include <string>

#include "WidgetsTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/ScrollBar.h"
#include "toolkit/TabControl.h"
#include "toolkit/TrackBar.h"

using namespace widgets_test;

namespace {

class SlidersTabsTest : public WidgetsTest {
  protected:
    // The deck's pitch slider.
    TrackBar& Pitch() {
        // The position 1000 lies midway between 900 and 1100, which the drag test relies on to
        // find the thumb in the centre.
        TrackBar& pitch =
            window->Add<TrackBar>(10, 10, 200, 30, "pitch", 0, ResourceList{{"TICKFREQ", 50}});
        pitch.SetRange(900, 1100);
        pitch.SetPos(1000);
        pitch.SetPage(10);
        pitch.MarkRedraw();
        pitch.Apply();
        driver.RunUntilIdle();
        return pitch;
    }
    ScrollBar& Position() {
        ScrollBar& bar = window->NewScrollBar(10, 60, 300, 16, "position", 0,
                                              {{"DISPOSITION", Slider::kHorizontal}});
        bar.SetRange(0, 100);
        bar.SetPage(10);
        bar.SetPos(50);
        bar.MarkRedraw();
        bar.Apply();
        driver.RunUntilIdle();
        return bar;
    }
    // Adds up both scroll messages, so the count does not depend on which way the slider lies.
    int Moves(const Widget& slider) {
        return static_cast<int>(window->From(slider.hwnd, WM_HSCROLL).size() +
                                window->From(slider.hwnd, WM_VSCROLL).size());
    }
};

TEST_F(SlidersTabsTest, RecordedValuesReachTheControlOnlyWithApply) {
    TrackBar& pitch = Pitch();
    int minimum = 0, maximum = 0, page = 0;
    pitch.GetRange(minimum, maximum);
    pitch.GetPage(page);
    EXPECT_EQ(minimum, 900);
    EXPECT_EQ(maximum, 1100);
    EXPECT_EQ(page, 10);
    EXPECT_EQ(pitch.GetPos(), 1000);

    pitch.SetPos(1050);
    // The new position is still only recorded, so the control answers with the old one.
    EXPECT_EQ(pitch.GetPos(), 1000);
    pitch.Apply();
    EXPECT_EQ(pitch.GetPos(), 1050);
    // Apply empties the record and clears the redraw flag; a value left pending would be sent
    // again by the next Apply.
    EXPECT_EQ(pitch.pending.fMask, 0u);
    EXPECT_EQ(pitch.redraw, 0);

    // Outside the range the native slider clamps it.
    pitch.SetPos(5000);
    pitch.Apply();
    EXPECT_EQ(pitch.GetPos(), 1100);

    ScrollBar& bar = Position();
    bar.SetPos(70);
    EXPECT_EQ(bar.GetPos(), 50);
    bar.Apply();
    EXPECT_EQ(bar.GetPos(), 70);
    // Nothing pending: an empty change, the bar stays.
    bar.Apply();
    EXPECT_EQ(bar.GetPos(), 70);

    // What the program set never came back as a user's move.
    EXPECT_EQ(Moves(pitch) + Moves(bar), 0);
}

// With no DISPOSITION a scroll bar stands upright and a track bar lies flat. The horizontal styles
// have no bit of their own, so the tests look for the vertical bit being set or absent.
TEST_F(SlidersTabsTest, DispositionDefaultsDiffer) {
    ScrollBar& bar = window->NewScrollBar(10, 10, 16, 100, "bar", 0);
    TrackBar& track = window->NewTrackBar(40, 10, 100, 30, "track", 0);
    TrackBar& volume =
        window->NewTrackBar(150, 10, 30, 100, "volume", 0, {{"DISPOSITION", 1}, {"TICKFREQ", 10}});
    EXPECT_NE(bar.style & SBS_VERT, 0u);
    EXPECT_EQ(track.style & TBS_VERT, 0u);
    EXPECT_EQ(track.tickFrequency, 1);
    EXPECT_NE(volume.style & TBS_VERT, 0u);
    EXPECT_EQ(volume.tickFrequency, 10);
}

// Lines move by 1 and pages by the page size of 10, stopping at the ends: a page up from 5 gives
// 0. SB_BOTTOM gives 91 and not 100, because the page takes up part of the range: 100 - (10 - 1) =
// 91. SB_THUMBTRACK leaves the bar at 50, while SB_THUMBPOSITION moves it to the 77 carried in the
// message.
TEST_F(SlidersTabsTest, ScrollBarMovesToWhatEachScrollCodeAsks) {
    struct Case {
        WORD code;
        int thumb;  // for SB_THUMBPOSITION
        int from;
        int expected;
    } cases[] = {
        {SB_LINEUP, 0, 50, 49},         {SB_LINEUP, 0, 0, 0},        {SB_LINEDOWN, 0, 50, 51},
        {SB_PAGEUP, 0, 50, 40},         {SB_PAGEUP, 0, 5, 0},        {SB_PAGEDOWN, 0, 50, 60},
        {SB_THUMBPOSITION, 77, 50, 77}, {SB_THUMBTRACK, 77, 50, 50}, {SB_TOP, 0, 50, 0},
        {SB_BOTTOM, 0, 50, 91},         {SB_ENDSCROLL, 0, 50, 50},
    };
    ScrollBar& bar = Position();
    for (const Case& one : cases) {
        SCOPED_TRACE(testing::Message() << "code " << one.code << " from " << one.from);
        bar.SetPos(one.from);
        bar.Apply();
        // One bar serves all the rows, so earlier messages are dropped to let the count below
        // stand for a single message.
        window->received.clear();
        // Sent to the window as a native bar would send it to its parent: the code in the low
        // word, the thumb position in the high word, and the bar's handle saying which control it
        // is about.
        SendMessage(window->hwnd, WM_HSCROLL, MAKEWPARAM(one.code, static_cast<WORD>(one.thumb)),
                    reinterpret_cast<LPARAM>(bar.hwnd));
        EXPECT_EQ(bar.GetPos(), one.expected);
        // The window sees the message either way, after the bar has moved.
        EXPECT_EQ(Moves(bar), 1);
    }
}

// Right and Down both add 1, Left and Up both take 1 away, for the track bar and the scroll bar
// alike, although both lie flat.
TEST_F(SlidersTabsTest, ArrowsMoveAFocusedSliderAndTheWindowHearsOfIt) {
    struct Case {
        UINT key;
        int delta;
    } cases[] = {{VK_RIGHT, 1}, {VK_LEFT, -1}, {VK_DOWN, 1}, {VK_UP, -1}};
    TrackBar& pitch = Pitch();
    ScrollBar& bar = Position();
    for (Slider* slider : {static_cast<Slider*>(&pitch), static_cast<Slider*>(&bar)}) {
        for (const Case& one : cases) {
            SCOPED_TRACE(testing::Message() << *slider->name << " key " << one.key);
            SetFocus(slider->hwnd);
            window->received.clear();
            // The rows run on from each other, so the change is measured from the current
            // position: Right takes the pitch from 1000 to 1001 and Left brings it back.
            int before = slider->GetPos();
            Press(one.key);
            EXPECT_EQ(slider->GetPos(), before + one.delta);
            // One key press may produce more than one scroll message, such as the move and its
            // end, so only a minimum is fixed.
            EXPECT_GE(Moves(*slider), 1);
        }
    }
}

TEST_F(SlidersTabsTest, DraggingTheSliderReportsEachMove) {
    TrackBar& pitch = Pitch();
    RECT client = testing_support::HeadlessDriver::ClientRect(pitch.hwnd);
    // From the thumb in the middle to the right end.
    driver.Drag(pitch.hwnd, {client.right / 2, client.bottom / 2},
                {client.right - 1, client.bottom / 2}, 6);
    driver.RunUntilIdle();
    EXPECT_EQ(pitch.GetPos(), 1100);
    // More than one message shows that the window hears of the drag on its way and not just of the
    // release.
    EXPECT_GE(Moves(pitch), 2);
}

TEST_F(SlidersTabsTest, TabsAreAppendedAndAClickReachesTheWindow) {
    TabControl& tabs = window->NewTabControl(10, 10, 380, 240, "tabs", 0);
    tabs.AddTab("Mixing");
    tabs.AddTab("Sound");
    tabs.AddTab("Interface");
    EXPECT_EQ(tabs.tabCount, 3);
    ASSERT_EQ(SendMessage(tabs.hwnd, TCM_GETITEMCOUNT, 0, 0), 3);
    char text[32] = {};
    TCITEM item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    // The field wants a number of characters; the size in bytes serves because the buffer is made
    // of char.
    item.cchTextMax = sizeof text;
    SendMessage(tabs.hwnd, TCM_GETITEM, 2, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::string(text), "Interface");
    EXPECT_EQ(tabs.CurrentTab(), 0);

    RECT third{};
    // The tab's rectangle is asked of the control, since its width depends on the text and the
    // font.
    SendMessage(tabs.hwnd, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third));
    driver.Click(tabs.hwnd, (third.left + third.right) / 2, (third.top + third.bottom) / 2);
    driver.RunUntilIdle();
    EXPECT_EQ(tabs.CurrentTab(), 2);
    int changes = 0;
    for (const Received& one : window->received) {
        // Other notifications also arrive as WM_NOTIFY, so the code has to be checked too: one
        // click should give one change of selection.
        changes += one.message == WM_NOTIFY && one.notifyCode == TCN_SELCHANGE ? 1 : 0;
    }
    EXPECT_EQ(changes, 1);
}

TEST_F(SlidersTabsTest, ControlsOfATabPageReportToTheWindow) {
    TabControl& tabs = window->NewTabControl(10, 10, 380, 240, "tabs", 0);
    tabs.AddTab("Mixing");
    // The page's controls are native children of the tab control.
    HWND own = std::exchange(window->hwnd, tabs.hwnd);
    Button& box = window->NewButton(20, 40, 160, 20, "fade", Button::kCheckBox,
                                    {{"CAPTION", "Auto fade in"}});
    TrackBar& slider = window->NewTrackBar(20, 70, 200, 30, "slider", 0);
    // The window needs its own handle back before any input is played; until then, code that uses
    // it would be addressing the tab control.
    window->hwnd = own;
    slider.SetRange(0, 10);
    slider.SetPos(5);
    slider.Apply();
    driver.RunUntilIdle();

    ClickOn(box.hwnd);
    EXPECT_TRUE(box.GetState());
    // A native control reports to its parent, here the tab control, so the command gets to the
    // window only if it is passed on.
    EXPECT_FALSE(window->From(box.hwnd, WM_COMMAND).empty());
    SetFocus(slider.hwnd);
    Press(VK_RIGHT);
    EXPECT_EQ(slider.GetPos(), 6);
    EXPECT_GE(Moves(slider), 1);
}

TEST_F(SlidersTabsTest, Screenshot) {
    TabControl& tabs = window->NewTabControl(10, 10, 250, 120, "tabs", 0);
    tabs.AddTab("Mixing");
    tabs.AddTab("Sound");
    tabs.AddTab("Interface");
    TrackBar& pitch = window->NewTrackBar(10, 140, 250, 30, "pitch", 0, {{"TICKFREQ", 50}});
    pitch.SetRange(900, 1100);
    pitch.SetPos(1040);
    pitch.Apply();
    TrackBar& volume =
        window->NewTrackBar(280, 10, 30, 160, "volume", 0, {{"DISPOSITION", 1}, {"TICKFREQ", 10}});
    volume.SetRange(0, 100);
    volume.SetPos(30);
    volume.Apply();
    ScrollBar& bar = window->NewScrollBar(10, 190, 300, 16, "position", 0, {{"DISPOSITION", 0}});
    bar.SetRange(0, 100);
    bar.SetPage(10);
    bar.SetPos(25);
    bar.Apply();
    window->NewScrollBar(330, 10, 16, 200, "vertical", 0);
    // The same layout is pictured three times with the focus moved in between, giving each kind of
    // control its turn at showing the focus.
    SetFocus(pitch.hwnd);
    Screenshot("toolkit-sliders-tabs");
    SetFocus(bar.hwnd);
    Screenshot("toolkit-sliders-tabs-scroll-bar-focused");
    SetFocus(tabs.hwnd);
    Screenshot("toolkit-sliders-tabs-tabs-focused");
}

}  // namespace
