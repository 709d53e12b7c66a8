#pragma once

// Window classes: registered by name or by integer atom, for one instance or
// for every instance (CS_GLOBALCLASS, as the layer's own control classes are).
// A null instance, in registering or in looking up, is the program's own.
// All calls belong to the user-interface thread.

#include "platform/windows/WinTypes.h"

namespace platform {

// Returns the class atom, or 0 with the last error set (ERROR_CLASS_ALREADY_EXISTS,
// ERROR_INVALID_PARAMETER). A class named with MAKEINTATOM(n) has the atom n;
// classes named by text get atoms from 0xC000 upward. Names compare without
// regard to ASCII case.
ATOM RegisterClass(const WNDCLASS* windowClass);
ATOM RegisterClassEx(const WNDCLASSEX* windowClass);
// Fails with ERROR_CLASS_DOES_NOT_EXIST, or ERROR_CLASS_HAS_WINDOWS while windows
// of the class exist.
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);

// Reads a class's description: the instance's own class of that name, else a
// global class. lpszClassName is the name passed in. GetClassInfoEx returns the
// class atom. Fails with ERROR_CLASS_DOES_NOT_EXIST.
BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASS* windowClass);
ATOM GetClassInfoEx(HINSTANCE instance, LPCSTR className, WNDCLASSEX* windowClass);

// The class fields of a window (GCLP_*, GCL_*, GCW_ATOM); 0 with
// ERROR_INVALID_INDEX for an unknown index.
ULONG_PTR GetClassLongPtr(HWND hwnd, int index);
ULONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value);
// The class name of a window, truncated to the buffer; returns its length.
int GetClassName(HWND hwnd, char* buffer, int bufferSize);

// The layer's own services (controls) register their global classes lazily:
// an initializer added here runs once, the first time a class name is looked up
// and not found, before the lookup is tried again.
using ClassInitializer = void (*)();
void AddClassInitializer(ClassInitializer initializer);

}  // namespace platform
