/*
 * Checks which pixels reach the display when windows paint: the order of parents and children,
 * clipping, erasing, the menu bar, drawing through GetDC and the life of a window's surface. Both
 * window classes share the handler Paint, which looks up a painter for the window and runs it
 * between BeginPaint and EndPaint. A test creates windows, sets painters where it needs them, lets
 * the driver run until idle, and then reads pixels and present counts of the top window. Pixel
 * positions count from the top window's corner, menu bar included.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/WindowPainting.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
#include "support/HeadlessDriver.h"
#include "support/RecordingWindow.h"

using namespace platform;
using testing_support::HeadlessDriver;
using testing_support::RecordingClass;

namespace {

// Paint handlers by window; a window without one leaves WM_PAINT to the
// default processing, which erases with the class brush.
std::map<HWND, std::function<void(HWND, const PAINTSTRUCT&)>> painters;
std::map<HWND, int> erases;
bool eraseItself = false;

// The windows' handler: true when it answered the message itself.
bool Paint(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message == WM_ERASEBKGND) {
        ++erases[hwnd];
        // A result of 1 tells the sender that the background is done. Otherwise the message is
        // counted but left to the default processing, which fills with the class brush.
        if (eraseItself) {
            *result = 1;
            return true;
        }
    }
    if (message == WM_PAINT) {
        auto it = painters.find(hwnd);
        if (it != painters.end()) {
            PAINTSTRUCT paint{};
            // BeginPaint sends WM_ERASEBKGND when an erase is pending, so this handler is entered
            // again before the painter runs, and fErase is settled by then.
            HDC dc = BeginPaint(hwnd, &paint);
            EXPECT_NE(dc, nullptr);
            auto painter = it->second;  // the handler may replace itself
            painter(hwnd, paint);
            EndPaint(hwnd, &paint);
            *result = 0;
            return true;
        }
    }
    return false;
}

// Differs from every colour the painters use, so such a pixel can only come from the class brush.
constexpr COLORREF kChildColor = RGB(200, 0, 0);

class GraphicsPainting : public testing::Test {
  protected:
    void SetUp() override {
        // The maps and the flag are globals and would otherwise carry over from the test before.
        // The handlers have to be set before a test creates its first window.
        painters.clear();
        erases.clear();
        eraseItself = false;
        topClass.handler = Paint;
        childClass.handler = Paint;
    }
    void TearDown() override {
        ResetThreadWindowState();
        // Some painters refer to locals of the test body, which are gone by now, so none may be
        // left for a later test.
        painters.clear();
    }

    HWND Top(int width, int height, HMENU menu = nullptr) {
        return CreateWindowEx(0, "PaintTop", "top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, width,
                              height, nullptr, menu, GetModuleHandle(nullptr), nullptr);
    }
    HWND Child(HWND parent, int x, int y, int width, int height) {
        return CreateWindowEx(0, "PaintChild", "child", WS_CHILD | WS_VISIBLE, x, y, width, height,
                              parent, nullptr, GetModuleHandle(nullptr), nullptr);
    }
    // Reads a pixel in coordinates of the top window's surface. A position outside it, or a window
    // not shown yet, gives CLR_INVALID, which is no valid colour.
    COLORREF Shown(HWND top, int x, int y) {
        const Framebuffer* shown = driver.Shown(top);
        if (!shown || x < 0 || y < 0 || x >= shown->width || y >= shown->height) {
            return CLR_INVALID;
        }
        return ColorFromPixel(shown->At(x, y));
    }
    int Presents(HWND top) {
        const auto* native = driver.Backend().Find(top);
        return native ? native->presents : -1;
    }

    HeadlessDriver driver;
    // The child class's brush, deleted once the class is gone.
    struct ChildBrush {
        HBRUSH handle = CreateSolidBrush(kChildColor);
        ~ChildBrush() { DeleteObject(handle); }
    } childBrush;
    RecordingClass topClass{"PaintTop", 0, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)};
    // The brush must stay declared above this member: members are destroyed in reverse order, and
    // the class uses the handle until it is gone.
    RecordingClass childClass{"PaintChild", 0, childBrush.handle};
};

// A positive grow pushes the fill past the client area on every side, so what stays visible shows
// the clipping.
void FillClient(HDC dc, HWND hwnd, COLORREF color, int grow = 0) {
    RECT client{};
    GetClientRect(hwnd, &client);
    InflateRect(&client, grow, grow);
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
}

TEST_F(GraphicsPainting, ParentsPaintFirstAndChildrenStayInsideThemselves) {
    HWND top = Top(200, 120);
    HWND child = Child(top, 20, 30, 50, 40);
    // In top's coordinates the child covers 20 to 70 across and 30 to 70 down, and the grandchild
    // starts at 20 + 40 = 60 and 30 + 30 = 60. Of its 30 by 30 pixels only those from 60 to 69
    // each way are inside the child, which is why 69 is green and 70 is not.
    HWND grandchild = Child(child, 40, 30, 30, 30);  // sticks out of its parent
    ASSERT_TRUE(top && child && grandchild);
    // The parent paints over where the child is; the child is painted after it.
    painters[top] = [](HWND hwnd, const PAINTSTRUCT& paint) {
        FillClient(paint.hdc, hwnd, RGB(0, 0, 200));
    };
    painters[grandchild] = [](HWND hwnd, const PAINTSTRUCT& paint) {
        FillClient(paint.hdc, hwnd, RGB(0, 200, 0), 100);  // far beyond itself
    };
    driver.RunUntilIdle();
    ASSERT_NE(driver.Shown(top), nullptr);
    EXPECT_EQ(driver.Shown(top)->width, 200);
    EXPECT_EQ(driver.Shown(top)->height, 120);
    EXPECT_EQ(Shown(top, 5, 5), RGB(0, 0, 200));
    EXPECT_EQ(Shown(top, 25, 35), kChildColor);     // the child erased with its class brush
    EXPECT_EQ(Shown(top, 65, 65), RGB(0, 200, 0));  // the grandchild inside the child
    EXPECT_EQ(Shown(top, 69, 69), RGB(0, 200, 0));
    EXPECT_EQ(Shown(top, 70, 69), RGB(0, 0, 200));  // cut at the child's right edge
    EXPECT_EQ(Shown(top, 65, 70), RGB(0, 0, 200));  // and bottom edge
    EXPECT_EQ(Shown(top, 59, 59), kChildColor);
    EXPECT_EQ(Presents(top), 1) << "one present once the whole tree is painted";
    driver.RunUntilIdle();
    EXPECT_EQ(Presents(top), 1) << "nothing changed, nothing presented";
}

TEST_F(GraphicsPainting, ChildrenOfAClipChildrenParentPaintAgainOverIt) {
    HWND top =
        CreateWindowEx(0, "PaintTop", "top", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 50,
                       60, 100, 80, nullptr, nullptr, GetModuleHandle(nullptr), nullptr);
    // Has no painter, so each of its paints is an erase with the class brush.
    HWND child = Child(top, 10, 10, 30, 20);
    painters[top] = [](HWND hwnd, const PAINTSTRUCT& paint) {
        FillClient(paint.hdc, hwnd, RGB(0, 0, 200));
    };
    driver.RunUntilIdle();
    EXPECT_EQ(Shown(top, 15, 15), kChildColor);
    // Only the parent is invalid; the window system leaves its children alone.
    InvalidateRect(top, nullptr, FALSE);
    driver.RunUntilIdle();
    EXPECT_EQ(Shown(top, 15, 15), kChildColor);
    EXPECT_EQ(Shown(top, 5, 5), RGB(0, 0, 200));
    // The repaint of the child must leave nothing pending on it, or it would be painted once more.
    EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE));
}

TEST_F(GraphicsPainting, TheUpdateRectangleLimitsPaintingAndEraseIsAsked) {
    HWND top = Top(100, 80);
    int paints = 0;
    RECT lastPaint{};
    BOOL lastErase = TRUE;
    // The painter holds these locals by reference, so a new value for color takes effect at the
    // next paint.
    COLORREF color = RGB(10, 10, 10);
    painters[top] = [&](HWND hwnd, const PAINTSTRUCT& paint) {
        ++paints;
        lastPaint = paint.rcPaint;
        lastErase = paint.fErase;
        FillClient(paint.hdc, hwnd, color);
    };
    driver.RunUntilIdle();
    ASSERT_EQ(paints, 1);
    const int presents = Presents(top);

    color = RGB(250, 250, 0);
    erases.clear();
    // Right and bottom are exclusive: column 29 and row 24 are the last inside. The painter fills
    // the whole client area, so the pixels just outside keep the old colour only through clipping.
    RECT part{10, 20, 30, 25};
    InvalidateRect(top, &part, FALSE);
    driver.RunUntilIdle();
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(lastPaint.left * 1000 + lastPaint.top, 10 * 1000 + 20);
    EXPECT_EQ(lastPaint.right * 1000 + lastPaint.bottom, 30 * 1000 + 25);
    EXPECT_EQ(erases[top], 0) << "no erase was asked";
    EXPECT_EQ(Shown(top, 10, 20), RGB(250, 250, 0));
    EXPECT_EQ(Shown(top, 29, 24), RGB(250, 250, 0));
    EXPECT_EQ(Shown(top, 30, 24), RGB(10, 10, 10)) << "outside the update rectangle";
    EXPECT_EQ(Shown(top, 9, 20), RGB(10, 10, 10));
    EXPECT_EQ(Presents(top), presents + 1);

    // Erasing: the class brush fills the update rectangle unless the window
    // erases itself, which the paint then learns from fErase.
    painters[top] = [&](HWND, const PAINTSTRUCT& paint) { lastErase = paint.fErase; };
    // The painter now draws nothing, so the window colour found afterwards comes from the erase
    // alone.
    InvalidateRect(top, nullptr, TRUE);
    driver.RunUntilIdle();
    EXPECT_EQ(erases[top], 1);
    EXPECT_FALSE(lastErase);
    EXPECT_EQ(Shown(top, 50, 50), GetSysColor(COLOR_WINDOW));
    eraseItself = true;
    InvalidateRect(top, nullptr, TRUE);
    driver.RunUntilIdle();
    EXPECT_EQ(erases[top], 2);
    EXPECT_FALSE(lastErase);
}

TEST_F(GraphicsPainting, MenuBarLiesAboveTheClientArea) {
    HMENU bar = CreateMenu();
    AppendMenu(bar, MF_STRING, 1, "&File");
    HWND top = Top(120, 90, bar);
    ASSERT_NE(top, nullptr);
    painters[top] = [](HWND hwnd, const PAINTSTRUCT& paint) {
        SetPixel(paint.hdc, 0, 0, RGB(1, 2, 3));
        RECT client{};
        GetClientRect(hwnd, &client);
        SetPixel(paint.hdc, client.right - 1, client.bottom - 1, RGB(4, 5, 6));
        SetPixel(paint.hdc, 0, -1, RGB(7, 8, 9));  // above the client area: not drawn
    };
    driver.RunUntilIdle();
    const int menu = GetSystemMetrics(SM_CYMENU);
    RECT frame{};
    GetWindowRect(top, &frame);
    ASSERT_NE(driver.Shown(top), nullptr);
    // The surface covers the whole window; client row 0 is surface row SM_CYMENU, and the client's
    // last pixel is the surface's last.
    EXPECT_EQ(driver.Shown(top)->height, frame.bottom - frame.top);
    EXPECT_EQ(Shown(top, 0, menu), RGB(1, 2, 3));
    EXPECT_EQ(Shown(top, driver.Shown(top)->width - 1, driver.Shown(top)->height - 1),
              RGB(4, 5, 6));
    EXPECT_NE(Shown(top, 0, menu - 1), RGB(7, 8, 9));
}

TEST_F(GraphicsPainting, MenuBarShowsItsItemsOnTheMenuColour) {
    HMENU bar = CreateMenu();
    AppendMenu(bar, MF_STRING, 1, "&File");
    AppendMenu(bar, MF_STRING | MF_GRAYED, 2, "&Help");
    HWND top = Top(200, 90, bar);
    driver.RunUntilIdle();
    const int menu = GetSystemMetrics(SM_CYMENU);
    const Framebuffer* shown = driver.Shown(top);
    ASSERT_NE(shown, nullptr);
    // Ink of each item, as the leftmost and rightmost inked columns.
    int darkLeft = shown->width, darkRight = -1, greyLeft = shown->width;
    for (int y = 0; y < menu; ++y) {
        for (int x = 0; x < shown->width; ++x) {
            // Only exact matches count, so blended glyph edges are passed over. With no grey pixel
            // at all greyLeft would stay at the width, 200, and fail the check against 120.
            const COLORREF c = ColorFromPixel(shown->At(x, y));
            if (c == GetSysColor(COLOR_MENUTEXT)) {
                darkLeft = std::min(darkLeft, x);
                darkRight = std::max(darkRight, x);
            }
            if (c == GetSysColor(COLOR_GRAYTEXT)) greyLeft = std::min(greyLeft, x);
        }
    }
    EXPECT_EQ(Shown(top, shown->width - 1, 1), GetSysColor(COLOR_MENU));
    EXPECT_GE(darkLeft, 5);
    EXPECT_LT(darkRight, greyLeft) << "the greyed item follows the first";
    EXPECT_LT(greyLeft, 120);
    EXPECT_EQ(Shown(top, 100, menu), GetSysColor(COLOR_WINDOW)) << "the client area below";
    EXPECT_TRUE(driver.SaveScreenshot(top, "GraphicsMenuBarScreenshot.png"));
}

TEST_F(GraphicsPainting, GetDcDrawsOutsidePaintingAndIsShownOnRelease) {
    HWND top = Top(60, 40);
    HWND child = Child(top, 10, 10, 20, 10);
    driver.RunUntilIdle();
    const int presents = Presents(top);
    HDC dc = GetDC(child);
    ASSERT_NE(dc, nullptr);
    RECT box{};
    // The context's origin is the child's corner, so its pixel 0, 0 is 10, 10 of top, and the clip
    // box is the child's own 20 by 10.
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right * 100 + box.bottom, 20 * 100 + 10);
    SetPixel(dc, 0, 0, RGB(9, 9, 9));
    EXPECT_EQ(SetPixel(dc, 20, 0, RGB(9, 9, 9)), CLR_INVALID);
    EXPECT_EQ(ReleaseDC(child, dc), 1);
    EXPECT_EQ(Presents(top), presents + 1);
    EXPECT_EQ(Shown(top, 10, 10), RGB(9, 9, 9));
    EXPECT_EQ(ReleaseDC(child, dc), 0);

    // A context over no window measures text and draws nothing.
    HDC screen = GetDC(nullptr);
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32(screen, "Width", 5, &size));
    EXPECT_GT(size.cx, 0);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    // The address of a local is a non-null handle that belongs to no window.
    int notAWindow = 0;
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(&notAWindow)), nullptr);
}

TEST_F(GraphicsPainting, SurfaceFollowsTheWindowAndGoesWithIt) {
    HWND top = Top(80, 50);
    painters[top] = [](HWND hwnd, const PAINTSTRUCT& paint) {
        FillClient(paint.hdc, hwnd, RGB(0, 128, 255));
    };
    driver.RunUntilIdle();
    // With SWP_NOMOVE the two zeros are ignored and only the size changes. The check at 129, 69
    // then reads the last pixel of the new 130 by 70 surface.
    SetWindowPos(top, nullptr, 0, 0, 130, 70, SWP_NOMOVE | SWP_NOZORDER);
    InvalidateRect(top, nullptr, TRUE);
    driver.RunUntilIdle();
    ASSERT_NE(driver.Shown(top), nullptr);
    EXPECT_EQ(driver.Shown(top)->width, 130);
    EXPECT_EQ(driver.Shown(top)->height, 70);
    EXPECT_EQ(Shown(top, 129, 69), RGB(0, 128, 255));

    const std::string path = "GraphicsPaintingScreenshot.png";
    EXPECT_TRUE(driver.SaveScreenshot(top, path));
    EXPECT_GT(std::filesystem::file_size(path), 50u);
    EXPECT_NE(GetWindowSurface(top), nullptr);
    DestroyWindow(top);
    EXPECT_EQ(GetWindowSurface(top), nullptr);
}

}  // namespace
