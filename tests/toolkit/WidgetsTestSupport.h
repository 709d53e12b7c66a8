#pragma once

// A shown tool window to put widgets on, the driver that runs it, and a record
// of what reaches the window's OnMessage from its controls.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/controls/CommCtrl.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
#include "resources/Resources.h"
#include "shell/globals.h"
#include "support/HeadlessDriver.h"
#include "toolkit/Fenetre.h"

namespace widgets_test {

using namespace platform;

// A message the window's OnMessage got, as it came.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    UINT notifyCode;  // for WM_NOTIFY
};

class PanelWindow : public Fenetre {
  public:
    explicit PanelWindow(int width = 420, int height = 300)
        : Fenetre(nullptr, 40, 40, width, height, "Panel", kToolWindow) {}

    int OnMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_COMMAND:
            case WM_HSCROLL:
            case WM_VSCROLL:
            case WM_USER + 17:
                received.push_back({message, wParam, lParam, 0});
                break;
            case WM_NOTIFY:
                received.push_back(
                    {message, wParam, lParam, reinterpret_cast<const NMHDR*>(lParam)->code});
                break;
            default:
                break;
        }
        return 1;
    }

    // What came from one control (lParam names it), or of one message.
    std::vector<Received> From(HWND control, UINT message) const {
        std::vector<Received> found;
        for (const Received& one : received) {
            if (one.message == message && reinterpret_cast<HWND>(one.lParam) == control) {
                found.push_back(one);
            }
        }
        return found;
    }
    int Count(UINT message) const {
        int count = 0;
        for (const Received& one : received) {
            count += one.message == message ? 1 : 0;
        }
        return count;
    }

    std::vector<Received> received;
};

class WidgetsTest : public testing::Test {
  protected:
    void SetUp() override {
        programInstance = GetModuleHandle(nullptr);
        RegisterProgramResources(programInstance);
        window = std::make_unique<PanelWindow>();
        window->Show();
        driver.Activate(window->hwnd);
        driver.RunUntilIdle();
    }
    void TearDown() override {
        window.reset();
        driver.RunUntilIdle();
    }

    // The centre of a control, in its own client coordinates.
    static POINT Centre(HWND control) {
        RECT client = testing_support::HeadlessDriver::ClientRect(control);
        return {client.right / 2, client.bottom / 2};
    }
    void ClickOn(HWND control) {
        POINT centre = Centre(control);
        driver.Click(control, centre.x, centre.y);
        driver.RunUntilIdle();
    }
    void Press(UINT key, unsigned modifiers = testing_support::kNoModifier) {
        driver.PressKey(key, modifiers);
        driver.RunUntilIdle();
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
        EXPECT_TRUE(driver.SaveScreenshot(window->hwnd, (path / (name + ".png")).string()));
    }

    testing_support::HeadlessDriver driver;
    std::unique_ptr<PanelWindow> window;
};

}  // namespace widgets_test
