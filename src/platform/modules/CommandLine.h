#pragma once

// The program's command line as one text, the form start-up splits: every
// argument in double quotes when it holds a blank (space or tab) or is empty,
// the others as they are, separated by one space.

#include "platform/windows/WinTypes.h"

namespace platform {

// main hands its arguments over once, before anything reads the command line.
void SetCommandLine(int argc, const char* const* argv);
// Without SetCommandLine, the process's own arguments (/proc/self/cmdline).
LPCSTR GetCommandLine();

}  // namespace platform
