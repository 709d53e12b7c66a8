/*
 * Checks how Fenetre passes messages between a window, its controls and OnMessage, and how its
 * frame, geometry, modal loop and destruction behave. Test windows and controls write what they
 * receive into a shared Journal, held by reference, so a journal must outlive the windows that use
 * it. Tests usually clear the journal after setting up, send or post messages, then compare the
 * order of entries. In HandleMessage, 1 lets a message go on to OnMessage and 0 stops it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/windows/Windows.h"
#include "support/HeadlessDriver.h"
#include "support/RecordingWindow.h"
#include "toolkit/Fenetre.h"

using namespace platform;
using testing_support::HeadlessDriver;
using testing_support::RecordingClass;

namespace {

// Who saw which message, in order.
struct Seen {
    std::string who;
    // The handle the message was sent to, which need not belong to the recorder: an owner also
    // journals messages of a window still being made.
    HWND hwnd;
    UINT message;
};
using Journal = std::vector<Seen>;

// Both numbers lie above WM_USER, clear of the system's own messages. The first makes a TestWindow
// hide itself, the second is merely recorded.
constexpr UINT kHideMessage = WM_USER + 100;
constexpr UINT kPlainMessage = WM_USER + 101;

class TestWindow : public Fenetre {
  public:
    // While the Fenetre constructor runs, the overrides below are not in force yet, so a window
    // cannot journal messages that arrive during its own construction.
    TestWindow(Journal& journal, Fenetre* owner, std::int32_t kind, ResourceList resources = {},
               int x = 10, int y = 20)
        : Fenetre(owner, x, y, 300, 200, "Test", kind, resources), journal(journal) {}

    int HandleMessage(HWND handle, UINT message, WPARAM, LPARAM) override {
        journal.push_back({"window.HandleMessage", handle, message});
        return 1;
    }
    int OnMessage(HWND handle, UINT message, WPARAM, LPARAM) override {
        journal.push_back({"OnMessage", handle, message});
        // The entry is written before Hide, so the message that ends a modal loop still appears in
        // the journal.
        if (message == kHideMessage) {
            Hide();
        }
        return 1;
    }

    Journal& journal;
};

// A plain child window standing for a control.
constexpr const char* kControlClass = "PulsadeckTestControl";

class TestControl : public Widget {
  public:
    // The result is what HandleMessage will answer, so a test can build a control that lets
    // messages through or one that stops them. A destroyed list is optional and must outlive the
    // control.
    TestControl(Fenetre* parent, Journal& journal, const char* label, int result,
                std::vector<std::string>* destroyed = nullptr)
        : Widget(parent, 5, 6, 40, 20, label),
          journal(journal),
          label(label),
          result(result),
          destroyed(destroyed) {
        // The styles are added before the native window is made, because WS_CHILD has to be there
        // from the start for it to live inside its parent.
        style |= WS_CHILD | WS_VISIBLE;
        CreateControl(kControlClass, "TestControl", __LINE__, false);
    }
    ~TestControl() override {
        if (destroyed != nullptr) {
            // The label is this object's own string, still alive in the destructor body, so the
            // list shows the order in which controls go.
            destroyed->push_back(label);
        }
    }
    int HandleMessage(HWND handle, UINT message, WPARAM, LPARAM) override {
        journal.push_back({label + ".HandleMessage", handle, message});
        return result;
    }
    // Stands for a reading of the native window that gave a wide coordinate.
    void RecordX(std::int32_t value) { x = value; }

    Journal& journal;
    std::string label;
    int result;
    std::vector<std::string>* destroyed;
};

// Gives each routing test a tool window with an emptied journal. The driver is declared first and
// so destroyed last, and TearDown deletes the window while the driver, the control class and the
// journal still exist.
class FenetreRouting : public testing::Test {
  protected:
    void SetUp() override {
        window = new TestWindow(journal, nullptr, Fenetre::kToolWindow);
        // Drops anything journaled while the window was made, so the tests see only what they
        // send.
        journal.clear();
    }
    void TearDown() override { delete window; }

    // Reduces the journal to names, for tests where order matters and handles do not.
    std::vector<std::string> Who() const {
        std::vector<std::string> who;
        for (const Seen& seen : journal) {
            who.push_back(seen.who);
        }
        return who;
    }

    HeadlessDriver driver;
    RecordingClass controls{kControlClass};
    Journal journal;
    TestWindow* window = nullptr;
};

TEST_F(FenetreRouting, AMenuCommandReachesOnMessageWithoutAnyWidget) {
    // A zero lParam means that no control sent the command, and a zero high word marks a menu
    // choice.
    SendMessage(window->hwnd, WM_COMMAND, MAKEWPARAM(40003, 0), 0);
    EXPECT_EQ(Who(), std::vector<std::string>{"OnMessage"});
}

TEST_F(FenetreRouting, AnAcceleratorCommandGoesToTheWindowItselfFirst) {
    // The 1 in the high word marks an accelerator; this alone sends the same command id through
    // the window's HandleMessage first.
    SendMessage(window->hwnd, WM_COMMAND, MAKEWPARAM(40003, 1), 0);
    EXPECT_EQ(Who(), (std::vector<std::string>{"window.HandleMessage", "OnMessage"}));
}

TEST_F(FenetreRouting, ControlMessagesGoToTheNamedControlThenOnMessage) {
    auto* button = &window->Add<TestControl>(journal, "button", 1);
    // Creating the control may itself have journaled messages.
    journal.clear();
    SendMessage(window->hwnd, WM_COMMAND, MAKEWPARAM(7, 0), reinterpret_cast<LPARAM>(button->hwnd));
    SendMessage(window->hwnd, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(button->hwnd));
    // A notification names its sender in the header and not in lParam or wParam, which is 0 here,
    // so the routing must read hwndFrom.
    NMHDR header{button->hwnd, 0, static_cast<UINT>(-2)};
    SendMessage(window->hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    EXPECT_EQ(Who(),
              (std::vector<std::string>{"button.HandleMessage", "OnMessage", "button.HandleMessage",
                                        "OnMessage", "button.HandleMessage", "OnMessage"}));
    // A command code that does not name a control concerns the window itself.
    journal.clear();
    SendMessage(window->hwnd, WM_COMMAND, MAKEWPARAM(7, 0x600),
                reinterpret_cast<LPARAM>(button->hwnd));
    EXPECT_EQ(Who(), (std::vector<std::string>{"window.HandleMessage", "OnMessage"}));
}

TEST_F(FenetreRouting, ANotificationFromAnUnlistedControlGoesStraightToOnMessage) {
    // Made with the plain Windows call instead of Add, so the window has a native child that it
    // does not list.
    HWND stranger = CreateWindowEx(0, kControlClass, "x", WS_CHILD, 0, 0, 5, 5, window->hwnd,
                                   nullptr, nullptr, nullptr);
    ASSERT_NE(stranger, nullptr);
    NMHDR header{stranger, 0, static_cast<UINT>(-2)};
    SendMessage(window->hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    // Unlike a command with an unknown code, this does not fall back to the window's own
    // HandleMessage.
    EXPECT_EQ(Who(), std::vector<std::string>{"OnMessage"});
}

TEST_F(FenetreRouting, AHandleMessageReturningZeroStopsTheMessage) {
    auto* slider = &window->Add<TestControl>(journal, "slider", 0);
    journal.clear();
    // The zero from the control also comes back as the result of SendMessage.
    EXPECT_EQ(SendMessage(window->hwnd, WM_VSCROLL, 0, reinterpret_cast<LPARAM>(slider->hwnd)), 0);
    EXPECT_EQ(Who(), std::vector<std::string>{"slider.HandleMessage"});
}

TEST_F(FenetreRouting, MessagesDuringCreationReachTheOwner) {
    auto* tool = new TestWindow(journal, window, Fenetre::kToolWindow);
    // The new window is not listed yet while it is made: its WM_CREATE goes
    // through the owner, whose FindWidget walks from the new window to itself.
    std::vector<std::string> creation;
    for (const Seen& seen : journal) {
        // Creation sends more than one message and the owner may receive some of its own, so both
        // the handle and WM_CREATE are needed to pick the right entries.
        if (seen.hwnd == tool->hwnd && seen.message == WM_CREATE) {
            creation.push_back(seen.who);
        }
    }
    EXPECT_EQ(creation, (std::vector<std::string>{"window.HandleMessage", "OnMessage"}));
    EXPECT_EQ(Fenetre::FindFenetre(tool->hwnd), tool);
    // The owner does not list the tool window as a widget, so the lookup climbs to the owner and
    // returns the owner itself.
    EXPECT_EQ(window->FindWidget(tool->hwnd), window);
    // The fixture deletes only its own window.
    delete tool;
}

TEST_F(FenetreRouting, GeometryIsRecordedAndCutTo16Bits) {
    TestControl unborn(window, journal, "unborn", 1);
    // Keeps the real handle while the control pretends to have none; it is restored further down,
    // before the calls that must move the native window.
    HWND native = unborn.hwnd;
    // Without a native window the setters only record.
    unborn.hwnd = nullptr;
    // 70000 & 0xFFFF is 4464, which fits in 16 bits and comes back unchanged.
    unborn.SetPosition(-3, 70000 & 0xFFFF);
    unborn.SetSize(12, 34);
    std::int16_t x = 0, y = 0, width = 0, height = 0;
    unborn.GetPosition(x, y);
    unborn.GetSize(width, height);
    EXPECT_EQ(x, -3);
    EXPECT_EQ(y, static_cast<std::int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(width, 12);
    EXPECT_EQ(height, 34);
    // Here the full 70000 is stored, and GetPosition keeps its low 16 bits: 70000 - 65536 = 4464.
    unborn.RecordX(70000);
    unborn.GetPosition(x, y);
    EXPECT_EQ(x, static_cast<std::int16_t>(70000));
    unborn.hwnd = native;
    // With one, the window moves, and a control reports its screen position.
    unborn.SetPosition(15, 25);
    unborn.SetSize(60, 30);
    // SetPosition takes coordinates inside the parent, while GetPosition reports screen ones, so
    // 15, 25 is converted before comparing.
    POINT origin{15, 25};
    ClientToScreen(window->hwnd, &origin);
    RECT moved = HeadlessDriver::WindowRect(native);
    EXPECT_EQ(moved.left, origin.x);
    EXPECT_EQ(moved.right - moved.left, 60);
    unborn.GetPosition(x, y);
    unborn.GetSize(width, height);
    EXPECT_EQ(x, origin.x);
    EXPECT_EQ(y, origin.y);
    EXPECT_EQ(width, 60);
    EXPECT_EQ(height, 30);
    unborn.Enable(false);
    EXPECT_FALSE(unborn.IsEnabled());
    unborn.Enable(true);
    EXPECT_TRUE(unborn.IsEnabled());
}

TEST_F(FenetreRouting, FindFenetreWalksUpFromNestedControls) {
    auto* tab = &window->Add<TestControl>(journal, "tab", 1);
    // Controls of a tab page are native children of the tab control.
    HWND savedWindow = window->hwnd;
    // Add makes a control inside window->hwnd, so lending it the tab's handle for one call nests
    // the new control natively while the window still lists it. The handle must be restored before
    // the lookups, which compare against it.
    window->hwnd = tab->hwnd;
    auto* inner = &window->Add<TestControl>(journal, "inner", 1);
    window->hwnd = savedWindow;
    EXPECT_EQ(GetParent(inner->hwnd), tab->hwnd);
    // The climb goes from inner through tab to the window, though tab is a control and no Fenetre.
    EXPECT_EQ(Fenetre::FindFenetre(inner->hwnd), window);
    EXPECT_EQ(window->FindWidget(inner->hwnd), inner);
    EXPECT_EQ(window->FindWidget(window->hwnd), window);
    // Both lookups accept a null handle and answer null.
    EXPECT_EQ(window->FindWidget(nullptr), nullptr);
    EXPECT_EQ(Fenetre::FindFenetre(nullptr), nullptr);
}

// A main window keeps its thick frame even with CANRESIZE 0. When a resource is repeated the later
// value wins: HASSYSTEMMENU goes from 1 to 0 in the last row, so no system menu is expected.
TEST(FenetreStyles, KindAndResourcesGiveTheFrame) {
    HeadlessDriver driver;
    Journal journal;
    struct {
        const char* what;
        std::int32_t kind;
        ResourceList resources;
        DWORD present;
        DWORD absent;
    } cases[] = {
        {"main window, CANRESIZE 0",
         Fenetre::kMainWindow,
         {{"CANRESIZE", 0}},
         WS_OVERLAPPEDWINDOW | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
         0},
        {"resizable tool window",
         Fenetre::kToolWindow,
         {{"CANRESIZE", 1}},
         WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
         WS_MINIMIZEBOX},
        {"dialog without resources",
         Fenetre::kModalDialog,
         {},
         WS_CAPTION | WS_SYSMENU,
         WS_THICKFRAME},
        {"the second value counts, BIDON changes nothing",
         Fenetre::kModalDialog,
         {{"HASCAPTION", 0},
          {"BIDON", 7},
          {"BIDON", "any"},
          {"HASSYSTEMMENU", 1},
          {"HASCAPTION", 0},
          {"HASSYSTEMMENU", 0}},
         0,
         WS_CAPTION | WS_SYSMENU},
    };
    for (const auto& c : cases) {
        TestWindow window(journal, nullptr, c.kind, c.resources);
        DWORD style = static_cast<DWORD>(GetWindowLong(window.hwnd, GWL_STYLE));
        // WS_CAPTION is made of two bits, so the result is compared with the whole mask: one bit
        // of it is not enough. The check after it fails on a single unwanted bit.
        EXPECT_EQ(style & c.present, c.present) << c.what;
        EXPECT_EQ(style & c.absent, 0u) << c.what;
        DWORD exStyle = static_cast<DWORD>(GetWindowLong(window.hwnd, GWL_EXSTYLE));
        EXPECT_EQ(exStyle & (WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES),
                  WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES)
            << c.what;
        // The extended tool window style must be there for tool windows and missing for the other
        // kinds, hence the comparison of two booleans.
        EXPECT_EQ((exStyle & WS_EX_TOOLWINDOW) != 0, c.kind == Fenetre::kToolWindow) << c.what;
    }
}

TEST(FenetreStyles, OnlyBothMinusOneTakeTheDefaultPosition) {
    HeadlessDriver driver;
    Journal journal;
    // Just one coordinate is -1, so both are taken as given and the window starts one pixel left
    // of the screen's edge.
    TestWindow literal(journal, nullptr, Fenetre::kToolWindow, {}, -1, 100);
    RECT rect = HeadlessDriver::WindowRect(literal.hwnd);
    EXPECT_EQ(rect.left, -1);
    EXPECT_EQ(rect.top, 100);
}

TEST(FenetreResourcesDeathTest, AnUnknownNameEndsTheProcessNamingIt) {
    HeadlessDriver driver;
    Journal journal;
    // The window is built in a child process, which must exit with code 255 and print a matching
    // message, so this process survives. Names are case-sensitive: canresize is unknown although
    // CANRESIZE exists.
    EXPECT_EXIT(TestWindow(journal, nullptr, Fenetre::kToolWindow, {{"canresize", 1}}),
                testing::ExitedWithCode(255),
                "Fatal error at Fenetre line [0-9]+ because Unknown resource canresize returned "
                "error 0");
    EXPECT_EXIT(TestWindow(journal, nullptr, Fenetre::kToolWindow, {{"ICON", 111}}),
                testing::ExitedWithCode(255), "because Unknown resource ICON returned error 0");
    // The name is known here, but it takes a number, so the text yes gives a different message.
    EXPECT_EXIT(TestWindow(journal, nullptr, Fenetre::kToolWindow, {{"CANRESIZE", "yes"}}),
                testing::ExitedWithCode(255), "because Bad value for resource CANRESIZE");
}

TEST(FenetreLifecycle, DestructionUnlistsAndDestroysChildrenLastFirst) {
    HeadlessDriver driver;
    RecordingClass controls(kControlClass);
    Journal journal;
    std::vector<std::string> destroyed;
    auto* window = new TestWindow(journal, nullptr, Fenetre::kToolWindow);
    window->Add<TestControl>(journal, "first", 1, &destroyed);
    auto* second = &window->Add<TestControl>(journal, "second", 1, &destroyed);
    window->Add<TestControl>(journal, "third", 1, &destroyed);
    HWND secondWindow = second->hwnd;
    // Remove destroys the control at once, which puts second ahead of the others in the list; its
    // handle was saved because the object is gone afterwards.
    window->Remove(*second);  // an early destruction unlists the widget
    EXPECT_FALSE(IsWindow(secondWindow));
    ASSERT_EQ(window->Children().size(), 2u);
    EXPECT_EQ(Fenetre::allFenetres.back(), window);
    HWND native = window->hwnd;
    delete window;
    // The two controls left go in reverse order of adding, third before first.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"second", "third", "first"}));
    // The window was the sole Fenetre alive, so the global list must end up empty.
    EXPECT_TRUE(Fenetre::allFenetres.empty());
    EXPECT_FALSE(IsWindow(native));
}

TEST(FenetreLifecycle, AModalDialogShowsUntilHide) {
    HeadlessDriver driver;
    Journal journal;
    TestWindow other(journal, nullptr, Fenetre::kToolWindow);
    // The other window is the dialog's owner, which does not exempt it from having its input
    // dropped.
    TestWindow dialog(journal, &other, Fenetre::kModalDialog);
    // Queued before the loop starts: input and commands for the other window are
    // dropped, anything else reaches it, and the dialog's own input too.
    PostMessage(other.hwnd, WM_LBUTTONDOWN, 0, 0);
    PostMessage(other.hwnd, WM_COMMAND, MAKEWPARAM(40003, 0), 0);
    PostMessage(other.hwnd, WM_KEYDOWN, 'A', 0);
    PostMessage(other.hwnd, kPlainMessage, 0, 0);
    PostMessage(dialog.hwnd, WM_LBUTTONDOWN, 0, 0);
    // Posted last, since it ends the loop and messages queued after it would stay undelivered.
    // With no main window the loop does not wait for input, so the whole sequence has to be queued
    // before Show.
    PostMessage(dialog.hwnd, kHideMessage, 0, 0);
    journal.clear();
    // Blocks until the queued hide message is handled.
    dialog.Show();
    EXPECT_EQ(dialog.modalActive, 0);
    EXPECT_FALSE(HeadlessDriver::Visible(dialog.hwnd));
    std::vector<std::pair<HWND, UINT>> delivered;
    for (const Seen& seen : journal) {
        // Looks at OnMessage entries alone, so a message is counted once, and leaves out those the
        // system sends when a window is shown or hidden. What remains is the kinds of message
        // posted above.
        if (seen.who == "OnMessage" && (seen.message >= WM_USER || seen.message == WM_LBUTTONDOWN ||
                                        seen.message == WM_COMMAND || seen.message == WM_KEYDOWN)) {
            delivered.emplace_back(seen.hwnd, seen.message);
        }
    }
    EXPECT_EQ(delivered, (std::vector<std::pair<HWND, UINT>>{{other.hwnd, kPlainMessage},
                                                             {dialog.hwnd, WM_LBUTTONDOWN},
                                                             {dialog.hwnd, kHideMessage}}));
}

TEST(FenetreLifecycle, AModalDialogReturnsWhenNoMainWindowIsLeft) {
    HeadlessDriver driver;
    Journal journal;
    TestWindow dialog(journal, nullptr, Fenetre::kModalDialog);
    // Empties the queue of messages left from creation, so Show finds nothing to handle.
    driver.RunUntilIdle();
    dialog.Show();  // an empty queue and no main window: the loop ends
    // The loop ended without Hide, so the dialog is still on the screen.
    EXPECT_TRUE(HeadlessDriver::Visible(dialog.hwnd));
}

// A control whose click may destroy its own window, as a deck window's close
// button does, and which goes on using its own members after that.
class ClosingControl : public Widget {
  public:
    // The callback is moved into the control, so its captures live exactly as long as the control
    // does.
    ClosingControl(Fenetre* parent, std::vector<std::string>& events, std::function<void()> click)
        : Widget(parent, 5, 6, 40, 20, "close"), events(events), click(std::move(click)) {
        style |= WS_CHILD | WS_VISIBLE;
        CreateControl(kControlClass, "ClosingControl", __LINE__, false);
    }
    // Reads the inherited name, which is still valid here because the base class is destroyed
    // after this body.
    ~ClosingControl() override { events.push_back(*name + " destroyed"); }
    int HandleMessage(HWND, UINT message, WPARAM, LPARAM) override {
        // Other messages, such as those sent while the control is made or destroyed, must not run
        // the click a second time.
        if (message != WM_COMMAND) {
            return 1;
        }
        // The window or this control may have been removed when this returns. The next line still
        // uses name and events, so the object's destruction has to wait until the handler is done.
        click();
        events.push_back(*name + " handler returned");
        return 1;
    }

    std::vector<std::string>& events;
    std::function<void()> click;
};

TEST(FenetreLifecycle, AControlOutlivesItsWindowUntilItsHandlerReturns) {
    HeadlessDriver driver;
    RecordingClass controls(kControlClass);
    struct {
        const char* what;
        bool destroysWindow;  // or removes the control only
        std::vector<std::string> events;
    } cases[] = {
        {"the click destroys the window", true, {"close handler returned", "close destroyed"}},
        {"the click removes the control",
         false,
         {"close handler returned", "close destroyed", "OnMessage"}},
    };
    for (const auto& c : cases) {
        Journal journal;
        std::vector<std::string> events;
        auto* window = new TestWindow(journal, nullptr, Fenetre::kToolWindow);
        // Declared before Add because the callback refers to it by reference; it is filled in by
        // the time a click can arrive.
        ClosingControl* control = nullptr;
        control = &window->Add<ClosingControl>(events, [&] {
            if (c.destroysWindow) {
                // The callback is stored in a control of this window, and the next line still uses
                // its captures, which works only because the control outlives the click. The null
                // then tells the end of the loop that nothing is left to delete.
                delete window;
                window = nullptr;
            } else {
                window->Remove(*control);
            }
        });
        HWND native = control->hwnd;
        journal.clear();
        // Copied in advance, since the window object may not exist after the message.
        HWND target = window->hwnd;
        SendMessage(target, WM_COMMAND, MAKEWPARAM(1, 0), reinterpret_cast<LPARAM>(native));
        // Journal entries are added after the run, so OnMessage always comes last in events; its
        // place says whether it was called, not when. It is missing when the click destroyed the
        // window, because the command then goes no further.
        for (const Seen& seen : journal) {
            if (seen.message == WM_COMMAND) {
                events.push_back(seen.who);
            }
        }
        EXPECT_EQ(events, c.events) << c.what;
        EXPECT_FALSE(IsWindow(native)) << c.what;
        if (window != nullptr) {
            EXPECT_TRUE(window->Children().empty()) << c.what;
            delete window;
        }
    }
}

// Stands for a drawing area: a listed widget without a native window.
class Area : public Widget {
  public:
    // The null name and the absence of a CreateControl call leave it with nothing but a rectangle:
    // 50 by 60 at 30, 40.
    Area(Fenetre* parent) : Widget(parent, 30, 40, 50, 60, nullptr) {}
    int HandleMessage(HWND, UINT, WPARAM, LPARAM) override { return 1; }
};

class PaintWindow : public Fenetre {
  public:
    PaintWindow() : Fenetre(nullptr, 0, 0, 300, 200, "Paint", kToolWindow) {}
    int OnMessage(HWND handle, UINT message, WPARAM, LPARAM) override {
        if (message == WM_PAINT) {
            RECT rect{};
            // Reads the area to repaint while it is still marked; FALSE asks Windows not to erase
            // the background.
            GetUpdateRect(handle, &rect, FALSE);
            painted.push_back(rect);
        }
        return 1;
    }
    std::vector<RECT> painted;
};

// RECT has no equality operator, so the edges are compared as a tuple.
std::tuple<LONG, LONG, LONG, LONG> Edges(const RECT& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

TEST(FenetreLifecycle, DrawingAreasAreRepaintedAtOnceOrLater) {
    HeadlessDriver driver;
    PaintWindow window;
    Area& area = window.AddDrawingArea<Area>();
    // Windows sends no WM_PAINT to a hidden window, so it is shown and its first full repaint is
    // cleared away below.
    window.ShowNative(SW_SHOW);
    driver.RunUntilIdle();
    window.painted.clear();
    // Paints before returning, so the result can be checked without running the queue. The
    // rectangle is the area alone: 30 + 50 = 80 and 40 + 60 = 100.
    window.RefreshDrawingAreas();
    ASSERT_EQ(window.painted.size(), 1u);
    EXPECT_EQ(Edges(window.painted[0]), Edges(RECT{30, 40, 80, 100}));
    window.painted.clear();
    // Only asks for the repaint, which arrives once the queue runs. More than one paint may come
    // then, so the check needs at least one and looks at the first.
    window.PostRefreshDrawingAreas();
    EXPECT_TRUE(window.painted.empty());
    driver.RunUntilIdle();
    ASSERT_FALSE(window.painted.empty());
    EXPECT_EQ(Edges(window.painted[0]), Edges(RECT{30, 40, 80, 100}));
    window.Remove(area);  // unlisted from both lists
    EXPECT_TRUE(window.Children().empty());
    EXPECT_TRUE(window.DrawingAreas().empty());
}

}  // namespace
