#pragma once

// The program's own resources, registered with the window system under the
// program's instance before the first window is made: menu 1000 (English and
// French) and accelerator table 1000.

#include "platform/windows/WinTypes.h"

void RegisterProgramResources(platform::HINSTANCE instance);
