#pragma once

// Process start-up, the message loop and the exit-time clean-up. Start-up
// records the process facts (shell/globals.h), builds the main window and
// registers the clean-up that the main window runs when it closes.
//
// Everything here runs on the user-interface thread. The process-wide fields are
// written by start-up before any other thread exists and only read afterwards.

#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/WinTypes.h"

class MainWindow;

// The command-line tokens in order.
extern std::vector<std::string> argumentList;
// Null until the main window is built, and null again once clean-up begins.
extern MainWindow* theMainWindow;

// Splits a command line into tokens. Blank, tab and line feed separate tokens
// outside quotes. A double or single quote opens a quoted token only where a
// token may start, and the same quote closes it; inside quotes a backslash keeps
// the next character from closing the token, and both characters stay in it.
std::vector<std::string> SplitCommandLine(std::string_view text);

// The path of an existing file: a relative path is taken against the current
// directory, then its last component is looked for along "PATH". When there is
// none, shows why and ends the process with exit code 1.
std::string FindProgramFile(const std::string& path);

// Cuts the resolved program path at its last '/' into programDirectory and
// programName (the file name cut at its last '.').
void SetProgramPath(const std::string& resolvedPath);

// The program's path as the system knows it, for a command line without a
// program token.
std::string SystemProgramPath();

// The songs and playlists named on the program's command line, in order and
// exactly as given (the command line's text cannot hold every file name).
// main sets them before start-up, which opens them once the main window shows.
void SetStartUpPaths(std::vector<std::string> paths);

// Work main leaves until the main window shows, so that it competes with
// nothing the window waits for; start-up runs it once, before it opens the
// songs and playlists named.
void SetWorkOnceTheWindowShows(void (*work)());

// Whether start-up gives the main window the user's analysis cache (it does
// unless main is told --no-cache): without it every song is analysed, and the
// cache is neither read nor written.
void UseAnalysisCache(bool use);

// Adds each path to the main window's titles list through OpenPath, in order.
// What cannot be opened is shown as a warning, as the Open command shows it,
// and the paths after it are still added.
void OpenStartUpPaths(MainWindow& window, const std::vector<std::string>& paths);

// Start-up, in this order: record the user-interface thread, install the
// allocation-failure handler, read and split the command line, work out the
// program's directory and name, start the common controls, the song-file service
// and the MP3 decoder library, build the main window (which shows itself with
// the show command) over the user's analysis cache, register the exit-time
// clean-up and open the start-up paths. Returns 1; a failure ends the process.
int StartUp(platform::HINSTANCE instance, int showCommand);

// Makes what the main window needs before it shows and what needs no display:
// its icons and the interface fonts. main runs it while the display opens;
// without it the main window makes them itself.
void PrepareFirstWindow();

// Builds the main window with the show command and makes it the program's:
// theMainWindow, the window fatal reports go to (mainWindowHandle), and the one
// that runs the clean-up when it closes. Start-up calls it once the platform's
// libraries are started; the tests and the render tool call it once they have
// chosen the program's folder and instance.
MainWindow& OpenMainWindow(int showCommand);

// The message loop. It ends at the quit message, with its code, or once the
// queue is empty and no main window is left, with 0.
int RunMessageLoop();

// The program's entry: start-up, then the message loop; returns the exit code.
// The previous instance and the raw command line play no part: start-up reads
// the full command line from the platform.
int ProgramMain(platform::HINSTANCE instance, platform::HINSTANCE previousInstance,
                const char* commandLine, int showCommand);

// The clean-up, safe to run any number of times: destroys the main window,
// forgets the program's directory and name, and shuts the song-file service down.
// The main window runs it on close and on destroy (OpenMainWindow registers it),
// and the runtime at exit.
void ReleaseProgramResources();

// Thrown by the allocator when an allocation fails: an ErrorText
// "unsufficient mem ".
void OnOutOfMemory();
