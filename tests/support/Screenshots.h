#pragma once

// Screenshots of windows to look at: where they go, and several top-level
// windows shown together as they lie on the screen.

#include <string>
#include <vector>

#include "platform/windows/WinTypes.h"

namespace testing_support {

class HeadlessDriver;

// NAME.png in $PD_SCREENSHOTS, or else in pulsadeck-screens under the
// temporary directory (made when missing).
std::string ScreenshotPath(const std::string& name);

// The windows' surfaces as last shown, each at its place on the screen, on a
// grey desktop that just holds them all, written as one PNG.
bool SaveDesktop(HeadlessDriver& driver, const std::vector<platform::HWND>& windows,
                 const std::string& path);

}  // namespace testing_support
