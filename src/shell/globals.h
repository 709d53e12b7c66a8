#pragma once

// Process-wide state and the error-reporting routines every module uses.

#include <cstdarg>
#include <exception>
#include <string>
#include <string_view>

#include "platform/Types.h"

class MainWindow;

// Written by start-up on the user-interface thread before any other thread
// exists; read by every thread afterwards.
extern platform::DWORD mainThreadId;
// Null until the main window is built, and null again once clean-up begins.
extern MainWindow* theMainWindow;

// A recoverable error: raised from inside an operation, caught by reference by
// the user command that started it, shown as a warning, and the program goes on.
class ErrorText : public std::exception {
  public:
    explicit ErrorText(std::string text) : text(std::move(text)) {}

    // Formats like printf into at most 2047 characters.
    [[gnu::format(printf, 1, 2)]] static ErrorText Format(const char* format, ...);

    const char* what() const noexcept override { return text.c_str(); }
    const std::string& Text() const noexcept { return text; }

  private:
    std::string text;
};

// A copy of at most maximumLength characters of the text; 0 copies all of it.
std::string DuplicateString(std::string_view text, std::size_t maximumLength = 0);

// Ends the process (on the user-interface thread) or the calling thread (on any
// other thread) with the exit code, after the main window, when there is one, has
// been given the text to show. Never returns.
[[noreturn]] void ReportFatalError(int exitCode, const char* text);

// Formats "Fatal error at MODULE line LINE because CALL returned error ERROR"
// and reports it with exit code -1.
[[noreturn]] void ReportFatalCall(const char* module, int line, const char* call, long error);

// Every source file that reports fatal errors names its module once:
//     static constexpr const char* kModule = "Locker";
#define FATAL(call, error) ReportFatalCall(kModule, __LINE__, (call), static_cast<long>(error))
#define FATAL_AT(line, call, error) \
    ReportFatalCall(kModule, (line), (call), static_cast<long>(error))
