#pragma once

// A dark top-level window holding controls, with the driver that runs it and a
// record of what the controls send to their parent.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/controls/CommCtrl.h"
#include "platform/windows/Windows.h"
#include "support/HeadlessDriver.h"
#include "support/RecordingWindow.h"

namespace controls_test {

using namespace platform;

class ControlsTest : public testing::Test {
  protected:
    void SetUp() override {
        top =
            parents.CreateTopLevel("controls", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 420, 300);
        ASSERT_NE(top, nullptr);
        // WM_NOTIFY records live on the sender's stack: keep copies as they come.
        parents.handler = [this](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
            if (message != WM_NOTIFY) return false;
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            Notification copy{};
            copy.header = *header;
            char name[32] = {};
            GetClassName(header->hwndFrom, name, sizeof name);
            if (std::string(name) == WC_LISTVIEW)
                copy.item = *reinterpret_cast<const NMLISTVIEW*>(lParam);
            notifications.push_back(copy);
            *result = header->code == refusedCode ? TRUE : 0;
            return true;
        };
        driver.RunUntilIdle();
    }

    HWND Create(const char* className, const char* text, DWORD style, int x, int y, int width,
                int height, int id = 7, DWORD exStyle = 0) {
        HWND hwnd = CreateWindowEx(
            exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, top,
            reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr) << className;
        return hwnd;
    }

    // WM_COMMAND codes the parent received from the control, oldest first.
    std::vector<WORD> Commands(HWND control) const {
        std::vector<WORD> codes;
        for (const auto& received : parents.Of(WM_COMMAND)) {
            if (reinterpret_cast<HWND>(received.lParam) == control) {
                EXPECT_EQ(LOWORD(received.wParam), GetDlgCtrlID(control));
                codes.push_back(HIWORD(received.wParam));
            }
        }
        return codes;
    }

    // Saves the window as a PNG to look at, in $PD_SCREENSHOTS or else in
    // pulsadeck-screens under the temporary directory.
    void Screenshot(const std::string& name) {
        driver.RunUntilIdle();
        const char* folder = std::getenv("PD_SCREENSHOTS");
        std::filesystem::path path =
            folder ? std::filesystem::path(folder)
                   : std::filesystem::temp_directory_path() / "pulsadeck-screens";
        std::filesystem::create_directories(path);
        EXPECT_TRUE(driver.SaveScreenshot(top, (path / (name + ".png")).string()));
    }

    // The pixel the display shows at a point of a control.
    COLORREF Shown(HWND control, int x, int y) {
        driver.RunUntilIdle();
        POINT point{x, y};
        MapWindowPoints(control, top, &point, 1);
        const Framebuffer* surface = driver.Shown(top);
        EXPECT_NE(surface, nullptr);
        if (surface == nullptr) return CLR_INVALID;
        return ColorFromPixel(surface->At(point.x, point.y));
    }

    struct Notification {
        NMHDR header;
        NMLISTVIEW item;  // for list views
    };
    // WM_NOTIFY codes from the control, oldest first; the header checked.
    std::vector<UINT> Notifications(HWND control) const {
        std::vector<UINT> codes;
        for (const auto& note : notifications) {
            if (note.header.hwndFrom != control) continue;
            EXPECT_EQ(note.header.idFrom, static_cast<UINT_PTR>(GetDlgCtrlID(control)));
            codes.push_back(note.header.code);
        }
        return codes;
    }

    std::vector<Notification> notifications;
    UINT refusedCode = 0;  // the parent answers TRUE to this notification
    testing_support::HeadlessDriver driver;
    testing_support::RecordingClass parents{"ControlsParent"};
    HWND top = nullptr;
};

}  // namespace controls_test
