#include "XRequests.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

void MapAMissingWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // Resource ids of clients never have these bits.
    XMapWindow(info.info.x11.display, 0x1FFFFFFF);
    XSync(info.info.x11.display, False);
}
