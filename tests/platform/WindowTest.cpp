/*
 * Exercises the window layer's classes, creation, destruction, geometry, text, subclassing and
 * focus through its Win32-style calls, and compares the results with the messages a recording
 * window class logs and with what the headless driver's backend holds. A test usually clears the
 * log just before the step it examines, then reads back what that step sent. A handler set on the
 * recording class can look at a message first and answer it. The replacement procedures hand
 * messages on through file-wide pointers, which must be set before a window using them gets its
 * first message.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
#include "support/HeadlessDriver.h"
#include "support/RecordingWindow.h"

using namespace platform;
using testing_support::HeadlessDriver;
using testing_support::RecordingClass;

namespace {

// File-wide because a window procedure is a plain function pointer and can carry no state of its
// own; a test that counts calls resets it first.
int copiedProcedureCalls = 0;
WNDPROC originalProcedure = nullptr;

LRESULT CopiedProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ++copiedProcedureCalls;
    // Handing on matters during creation too: WM_NCCREATE needs the original's non-zero answer, or
    // the window would be refused.
    return CallWindowProc(originalProcedure, hwnd, message, wParam, lParam);
}

class WindowTest : public testing::Test {
  protected:
    // Declared before the recording class, so it is built first and destroyed last, and the class
    // exists only while the driver does.
    HeadlessDriver driver;
    RecordingClass windows{"RecordingWindow", CS_DBLCLKS};
};

TEST_F(WindowTest, ClassByAtomAndCopyWithAnotherProcedure) {
    HINSTANCE instance = GetModuleHandle(nullptr);
    WNDCLASSEX original{};
    ASSERT_NE(GetClassInfoEx(instance, "recordingwindow", &original), 0) << "names ignore case";
    EXPECT_EQ(original.style, static_cast<UINT>(CS_DBLCLKS));

    original.cbSize = sizeof original;
    // Saved before the field is overwritten; CopiedProcedure would otherwise have nothing to hand
    // on to, or would call itself.
    originalProcedure = original.lpfnWndProc;
    original.lpfnWndProc = CopiedProcedure;
    original.lpszClassName = "CopiedWindow";
    // A class may name a system colour in place of a brush, as its index plus one; the one keeps
    // index 0, COLOR_SCROLLBAR, from looking like no brush.
    original.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_SCROLLBAR + 1);
    ATOM copy = RegisterClassEx(&original);
    ASSERT_NE(copy, 0);
    EXPECT_EQ(RegisterClassEx(&original), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    // Windows of the copy run the new procedure, which hands on to the original.
    copiedProcedureCalls = 0;
    HWND hwnd = CreateWindowEx(0, MAKEINTATOM(copy), "copy", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50,
                               nullptr, nullptr, instance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_GT(copiedProcedureCalls, 0);
    // The recorder belongs to the original class, so a WM_CREATE in its log shows that the copied
    // procedure passed the message on.
    EXPECT_FALSE(windows.Of(WM_CREATE).empty());
    EXPECT_EQ(GetClassLongPtr(hwnd, GCLP_HBRBACKGROUND),
              static_cast<ULONG_PTR>(COLOR_SCROLLBAR + 1));

    // A class cannot go while a window of it exists; the same call succeeds once the window is
    // destroyed below.
    EXPECT_FALSE(UnregisterClass("CopiedWindow", instance));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterClass("CopiedWindow", instance));
    WNDCLASS gone{};
    EXPECT_FALSE(GetClassInfo(instance, "CopiedWindow", &gone));
}

TEST_F(WindowTest, CopyOfAGlobalControlClassServesTheProgram) {
    WNDCLASS control{CS_GLOBALCLASS | CS_DBLCLKS,
                     DefWindowProc,
                     0,
                     8,
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr,
                     "pdtestedit"};
    ASSERT_NE(RegisterClass(&control), 0);
    HINSTANCE program = GetModuleHandle(nullptr);
    WNDCLASSEX copy{};
    ASSERT_NE(GetClassInfoEx(program, "pdtestedit", &copy), 0)
        << "global classes serve every instance";
    EXPECT_EQ(copy.cbWndExtra, 8);
    copy.cbSize = sizeof copy;
    // Without this the copy would be registered as a global class as well, instead of one
    // belonging to the program.
    copy.style &= ~CS_GLOBALCLASS;
    copy.lpfnWndProc = CopiedProcedure;
    // The pointer is shared with the other tests, so it must be set again here before the copy's
    // first window is created.
    originalProcedure = DefWindowProc;
    copy.lpszClassName = "betterpdtestedit";
    ASSERT_NE(RegisterClassEx(&copy), 0);
    HWND top = windows.CreateTopLevel();
    // Registered with the null instance of the original: that is the program's.
    HWND field = CreateWindowEx(0, "betterpdtestedit", "", WS_CHILD, 0, 0, 10, 10, top, nullptr,
                                program, nullptr);
    EXPECT_NE(field, nullptr);
    // Takes the child with it, so no window of the copied class is left to block the unregistering
    // that follows.
    DestroyWindow(top);
    EXPECT_TRUE(UnregisterClass("betterpdtestedit", program));
    EXPECT_TRUE(UnregisterClass("pdtestedit", nullptr));
}

TEST_F(WindowTest, ClassRegisteredUnderAnIntegerAtom) {
    WNDCLASS description{CS_DBLCLKS,
                         DefWindowProc,
                         0,
                         0,
                         GetModuleHandle(nullptr),
                         nullptr,
                         nullptr,
                         nullptr,
                         MAKEINTRESOURCE(1000),
                         MAKEINTATOM(1020)};
    // A class named by an integer atom gets that same number back rather than a newly allocated
    // atom.
    EXPECT_EQ(RegisterClass(&description), 1020);
    HWND hwnd = CreateWindowEx(0, MAKEINTATOM(1020), "atom", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                               nullptr, GetModuleHandle(nullptr), nullptr);
    EXPECT_NE(hwnd, nullptr);
    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterClass(MAKEINTATOM(1020), GetModuleHandle(nullptr)));
}

TEST_F(WindowTest, UnknownClassFails) {
    HWND hwnd = CreateWindowEx(0, "NoSuchClass", "x", 0, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandle(nullptr), nullptr);
    EXPECT_EQ(hwnd, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(WindowTest, CreationSendsParameterAndText) {
    int marker = 7;
    void* seenParam = nullptr;
    std::string seenText;
    // Returning false leaves the message to its usual handling, so the handler only observes; the
    // text is read here to show that it is already set when WM_CREATE arrives.
    windows.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM lParam, LRESULT*) {
        if (message == WM_CREATE) {
            auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
            seenParam = create->lpCreateParams;
            seenText = HeadlessDriver::Text(hwnd);
        }
        return false;
    };
    HWND hwnd = windows.CreateTopLevel("Pulsadeck", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200, nullptr,
                                       &marker);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(seenParam, &marker);
    EXPECT_EQ(seenText, "Pulsadeck");
    std::vector<UINT> order = windows.Messages(hwnd);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], WM_NCCREATE);
    EXPECT_EQ(order[1], WM_CREATE);
    // A hidden window learns its size when first shown.
    EXPECT_TRUE(windows.Of(WM_SIZE).empty());
    ShowWindow(hwnd, SW_SHOW);
    ASSERT_EQ(windows.Of(WM_SIZE).size(), 1u);
    // Width is in the low word and height in the high one. The client area equals the full 300 by
    // 200, so a top-level window's frame takes no room here.
    EXPECT_EQ(windows.Of(WM_SIZE)[0].lParam, MAKELPARAM(300, 200));
    EXPECT_EQ(driver.Backend().Find(hwnd)->title, "Pulsadeck");
    EXPECT_TRUE(driver.Backend().Find(hwnd)->visible);
}

TEST_F(WindowTest, CreateReturningMinusOneDestroysTheWindow) {
    HWND refused = nullptr;
    windows.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT* result) {
        if (message != WM_CREATE) return false;
        // Creation returns null, so this is the only chance to learn the handle whose destruction
        // is checked afterwards.
        refused = hwnd;
        *result = -1;
        return true;
    };
    EXPECT_EQ(windows.CreateTopLevel(), nullptr);
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(IsWindow(refused));
    EXPECT_EQ(windows.Of(WM_NCDESTROY).size(), 1u);
}

TEST_F(WindowTest, DestroyOrderParentBeforeChildrenThenNcDestroyUpwards) {
    HWND top = windows.CreateTopLevel();
    HWND child = windows.CreateChild(top, 1, 0, 0, 50, 50);
    HWND grandchild = windows.CreateChild(child, 2, 0, 0, 10, 10);
    // Without WS_CHILD the parent argument makes top the owner, not the parent, although GetParent
    // reports it either way.
    HWND owned = windows.CreateTopLevel("owned", WS_OVERLAPPED, 0, 0, 20, 20, top);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    EXPECT_EQ(GetParent(owned), top);
    EXPECT_EQ(GetParent(grandchild), child);
    EXPECT_TRUE(IsChild(top, grandchild));
    // Focus and capture are put on descendants, so that destroying top has to clear both without
    // being asked about those windows directly.
    SetFocus(grandchild);
    SetCapture(child);
    windows.Clear();

    ASSERT_TRUE(DestroyWindow(top));
    std::vector<std::pair<HWND, UINT>> sequence;
    for (const auto& entry : windows.log) {
        // Other messages of the teardown, such as those of the focus change, are left out; only
        // the relative order of these two kinds counts.
        if (entry.message == WM_DESTROY || entry.message == WM_NCDESTROY) {
            sequence.emplace_back(entry.hwnd, entry.message);
        }
    }
    // The owned window is completely gone before top hears WM_DESTROY.
    std::vector<std::pair<HWND, UINT>> expected{
        {owned, WM_DESTROY},   {owned, WM_NCDESTROY},    {top, WM_DESTROY},
        {child, WM_DESTROY},   {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY},
        {child, WM_NCDESTROY}, {top, WM_NCDESTROY}};
    EXPECT_EQ(sequence, expected);
    for (HWND hwnd : {top, child, grandchild, owned}) EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(driver.Backend().Find(top), nullptr);
}

TEST_F(WindowTest, CallsOnInvalidHandlesFailCleanly) {
    HWND hwnd = windows.CreateTopLevel();
    DestroyWindow(hwnd);
    // Recognisable values, so that a write by the failing GetWindowRect would show. The text
    // buffer below is different: GetWindowText is expected to empty it.
    RECT rect{1, 2, 3, 4};
    char text[8] = "x";
    struct Case {
        const char* call;
        bool failed;
    };
    SetLastError(0);
    // The calls run in order while this list is built, before the first check; the last error read
    // afterwards is therefore what the whole series left behind, not one call's result.
    std::vector<Case> cases{
        {"PostMessage", PostMessage(hwnd, WM_USER, 0, 0) == FALSE},
        {"SendMessage", SendMessage(hwnd, WM_USER, 0, 0) == 0},
        {"DestroyWindow", DestroyWindow(hwnd) == FALSE},
        {"ShowWindow", ShowWindow(hwnd, SW_SHOW) == FALSE},
        {"SetWindowPos", SetWindowPos(hwnd, nullptr, 0, 0, 1, 1, SWP_NOZORDER) == FALSE},
        {"GetWindowRect", GetWindowRect(hwnd, &rect) == FALSE},
        {"SetWindowText", SetWindowText(hwnd, "a") == FALSE},
        {"GetWindowText", GetWindowText(hwnd, text, sizeof text) == 0 && text[0] == '\0'},
        {"InvalidateRect", InvalidateRect(hwnd, nullptr, TRUE) == FALSE},
        {"SetTimer", SetTimer(hwnd, 1, 10, nullptr) == 0},
        {"SetFocus", SetFocus(hwnd) == nullptr},
        {"GetWindowLongPtr", GetWindowLongPtr(hwnd, GWLP_USERDATA) == 0},
        {"EnableWindow", EnableWindow(hwnd, FALSE) == FALSE},
        {"GetParent", GetParent(hwnd) == nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.failed) << c.call;
    }
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(rect.left, 1) << "a failed call leaves its output alone";
}

TEST_F(WindowTest, GeometryOfChildrenAndMenuBar) {
    HWND top = windows.CreateTopLevel("t", WS_OVERLAPPEDWINDOW, 100, 50, 300, 200);
    HWND child = windows.CreateChild(top, 5, 10, 20, 60, 40, WS_CHILD | WS_VISIBLE | WS_BORDER);
    RECT rect = HeadlessDriver::WindowRect(child);
    // The child's place is relative to its parent's client area: 100 + 10 across and 50 + 20 down.
    EXPECT_EQ(rect.left, 110);
    EXPECT_EQ(rect.top, 70);
    RECT client = HeadlessDriver::ClientRect(child);
    // The border takes one pixel on each side, so 60 by 40 leaves 58 by 38. It also shifts the
    // client origin, which is why the point mapped below lands on 11 and 21, not 10 and 20.
    EXPECT_EQ(client.right, 58);
    EXPECT_EQ(client.bottom, 38);
    POINT point{0, 0};
    MapWindowPoints(child, top, &point, 1);
    EXPECT_EQ(point.x, 11);
    EXPECT_EQ(point.y, 21);
    EXPECT_EQ(GetDlgItem(top, 5), child);
    EXPECT_EQ(GetDlgCtrlID(child), 5);

    HMENU menu = CreateMenu();
    AppendMenu(menu, MF_STRING, 1, "&One");
    SetMenu(top, menu);
    int bar = GetSystemMetrics(SM_CYMENU);
    // The menu bar is cut from the top of the client area: the client loses its height and the
    // child moves down by as much on the screen.
    EXPECT_EQ(HeadlessDriver::ClientRect(top).bottom, 200 - bar);
    EXPECT_EQ(HeadlessDriver::WindowRect(child).top, 70 + bar);

    windows.Clear();
    ASSERT_TRUE(SetWindowPos(child, nullptr, 15, 25, 80, 45, SWP_NOZORDER | SWP_NOACTIVATE));
    ASSERT_EQ(windows.Of(WM_SIZE).size(), 1u);
    EXPECT_EQ(windows.Of(WM_SIZE)[0].lParam, MAKELPARAM(78, 43));
    ASSERT_EQ(windows.Of(WM_MOVE).size(), 1u);
    windows.Clear();
    // SWP_NOMOVE makes the zero position ignored, so the child stays at 100 + 15 = 115.
    SetWindowPos(child, nullptr, 0, 0, 90, 45, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(windows.Of(WM_MOVE).empty()) << "a resize alone does not move";
    EXPECT_EQ(HeadlessDriver::WindowRect(child).left, 115);
}

TEST_F(WindowTest, TextEnableAndFieldsThroughMessages) {
    HWND hwnd = windows.CreateTopLevel("before");
    ASSERT_TRUE(SetWindowText(hwnd, "après"));
    EXPECT_EQ(HeadlessDriver::Text(hwnd), "après");
    // Lengths are in bytes: the accented letter takes two in UTF-8, so five characters make six.
    EXPECT_EQ(GetWindowTextLength(hwnd), 6);
    char small[4];
    EXPECT_EQ(GetWindowText(hwnd, small, sizeof small), 3);
    EXPECT_STREQ(small, "apr");
    char cut[5];
    // Four bytes would fit beside the terminator, but the fourth is only the first half of the
    // accented letter, so the text is cut after three.
    EXPECT_EQ(GetWindowText(hwnd, cut, sizeof cut), 3) << "no half character";
    EXPECT_EQ(driver.Backend().Find(hwnd)->title, "après");

    windows.Clear();
    // The result tells whether the window was disabled before the call: false the first time, true
    // when it is enabled again.
    EXPECT_FALSE(EnableWindow(hwnd, FALSE));
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    EXPECT_TRUE(EnableWindow(hwnd, TRUE));
    EXPECT_EQ(windows.Of(WM_ENABLE).size(), 2u);

    SetWindowLongPtr(hwnd, GWLP_USERDATA, 1234);
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_USERDATA), 1234);
    SetWindowLongPtr(hwnd, 0, -5);
    EXPECT_EQ(GetWindowLongPtr(hwnd, 0), -5);
    // The offset lies beyond the window's extra bytes. A stored zero would read the same, so the
    // last error has to tell the two apart.
    EXPECT_EQ(GetWindowLongPtr(hwnd, 64), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
}

int subclassCalls = 0;
WNDPROC subclassNext = nullptr;
LRESULT Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Answered here and not handed on, so the recording procedure beneath never logs it.
    if (message == WM_USER + 1) {
        ++subclassCalls;
        return 0;
    }
    return CallWindowProc(subclassNext, hwnd, message, wParam, lParam);
}

TEST_F(WindowTest, SubclassingThroughTheProcedureField) {
    HWND hwnd = windows.CreateTopLevel();
    // The previous procedure is known only once the call returns, so no message may reach the
    // window before subclassNext is assigned.
    subclassNext = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
    ASSERT_NE(subclassNext, nullptr);
    windows.Clear();
    subclassCalls = 0;
    SendMessage(hwnd, WM_USER + 1, 0, 0);
    SendMessage(hwnd, WM_USER + 2, 0, 0);
    EXPECT_EQ(subclassCalls, 1);
    ASSERT_EQ(windows.log.size(), 1u);
    EXPECT_EQ(windows.log[0].message, WM_USER + 2);
}

TEST_F(WindowTest, FocusMovesWithMessagesAndLeavesDisabledWindows) {
    HWND top = windows.CreateTopLevel("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND a = windows.CreateChild(top, 1, 0, 0, 10, 10);
    HWND b = windows.CreateChild(top, 2, 20, 0, 10, 10);
    SetFocus(a);
    windows.Clear();
    EXPECT_EQ(SetFocus(b), a);
    ASSERT_EQ(windows.Of(WM_KILLFOCUS).size(), 1u);
    EXPECT_EQ(windows.Of(WM_KILLFOCUS)[0].hwnd, a);
    ASSERT_EQ(windows.Of(WM_SETFOCUS).size(), 1u);
    EXPECT_EQ(windows.Of(WM_SETFOCUS)[0].hwnd, b);
    EnableWindow(b, FALSE);
    EXPECT_EQ(GetFocus(), nullptr);
    // Null would also come back merely because nothing had focus before, so GetFocus is asked
    // again to show that the disabled window was refused.
    EXPECT_EQ(SetFocus(b), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
}

}  // namespace
