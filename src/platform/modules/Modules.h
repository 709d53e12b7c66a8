#pragma once

// Run-time loading of modules. "comctl32.dll" is built into the layer. Any other
// "NAME.dll" is the shared object "NAME.so", looked for beside the program's
// executable first, then on the library search path; a name without ".dll" is
// loaded as given. Loading a module twice gives the same handle and needs two
// FreeLibrary calls. Any thread.

#include "platform/windows/WinTypes.h"

namespace platform {

// An export; cast it to its real type. void (*)() converts to any function
// pointer type without a cast-function-type warning.
using FARPROC = void (*)();

// Null with ERROR_MOD_NOT_FOUND when there is no such module.
HMODULE LoadLibrary(LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// Null with ERROR_PROC_NOT_FOUND (or ERROR_INVALID_HANDLE for a bad module).
FARPROC GetProcAddress(HMODULE module, LPCSTR exportName);
// Null: the program's own instance, the one its windows and resources use.
// Otherwise a module already loaded under that name, or null with
// ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandle(LPCSTR name);
// The path of the program's executable (null module) or of a loaded shared
// object. Returns the length copied; a path that does not fit is cut, terminated,
// and gives bufferSize with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD bufferSize);

}  // namespace platform
