/*
 * Sends requests to the X server over an SDL window's own connection. Each function first asks SDL
 * for the native handles and gives up when the window is not an X11 one. Those that send requests
 * finish with XSync, because Xlib buffers them and errors arrive later.
 */
#include "XRequests.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

void MapAMissingWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads the version before filling the structure and fails without it.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // Resource ids of clients never have these bits.
    XMapWindow(info.info.x11.display, 0x1FFFFFFF);
    XSync(info.info.x11.display, False);
}

unsigned long XWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

bool BindKeysyms(SDL_Window* window, const char* const* names, int count) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display, &first, &last);
    int perCode = 0;
    KeySym* map =
        XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perCode);
    if (map == nullptr) return false;
    int code = last;
    bool bound = true;
    for (int i = 0; i < count && bound; ++i) {
        KeySym symbol = XStringToKeysym(names[i]);
        // The highest keycode with no symbol in any column.
        auto unused = [&](int c) {
            for (int column = 0; column < perCode; ++column) {
                // The map has perCode entries for each keycode, starting at first: with first 8
                // and perCode 7, keycode 10, column 1 is entry 15.
                if (map[(c - first) * perCode + column] != NoSymbol) return false;
            }
            return true;
        };
        while (code >= first && !unused(code)) --code;
        // A failure ends the loop, but names bound before it stay bound.
        bound = symbol != NoSymbol && code >= first;
        // Stepping down is what prevents reuse, as the map was read before any change and still
        // shows this keycode as free.
        if (bound) XChangeKeyboardMapping(display, code--, 1, &symbol, 1);
    }
    XFree(map);
    XSync(display, False);
    return bound;
}
