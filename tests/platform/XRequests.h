#pragma once

// Requests made straight on an SDL window's X connection, kept apart from the
// tests so that no X11 header meets the layer's names.

struct SDL_Window;

// Asks the server to map a window that does not exist and waits for its answer,
// so that the X error it gives has been handled when this returns.
void MapAMissingWindow(SDL_Window* window);
