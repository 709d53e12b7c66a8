#include "shell/globals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/kernel/Kernel.h"
#include "platform/windows/Windows.h"

platform::HINSTANCE programInstance = nullptr;
platform::DWORD mainThreadId = 0;
std::string programDirectory;
std::string programName;
platform::HWND mainWindowHandle = nullptr;

// The clean-up registered by start-up; null until then.
static void (*programCleanUp)() = nullptr;

void SetProgramCleanUp(void (*cleanUp)()) {
    programCleanUp = cleanUp;
}

void RunProgramCleanUp() {
    if (programCleanUp != nullptr) {
        programCleanUp();
    }
}

std::string DuplicateString(std::string_view text, std::size_t maximumLength) {
    if (maximumLength != 0 && text.size() > maximumLength) {
        text = text.substr(0, maximumLength);
    }
    return std::string(text);
}

int ShowWarning(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) {
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    }
    va_end(arguments);
    platform::MessageBox(nullptr, text.c_str(), nullptr,
                         platform::MB_OK | platform::MB_ICONWARNING | platform::MB_TASKMODAL);
    return 0;
}

void ReportFatalError(int exitCode, const char* text) {
    // The text always reaches the debugger output too: before the main window
    // exists it is the only place it shows.
    platform::OutputDebugString(text);
    // The copy travels with the message, outliving the caller's buffer and thread.
    auto copy = std::make_unique<std::string>(DuplicateString(text));
    platform::HWND window = mainWindowHandle;
    if (platform::GetCurrentThreadId() == mainThreadId) {
        if (window != nullptr) {
            platform::SendMessage(window, WM_FATAL_ERROR,
                                  reinterpret_cast<platform::WPARAM>(copy.release()), exitCode);
        }
        // Reached only when there is no window that could end the process.
        std::exit(exitCode);
    }
    if (window != nullptr &&
        platform::PostMessage(window, WM_FATAL_ERROR,
                              reinterpret_cast<platform::WPARAM>(copy.get()), exitCode)) {
        copy.release();  // the user-interface thread frees it
    }
    copy.reset();
    platform::ExitThread(static_cast<platform::DWORD>(exitCode));
}

void ReportFatalCall(const char* module, int line, const char* call, long error) {
    char text[1024];
    std::snprintf(text, sizeof text, "Fatal error at %s line %d because %s returned error %d\n",
                  module, line, call, static_cast<int>(error));
    ReportFatalError(-1, text);
}
