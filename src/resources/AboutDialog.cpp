/*
 * Describes the About box as a template in memory and registers it under its id; nothing is shown
 * here.
 */
#include "platform/windows/Dialog.h"
#include "resources/Resources.h"

using namespace platform;

void RegisterAboutDialog(HINSTANCE instance) {
    DialogTemplate about;
    about.caption = "About...";
    // DS_SETFONT is what makes the template's font face and size count.
    about.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    about.cx = 266;
    about.cy = 177;
    about.fontFace = "MS Shell Dlg";
    about.fontPoints = 9;
    // The static items share the id -1, while OK has IDOK. The icon item's last field names an
    // icon from RegisterIcons.
    about.items = {
        {"static", "", -1, SS_ICON, 14, 14, 12, 11, kProgramIcon},
        {"static", kProgramTitle, -1, SS_LEFT, 36, 16, 210, 10, 0},
        {"static", kVersionLine, -1, SS_LEFT, 36, 30, 216, 10, 0},
        {"static",
         "Plays a list of songs one after another, crossfading each into the next and "
         "matching their tempos and beats.",
         -1, SS_LEFT, 36, 50, 216, 30, 0},
        {"button", "OK", IDOK, BS_DEFPUSHBUTTON, 209, 156, 50, 14, 0},
    };
    RegisterDialogResource(instance, kAboutDialogId, about);
}
