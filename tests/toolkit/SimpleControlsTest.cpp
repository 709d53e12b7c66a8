/*
 * Drives buttons, check boxes, labels and a drawing area, each built by the window from a
 * position, a text, a kind and a list of named resources. Simulated clicks and keys go to the
 * native controls, and the window records the messages that come back. The tests then compare
 * three views of the same action: the state the object reports, what the native control shows, and
 * the commands the window received. Pending messages are run until idle before most input, so that
 * the controls have settled first.
 */
#include <gtest/gtest.h>

#include "WidgetsTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/DrawingArea.h"
#include "toolkit/Static.h"

using namespace widgets_test;
using testing_support::HeadlessDriver;
using testing_support::kShift;

namespace {

class SimpleControlsTest : public WidgetsTest {
  protected:
    // Asks the native button for its image instead of reading the object's fields, so a state that
    // changed without the picture following is caught.
    HICON ShownIcon(const Button& button) {
        return reinterpret_cast<HICON>(SendMessage(button.hwnd, BM_GETIMAGE, IMAGE_ICON, 0));
    }
    // Counts the WM_COMMAND messages whose high word is BN_CLICKED. Buttons can send other
    // notifications in the same message, and those must not pass for clicks.
    int Clicks(const Widget& control) {
        int clicks = 0;
        for (const Received& command : window->From(control.hwnd, WM_COMMAND)) {
            clicks += HIWORD(command.wParam) == BN_CLICKED ? 1 : 0;
        }
        return clicks;
    }
};

// A button with a SECONDICON holds a state: off shows the first icon, on shows the second. Two
// clicks therefore return it to its starting picture, while the click count goes on to 2.
TEST_F(SimpleControlsTest, IconToggleFlipsOnEachClickAndTheWindowSeesEveryClick) {
    Button& mute = window->NewButton(10, 10, 20, 20, "Mute", Button::kPushButton,
                                     {{"ICON", kIconSoundOn}, {"SECONDICON", kIconMuted}});
    driver.RunUntilIdle();
    ASSERT_NE(mute.icon, nullptr);
    ASSERT_NE(mute.secondIcon, nullptr);
    EXPECT_EQ(ShownIcon(mute), mute.icon);
    EXPECT_FALSE(mute.GetState());

    ClickOn(mute.hwnd);
    EXPECT_TRUE(mute.GetState());
    EXPECT_EQ(ShownIcon(mute), mute.secondIcon);
    EXPECT_EQ(Clicks(mute), 1);

    ClickOn(mute.hwnd);
    EXPECT_FALSE(mute.GetState());
    EXPECT_EQ(ShownIcon(mute), mute.icon);
    EXPECT_EQ(Clicks(mute), 2);
}

// Setting a state from the program must not send BN_CLICKED, or a window that loads its settings
// into its controls would react as if the user had clicked.
TEST_F(SimpleControlsTest, StateSetByTheProgramShowsWithoutAClick) {
    Button& mute = window->NewButton(10, 10, 20, 20, "Mute", Button::kPushButton,
                                     {{"ICON", kIconSoundOn}, {"SECONDICON", kIconMuted}});
    Button& box = window->NewButton(10, 40, 160, 20, "fade", Button::kCheckBox,
                                    {{"CAPTION", "Auto fade in"}});
    mute.SetState(true);
    box.SetState(true);
    driver.RunUntilIdle();
    EXPECT_TRUE(mute.GetState());
    EXPECT_EQ(ShownIcon(mute), mute.secondIcon);
    EXPECT_TRUE(box.GetState());
    EXPECT_EQ(Clicks(mute) + Clicks(box), 0);
    // The same state again changes nothing.
    mute.SetState(true);
    EXPECT_EQ(ShownIcon(mute), mute.secondIcon);
}

TEST_F(SimpleControlsTest, CheckBoxFollowsClicksAndSpace) {
    Button& box = window->NewButton(10, 40, 160, 20, "fade", Button::kCheckBox,
                                    {{"CAPTION", "Auto fade in"}});
    driver.RunUntilIdle();
    EXPECT_EQ(HeadlessDriver::Text(box.hwnd), "Auto fade in");
    EXPECT_FALSE(box.GetState());
    ClickOn(box.hwnd);
    EXPECT_TRUE(box.GetState());
    Press(VK_SPACE);  // the click gave it the focus
    EXPECT_FALSE(box.GetState());
    // One click came from the mouse and one from the space bar; both reach the window as the same
    // command.
    EXPECT_EQ(Clicks(box), 2);
}

struct ButtonCase {
    const char* name;
    const char* text;
    std::int32_t kind;
    ResourceList resources;
    bool iconStyle;
    bool enabled;
    const char* shownText;
};

// Each row gives the resources and what they should lead to. Without a CAPTION the button shows
// its creation text, as "Plain" does; with two captions the later one wins, so "one" then "two"
// shows "two". An ICON sets the icon style and leaves the text alone, READONLY disables the
// control, and the BIDON row expects the same result as the row with no resources.
TEST_F(SimpleControlsTest, ResourcesShapeTheButton) {
    const ButtonCase cases[] = {
        {"icon only", "Stop", 0, {{"ICON", kIconStop}}, true, true, "Stop"},
        {"caption", "ok", 0, {{"CAPTION", "OK"}}, false, true, "OK"},
        {"read-only", "x", 3, {{"READONLY", 1}, {"CAPTION", "Locked"}}, false, false, "Locked"},
        {"nothing", "Plain", 0, {}, false, true, "Plain"},
        {"bidon", "Plain", 0, {{"BIDON", 77}}, false, true, "Plain"},
        {"caption twice", "t", 0, {{"CAPTION", "one"}, {"CAPTION", "two"}}, false, true, "two"},
    };
    for (const ButtonCase& one : cases) {
        SCOPED_TRACE(one.name);
        Button& button = window->NewButton(10, 10, 80, 24, one.text, one.kind, one.resources);
        EXPECT_EQ((button.style & BS_ICON) != 0, one.iconStyle);
        EXPECT_EQ(HeadlessDriver::Enabled(button.hwnd), one.enabled);
        EXPECT_EQ(HeadlessDriver::Text(button.hwnd), one.shownText);
        // The name stays the creation text even where a caption replaces what is shown: the
        // "caption" row shows "OK" but is still named "ok".
        EXPECT_EQ(*button.name, one.text);
        // The button is taken away before the next row puts another at the same place; the
        // reference must not be used after this.
        window->Remove(button);
    }
}

// With no second icon there is nothing to flip to, so the click is reported but the state stays
// off and the icon stays the same.
TEST_F(SimpleControlsTest, PlainIconButtonDoesNotToggle) {
    Button& play = window->NewButton(10, 10, 20, 20, "Play", 0, {{"ICON", kIconPlay}});
    driver.RunUntilIdle();
    ClickOn(play.hwnd);
    EXPECT_FALSE(play.GetState());
    EXPECT_EQ(ShownIcon(play), play.icon);
    EXPECT_EQ(Clicks(play), 1);
}

// READONLY is only a starting condition: the disabled button sends no command, and Enable(true)
// lifts it without building the button again.
TEST_F(SimpleControlsTest, ReadOnlyButtonIgnoresClicksUntilEnabled) {
    Button& button = window->NewButton(10, 10, 80, 24, "Go", 0, {{"READONLY", 1}});
    driver.RunUntilIdle();
    ClickOn(button.hwnd);
    EXPECT_EQ(Clicks(button), 0);
    button.Enable(true);
    ClickOn(button.hwnd);
    EXPECT_EQ(Clicks(button), 1);
}

// JUSTIFY does not use the native numbering. A value of 1 means right, which is SS_RIGHT or 2, and
// 2 means centred, which is SS_CENTER or 1, so the value cannot be copied straight into the style.
TEST_F(SimpleControlsTest, StaticShowsItsCaptionAlignedAsAsked) {
    struct Case {
        std::int32_t justify;
        DWORD alignment;
    } cases[] = {{0, 0}, {1, SS_RIGHT}, {2, SS_CENTER}};
    for (const Case& one : cases) {
        Static& label = window->NewStatic(10, 10, 200, 20, "updatesPerSecondLab", 0,
                                          {{"CAPTION", "Soundcard updates per second"},
                                           {"JUSTIFY", one.justify},
                                           {"ORIENTATION", 1}});
        EXPECT_EQ(HeadlessDriver::Text(label.hwnd), "Soundcard updates per second");
        // The alignments are numbers within a field and not separate bits, so the whole field is
        // masked out and compared.
        EXPECT_EQ(label.style & SS_TYPEMASK, one.alignment);
        EXPECT_EQ(label.style & WS_TABSTOP, 0u);
        window->Remove(label);
    }
}

// The area has no native window, so its rectangle is worked out from its position and size: 10 +
// 200 gives a right edge of 210 and 40 + 100 a bottom edge of 140. The window finds it through its
// own list of drawing areas.
TEST_F(SimpleControlsTest, DrawingAreaIsAWindowlessRectangleTheWindowRepaints) {
    DrawingArea& area =
        window->AddDrawingArea(10, 40, 200, 100, "signal", 0, {{"BORDER", 1}, {"BORDERWIDTH", 2}});
    RECT rect = area.GetRect();
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 40);
    EXPECT_EQ(rect.right, 210);
    EXPECT_EQ(rect.bottom, 140);
    EXPECT_EQ(area.hwnd, nullptr);
    EXPECT_EQ(area.border, 1);
    EXPECT_EQ(area.borderWidth, 2);
    ASSERT_EQ(window->DrawingAreas().size(), 1u);
    EXPECT_EQ(window->DrawingAreas()[0], &area);
}

// Five controls are created but the focus visits three: the label takes no tab stop and the
// read-only button is disabled. The order runs First, box, Last and wraps round at both ends.
TEST_F(SimpleControlsTest, TabMovesTheFocusInCreationOrderOverControlsThatTakeIt) {
    Button& first = window->NewButton(10, 10, 80, 24, "First", 0);
    window->NewStatic(10, 40, 80, 20, "label", 0);
    Button& disabled = window->NewButton(10, 70, 80, 24, "Off", 0, {{"READONLY", 1}});
    Button& box = window->NewButton(10, 100, 120, 20, "box", Button::kCheckBox);
    Button& last = window->NewButton(10, 130, 80, 24, "Last", 0);
    driver.RunUntilIdle();
    ASSERT_NE(disabled.hwnd, nullptr);

    // Starting from the window itself makes the first Tab enter at the first control.
    SetFocus(window->hwnd);
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), first.hwnd);
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), box.hwnd);
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), last.hwnd);
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), first.hwnd);
    Press(VK_TAB, kShift);
    EXPECT_EQ(GetFocus(), last.hwnd);
    Press(VK_TAB, kShift);
    EXPECT_EQ(GetFocus(), box.hwnd);

    // Space presses the focused control; Tab typed no character anywhere.
    Press(VK_SPACE);
    EXPECT_TRUE(box.GetState());
    // This button had the focus twice on the way, and being tabbed to does not count as a click.
    EXPECT_EQ(Clicks(first), 0);
    EXPECT_EQ(Clicks(box), 1);
}

TEST_F(SimpleControlsTest, Screenshot) {
    window->NewButton(10, 10, 20, 20, "Stop", 0, {{"ICON", kIconStop}});
    window->NewButton(34, 10, 20, 20, "Play", 0, {{"ICON", kIconPlay}});
    Button& mute = window->NewButton(58, 10, 20, 20, "Mute", 0,
                                     {{"ICON", kIconSoundOn}, {"SECONDICON", kIconMuted}});
    mute.SetState(true);
    window->NewButton(90, 10, 80, 22, "OK", 0, {{"CAPTION", "OK"}});
    window->NewButton(180, 10, 80, 22, "Off", 0, {{"CAPTION", "Disabled"}, {"READONLY", 1}});
    Button& checked = window->NewButton(10, 44, 160, 20, "a", 3, {{"CAPTION", "Auto fade in"}});
    checked.SetState(true);
    Button& focused = window->NewButton(10, 68, 160, 20, "b", 3, {{"CAPTION", "Focused box"}});
    window->NewStatic(10, 96, 200, 20, "l", 0, {{"CAPTION", "Left label"}});
    window->NewStatic(10, 118, 200, 20, "r", 0, {{"CAPTION", "Right label"}, {"JUSTIFY", 1}});
    window->NewStatic(10, 140, 200, 20, "c", 0, {{"CAPTION", "Centred label"}, {"JUSTIFY", 2}});
    // The focus is given last, just before the picture is taken, so that the focused box is drawn
    // beside the checked and disabled ones.
    SetFocus(focused.hwnd);
    Screenshot("toolkit-simple-controls");
}

}  // namespace
