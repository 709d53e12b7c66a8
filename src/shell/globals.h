#pragma once

// The process facts that start-up records, and the error-reporting routines
// every module uses. Nothing here knows the windows above it: fatal reports go to
// the native window start-up names, and the main window runs the clean-up that
// start-up registers.

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/Types.h"
#include "platform/windows/WinTypes.h"
#include "shell/ErrorText.h"

// The instance given to start-up; windows, icons, the menu and the accelerators
// are made and loaded with it.
extern platform::HINSTANCE programInstance;

// Written by start-up on the user-interface thread before any other thread
// exists; read by every thread afterwards.
extern platform::DWORD mainThreadId;

// The absolute directory that holds the program file, without a trailing '/',
// and the program file's name without its last extension. The options file is
// built from them.
extern std::string programDirectory;
extern std::string programName;

// The main window's native window, from the end of its construction until
// clean-up begins, null before and after: fatal reports go to it, and modal loops
// end once it is gone. Start-up sets it; clean-up clears it.
extern platform::HWND mainWindowHandle;

// The clean-up start-up registers: it destroys the main window and releases what
// start-up took, and is safe to run any number of times. The main window runs it
// when it closes or is destroyed; with none registered that does nothing.
void SetProgramCleanUp(void (*cleanUp)());
void RunProgramCleanUp();

// Sent or posted to the main window by ReportFatalError: wParam is a heap copy of
// the text (a std::string the receiver takes over), lParam the exit code. The
// window procedure shows the text and ends the process.
constexpr platform::UINT WM_FATAL_ERROR = platform::WM_USER + 15;

// A copy of at most maximumLength characters of the text; 0 copies all of it.
std::string DuplicateString(std::string_view text, std::size_t maximumLength = 0);

// Shows the formatted text, whole, in a task-modal warning box with an OK button
// and the platform's default caption, and returns 0 once the user has closed it.
// Only the user-interface thread shows warnings.
[[gnu::format(printf, 1, 2)]] int ShowWarning(const char* format, ...);

// Ends the process with the exit code once the user has seen the text.
// On the user-interface thread with a main window, the window shows the text and
// ends the process before the call returns; without one the process ends at once
// and the text only reaches the debugger output. On any other thread the text is
// posted to the main window, if there is one, and only the calling thread ends,
// with the exit code; the process ends when the user-interface thread takes the
// message. Never returns.
[[noreturn]] void ReportFatalError(int exitCode, const char* text);

// Formats "Fatal error at MODULE line LINE because CALL returned error ERROR"
// and reports it with exit code -1.
[[noreturn]] void ReportFatalCall(const char* module, int line, const char* call, long error);

// Every source file that reports fatal errors names its module once:
//     static constexpr const char* kModule = "Locker";
#define FATAL(call, error) ReportFatalCall(kModule, __LINE__, (call), static_cast<long>(error))
#define FATAL_AT(line, call, error) \
    ReportFatalCall(kModule, (line), (call), static_cast<long>(error))
