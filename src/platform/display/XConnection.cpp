/*
 * Answers the SDL backend's questions about the X11 connection behind SDL's windows and replaces
 * Xlib's fatal error handling with a report. DisplayOf hands the connection out as an untyped
 * pointer, which the caller passes back to get its descriptor or to flush it before waiting. The
 * error handler and ReportedErrors share one atomic counter, since the handler runs on whichever
 * thread reads the error.
 */
#include "platform/display/XConnection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/kernel/Kernel.h"

namespace platform::display::xconnection {

namespace {

std::atomic<unsigned> reportedErrors{0};

// Runs on the thread that read the error from the connection. It may make no
// request on the connection; the texts come from Xlib's own error database.
int ReportError(Display* display, XErrorEvent* error) {
    reportedErrors.fetch_add(1, std::memory_order_relaxed);
    char what[160] = "";
    XGetErrorText(display, error->error_code, what, sizeof what);
    char number[16];
    // The error database finds a core request by its decimal code as text; the same text is the
    // default, so a request without an entry shows as its number.
    std::snprintf(number, sizeof number, "%d", error->request_code);
    char request[80] = "";
    XGetErrorDatabaseText(display, "XRequest", number, number, request, sizeof request);
    char line[400];
    std::snprintf(line, sizeof line,
                  "X error, going on: %s; request %s (%d.%d), resource 0x%lx, serial %lu\n", what,
                  request, error->request_code, error->minor_code, error->resourceid,
                  error->serial);
    OutputDebugString(line);
    return 0;
}

}  // namespace

bool IsCurrentDriver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

void* DisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL fills the structure only when told which layout the caller was compiled with.
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) ||
        info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    return info.info.x11.display;
}

int DescriptorOf(void* display) {
    return display != nullptr ? ConnectionNumber(static_cast<Display*>(display)) : -1;
}

bool FlushAndCheckQueued(void* display) {
    auto* connection = static_cast<Display*>(display);
    XFlush(connection);
    // QueuedAlready neither reads nor flushes, hence the separate flush first.
    return XEventsQueued(connection, QueuedAlready) > 0;
}

void ReportErrorsAndGoOn() {
    XSetErrorHandler(&ReportError);
}

unsigned ReportedErrors() {
    return reportedErrors.load(std::memory_order_relaxed);
}

}  // namespace platform::display::xconnection
