#pragma once

// The program's own resources: menu 1000 (English and French), accelerator
// table 1000, the icons and the About dialog 301. Start-up registers them with
// the platform under the program's instance before the main window loads them.

#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/windows/WinTypes.h"

constexpr platform::WORD kMainMenuId = 1000;
constexpr platform::WORD kMainAcceleratorsId = 1000;

// Icons by what their buttons do.
constexpr platform::WORD kProgramIcon = 1000;
constexpr platform::WORD kIconPause = 106;
constexpr platform::WORD kIconPlay = 107;
constexpr platform::WORD kIconStop = 108;
constexpr platform::WORD kIconForward = 109;
constexpr platform::WORD kIconRewind = 110;
constexpr platform::WORD kIconNextSong = 111;
constexpr platform::WORD kIconPreviousSong = 112;
constexpr platform::WORD kIconMuted = 113;    // the mute button while it is on
constexpr platform::WORD kIconSoundOn = 114;  // the mute button while it is off
constexpr platform::WORD kIconMoveUp = 118;
constexpr platform::WORD kIconMoveDown = 121;
constexpr platform::WORD kIconDelete = 122;
constexpr platform::WORD kIconProperties = 125;

// The About dialog and its OK button.
constexpr platform::WORD kAboutDialogId = 301;
constexpr const char* kProgramTitle = "Pulsadeck";
constexpr const char* kVersionLine = "Version 1.0 - automatic mixing for disc jockeys";

void RegisterMenus(platform::HINSTANCE instance);
void RegisterAccelerators(platform::HINSTANCE instance);
// Every icon above, program icon first.
const std::vector<platform::WORD>& ProgramIconIds();
// The program icon drawn at size by size pixels (the desktop's icon files).
platform::IconImage DrawProgramIcon(int size);
// Every icon of ProgramIconIds drawn, in that order; drawn at the first call.
const std::vector<platform::IconImage>& DrawIcons();
void RegisterIcons(platform::HINSTANCE instance);
// The About dialog: the program's icon, name and version line, and OK.
void RegisterAboutDialog(platform::HINSTANCE instance);
// All of the above.
void RegisterProgramResources(platform::HINSTANCE instance);
