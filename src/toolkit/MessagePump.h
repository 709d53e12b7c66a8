#pragma once

// What every message loop of the program does with a message before it is
// dispatched, and the one step of a modal window's loop.
//
// User-interface thread only.

#include "platform/windows/WinTypes.h"

// Offers the message to the main window's accelerators (those of the toolkit
// window mainWindowHandle names); true when it became a command and must not be
// dispatched. The main window's accelerators stay active in every loop.
bool TranslateMainAccelerator(platform::MSG* message);

// One step of a modal window's loop: 0 to go on, 1 when no main window is left.
// Mouse, keyboard, WM_COMMAND and WM_SYSCOMMAND messages for other toolkit windows
// are dropped; the main window's accelerators stay active.
int PumpModalMessage(platform::HWND modalWindow);
