/*
 * Builds one picture out of several windows and decides where pictures are stored. SaveDesktop
 * unites the window rectangles in a first pass, then in a second copies each surface to its offset
 * within that union and hands the result to the PNG writer.
 */
#include "support/Screenshots.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/graphics/Framebuffer.h"
#include "platform/graphics/Png.h"
#include "support/HeadlessDriver.h"

namespace testing_support {

std::string ScreenshotPath(const std::string& name) {
    const char* folder = std::getenv("PD_SCREENSHOTS");
    const std::filesystem::path path =
        folder != nullptr ? std::filesystem::path(folder)
                          : std::filesystem::temp_directory_path() / "pulsadeck-screens";
    std::filesystem::create_directories(path);
    return (path / (name + ".png")).string();
}

bool SaveDesktop(HeadlessDriver& driver, const std::vector<platform::HWND>& windows,
                 const std::string& path) {
    if (windows.empty()) return false;
    // Starts from a real rectangle, not a zero one, which would stretch the union to the screen
    // origin.
    platform::RECT bounds = HeadlessDriver::WindowRect(windows.front());
    for (platform::HWND window : windows) {
        const platform::RECT rect = HeadlessDriver::WindowRect(window);
        bounds.left = std::min(bounds.left, rect.left);
        bounds.top = std::min(bounds.top, rect.top);
        bounds.right = std::max(bounds.right, rect.right);
        bounds.bottom = std::max(bounds.bottom, rect.bottom);
    }
    constexpr int kMargin = 8;
    platform::Framebuffer desktop(bounds.right - bounds.left + 2 * kMargin,
                                  bounds.bottom - bounds.top + 2 * kMargin, 0xFF707880u);
    // Windows later in the list cover earlier ones, so callers pass the topmost last. One window
    // without a surface fails the whole call before a file is written.
    for (platform::HWND window : windows) {
        const platform::Framebuffer* shown = driver.Shown(window);
        if (shown == nullptr) return false;
        const platform::RECT rect = HeadlessDriver::WindowRect(window);
        // With a union starting at 40, a window at 100 lands at 100 - 40 + 8 = 68.
        const int left = rect.left - bounds.left + kMargin;
        const int top = rect.top - bounds.top + kMargin;
        for (int y = 0; y < shown->height && top + y < desktop.height; ++y) {
            for (int x = 0; x < shown->width && left + x < desktop.width; ++x) {
                desktop.Row(top + y)[left + x] = shown->At(x, y);
            }
        }
    }
    return platform::WritePng(desktop, path);
}

}  // namespace testing_support
