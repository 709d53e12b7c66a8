#pragma once

// A window class for tests that records the messages its windows receive and
// lets a test answer single messages its own way. Several may be registered at
// once; each records only its own windows.

#include <functional>
#include <string>
#include <vector>

#include "platform/windows/Windows.h"

namespace testing_support {

struct Received {
    platform::HWND hwnd;
    platform::UINT message;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
};

class RecordingClass {
  public:
    // Registers a class of that name for the program instance, with the class
    // background brush given (none: the windows erase nothing).
    explicit RecordingClass(const char* name, platform::UINT style = 0,
                            platform::HBRUSH background = nullptr);
    ~RecordingClass();

    platform::HWND CreateTopLevel(const char* title = "top",
                                  platform::DWORD style = platform::WS_OVERLAPPEDWINDOW,
                                  int x = 100, int y = 100, int width = 300, int height = 200,
                                  platform::HWND owner = nullptr, void* param = nullptr);
    platform::HWND CreateChild(platform::HWND parent, int id, int x, int y, int width, int height,
                               platform::DWORD style = platform::WS_CHILD | platform::WS_VISIBLE);

    // Every message since the last Clear, oldest first.
    std::vector<Received> log;
    std::vector<Received> Of(platform::UINT message) const;
    std::vector<platform::UINT> Messages(platform::HWND hwnd) const;
    void Clear() { log.clear(); }

    // Takes a message before the default procedure: returning true ends its
    // processing with the stored result.
    std::function<bool(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM,
                       platform::LRESULT*)>
        handler;

    const char* name;

  private:
    static platform::LRESULT Procedure(platform::HWND, platform::UINT, platform::WPARAM,
                                       platform::LPARAM);
};

}  // namespace testing_support
