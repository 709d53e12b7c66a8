// The least an SDL program does to show a window the way the player does: SDL's
// video through the environment's display, a hidden window with the software
// renderer, shown and cleared once. bench_StartUpOnX starts it beside the
// player and xlogo, so that the player's start reads against what SDL itself
// costs on the same machine in the same run. Links SDL only.

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main() {
    // As the player does: no D-Bus session to reach means no dbus-launch child.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr &&
        (runtime == nullptr || access((std::string(runtime) + "/bus").c_str(), F_OK) != 0)) {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/no-session-bus", 1);
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("bare window", 0, 0, 800, 600, SDL_WINDOW_HIDDEN);
    if (window == nullptr) return 1;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr) return 1;
    SDL_ShowWindow(window);
    SDL_SetRenderDrawColor(renderer, 212, 208, 200, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    // Shown until the benchmark ends it.
    for (;;) {
        SDL_Event event;
        if (SDL_WaitEvent(&event) && event.type == SDL_QUIT) break;
    }
    SDL_Quit();
    return 0;
}
