#pragma once

// The program's own resources: menu 1000 (English and French) and accelerator
// table 1000. Start-up registers them with the platform under the program's
// instance before the main window loads them.

#include "platform/windows/WinTypes.h"

constexpr platform::WORD kMainMenuId = 1000;
constexpr platform::WORD kMainAcceleratorsId = 1000;

void RegisterMenus(platform::HINSTANCE instance);
void RegisterAccelerators(platform::HINSTANCE instance);
// Both of the above.
void RegisterProgramResources(platform::HINSTANCE instance);
