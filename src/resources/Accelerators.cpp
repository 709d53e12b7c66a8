/*
 * Registers the table of Ctrl keys, which send the same command numbers as their items in
 * MainMenu.
 */
#include "platform/windows/Resources.h"

#include "resources/Resources.h"

void RegisterAccelerators(platform::HINSTANCE instance) {
    using namespace platform;
    // With FVIRTKEY the letter is a key code, not a character, so Caps Lock doesn't matter.
    constexpr BYTE kCtrl = FVIRTKEY | FCONTROL;
    RegisterAcceleratorResource(instance, kMainAcceleratorsId,
                                {
                                    {kCtrl, 'O', 40003},
                                    {kCtrl, 'P', 40017},
                                    {kCtrl, 'S', 40007},
                                    {kCtrl, 'X', 4},
                                });
}
