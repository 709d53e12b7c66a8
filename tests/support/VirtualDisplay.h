#pragma once

// An X server of the test's own: Xvfb on a display number it picks itself,
// ended with the object.

#include <sys/types.h>

#include <string>

namespace testing_support {

class VirtualDisplay {
  public:
    // Starts Xvfb with a screen of that size; Name() is empty when it could
    // not start.
    explicit VirtualDisplay(const std::string& screen = "1024x768x24");
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Whether Xvfb is on the path at all.
    static bool Available();
    // ":N", the value for DISPLAY.
    const std::string& Name() const { return name; }

  private:
    pid_t server = -1;
    std::string name;
};

}  // namespace testing_support
