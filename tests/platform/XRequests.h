#pragma once

// Requests made straight on an SDL window's X connection, kept apart from the
// tests so that no X11 header meets the layer's names.

struct SDL_Window;

// Asks the server to map a window that does not exist and waits for its answer,
// so that the X error it gives has been handled when this returns.
void MapAMissingWindow(SDL_Window* window);

// The X window id of an SDL window; 0 when it is not an X11 one.
unsigned long XWindowOf(SDL_Window* window);

// Binds each keysym (by its X name) to a keycode the server leaves unused, on
// the connection of the window, and waits for the server; false when a name is
// unknown or no keycode is free. Keys typed through XTest then reach the
// window as that keysym without the typing tool remapping keys as it goes.
bool BindKeysyms(SDL_Window* window, const char* const* names, int count);
