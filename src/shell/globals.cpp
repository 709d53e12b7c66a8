#include "shell/globals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/Kernel.h"

platform::DWORD mainThreadId = 0;
MainWindow* theMainWindow = nullptr;

ErrorText ErrorText::Format(const char* format, ...) {
    char buffer[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return ErrorText(buffer);
}

std::string DuplicateString(std::string_view text, std::size_t maximumLength) {
    if (maximumLength != 0 && text.size() > maximumLength) {
        text = text.substr(0, maximumLength);
    }
    return std::string(text);
}

void ReportFatalError(int exitCode, const char* text) {
    // With no window to show it in, the text still reaches the debugger output.
    platform::OutputDebugString(text);
    if (platform::GetCurrentThreadId() == mainThreadId) {
        std::exit(exitCode);
    }
    platform::ExitThread(static_cast<platform::DWORD>(exitCode));
}

void ReportFatalCall(const char* module, int line, const char* call, long error) {
    char text[1024];
    std::snprintf(text, sizeof text, "Fatal error at %s line %d because %s returned error %d\n",
                  module, line, call, static_cast<int>(error));
    ReportFatalError(-1, text);
}
