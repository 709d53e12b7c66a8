#include "platform/display/SdlBackend.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/controls/Clipboard.h"
#include "platform/display/InputRouting.h"
#include "platform/display/XConnection.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/MenuTracking.h"
#include "platform/kernel/Kernel.h"
#include "platform/windows/Input.h"
#include "platform/windows/Menu.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowInternal.h"

namespace platform::display {

namespace {

// The edit controls' clipboard is the desktop's while SDL's video runs.
void SetDesktopClipboard(const std::string& text) {
    SDL_SetClipboardText(text.c_str());
}

bool GetDesktopClipboard(std::string* text) {
    if (!SDL_HasClipboardText()) return false;
    char* copy = SDL_GetClipboardText();
    if (copy == nullptr) return false;
    *text = copy;
    SDL_free(copy);
    return true;
}

UINT VirtualKeyOf(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<UINT>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<UINT>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + static_cast<UINT>(key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return VK_NUMPAD0 + 1 + static_cast<UINT>(key - SDLK_KP_1);
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_DELETE:
            return VK_DELETE;
        case SDLK_INSERT:
            return VK_INSERT;
        case SDLK_HOME:
            return VK_HOME;
        case SDLK_END:
            return VK_END;
        case SDLK_PAGEUP:
            return VK_PRIOR;
        case SDLK_PAGEDOWN:
            return VK_NEXT;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT:
            return VK_MENU;
        case SDLK_CAPSLOCK:
            return VK_CAPITAL;
        case SDLK_PAUSE:
            return VK_PAUSE;
        case SDLK_KP_0:
            return VK_NUMPAD0;
        case SDLK_KP_MULTIPLY:
            return VK_MULTIPLY;
        case SDLK_KP_PLUS:
            return VK_ADD;
        case SDLK_KP_MINUS:
            return VK_SUBTRACT;
        case SDLK_KP_PERIOD:
            return VK_DECIMAL;
        case SDLK_KP_DIVIDE:
            return VK_DIVIDE;
        case SDLK_SEMICOLON:
            return VK_OEM_1;
        case SDLK_EQUALS:
            return VK_OEM_PLUS;
        case SDLK_COMMA:
            return VK_OEM_COMMA;
        case SDLK_MINUS:
            return VK_OEM_MINUS;
        case SDLK_PERIOD:
            return VK_OEM_PERIOD;
        case SDLK_SLASH:
            return VK_OEM_2;
        case SDLK_BACKQUOTE:
            return VK_OEM_3;
        case SDLK_LEFTBRACKET:
            return VK_OEM_4;
        case SDLK_BACKSLASH:
            return VK_OEM_5;
        case SDLK_RIGHTBRACKET:
            return VK_OEM_6;
        case SDLK_QUOTE:
            return VK_OEM_7;
        default:
            return 0;
    }
}

MouseButton ButtonOf(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_RIGHT:
            return MouseButton::Right;
        case SDL_BUTTON_MIDDLE:
            return MouseButton::Middle;
        default:
            return MouseButton::Left;
    }
}

// Whether a press at that surface height lies on the window's menu bar.
bool OpensMenu(HWND hwnd, int y) {
    if (!hwnd || !GetMenu(hwnd)) return false;
    POINT corner{0, 0};
    RECT frame{};
    if (!ClientToScreen(hwnd, &corner) || !GetWindowRect(hwnd, &frame)) return false;
    return y >= 0 && y < corner.y - frame.top;
}

bool IsAscii(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    }
    return true;
}

// Whether the input method took the key: into a dead-key or compose sequence,
// or to give text of its own. SDL reports such a key as pressed all the same,
// but a key that types its own character has exactly that text queued straight
// after it, before any other key; what a sequence composes follows its last
// key and is another character.
bool TakenByInputMethod(const SDL_Event& key, UINT virtualKey) {
    const SDL_Keycode symbol = key.key.keysym.sym;
    if (symbol < SDLK_SPACE || symbol > SDLK_z) return false;
    const Uint16 modifiers = key.key.keysym.mod;
    if ((modifiers & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0) return false;
    if (!SDL_IsTextInputActive()) return false;
    const unsigned own = detail::CharacterOfKey(virtualKey, (modifiers & KMOD_SHIFT) != 0, false,
                                                (modifiers & KMOD_CAPS) != 0);
    SDL_Event queued[16];
    const int count = SDL_PeepEvents(queued, 16, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < count; ++i) {
        if (queued[i].type == SDL_TEXTINPUT) {
            const char* text = queued[i].text.text;
            return own == 0 || text[0] != static_cast<char>(own) || text[1] != '\0';
        }
        if (queued[i].type == SDL_KEYDOWN || queued[i].type == SDL_KEYUP) return true;
    }
    return true;
}

}  // namespace

SdlBackend::SdlBackend(const char* videoDriver)
    : driver(videoDriver ? videoDriver : ""),
      wakeDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SdlBackend::~SdlBackend() {
    if (opening) {
        WaitForOpener();
        if (openerStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    for (auto& [hwnd, native] : natives) {
        if (native.texture) SDL_DestroyTexture(native.texture);
        if (native.renderer) SDL_DestroyRenderer(native.renderer);
        if (native.window) SDL_DestroyWindow(native.window);
    }
    natives.clear();
    if (videoStarted) {
        SetClipboardProvider(ClipboardProvider{});
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (wakeDescriptor >= 0) close(wakeDescriptor);
}

bool SdlBackend::EnsureVideo() {
    return OpenDisplay(nullptr);
}

// The video drivers worth trying when the caller named none: the real displays
// that the environment points at. SDL's offscreen and dummy drivers show
// nothing, and trying Wayland or X11 with nothing to connect to only makes
// their libraries complain.
static std::vector<std::string> RealDisplayDrivers() {
    std::vector<std::string> drivers;
    const int count = SDL_GetNumVideoDrivers();
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (!name) continue;
        const std::string driver = name;
        if (driver == "offscreen" || driver == "dummy" || driver == "evdev") continue;
        if (driver == "wayland" && !std::getenv("WAYLAND_DISPLAY")) continue;
        if (driver == "x11" && !std::getenv("DISPLAY")) continue;
        drivers.push_back(driver);
    }
    return drivers;
}

namespace {

// The X input method parses the locale's whole compose table (thousands of
// sequences) at every start. libX11 keeps a parsed copy in the folder that
// XCOMPOSECACHE names and reads that instead, but only where the folder
// exists: ours is made in the user's cache folder, unless the user names one.
// (libX11 writes no such copy for root.)
void UseComposeCache() {
    if (std::getenv("XCOMPOSECACHE") != nullptr) return;
    std::filesystem::path folder;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (cache != nullptr && cache[0] == '/') {
        folder = std::filesystem::path(cache) / "pulsadeck";
    } else if (home != nullptr && home[0] == '/') {
        folder = std::filesystem::path(home) / ".cache" / "pulsadeck";
    } else {
        return;
    }
    folder /= "compose";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    ::setenv("XCOMPOSECACHE", folder.c_str(), 1);
}

// With no session bus to reach, the bus connection the video driver makes
// would have libdbus start dbus-launch in a child process (and leave a bus
// behind when it is installed). An address that fails at once stands in while
// the driver starts; true when it was set, to be taken back after.
bool StandInForMissingSessionBus() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return false;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0) {
        return false;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/no-session-bus", 1);
    return true;
}

}  // namespace

void SdlBackend::BeginOpenDisplay() {
    if (videoStarted || opening) return;
    opening = true;
    // A terminating signal ends the program as it does any other; SDL would
    // only turn it into a quit event that no window listens to.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window surfaces straight through the driver, not through a texture
    // of a GL renderer (see CreateNativeWindow).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    openerCandidates = driver.empty() ? RealDisplayDrivers() : std::vector<std::string>{driver};
    // The environment is changed here, before the thread reads it.
    UseComposeCache();
    busStandIn = StandInForMissingSessionBus();
    opener = SDL_CreateThread(&SdlBackend::OpenOnThread, "open display", this);
    // Without a thread the display opens when it is waited for.
    if (opener == nullptr) OpenOnThread(this);
}

int SdlBackend::OpenOnThread(void* backend) {
    auto& self = *static_cast<SdlBackend*>(backend);
    // Every driver's reason: the first is the one the environment names.
    std::string failure;
    bool started = false;
    for (const std::string& candidate : self.openerCandidates) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, candidate.c_str());
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            started = true;
            break;
        }
        failure += (failure.empty() ? "" : "; ") + candidate + ": " + SDL_GetError();
    }
    if (failure.empty()) failure = "neither DISPLAY nor WAYLAND_DISPLAY names a display";
    self.openerStarted = started;
    self.openerFailure = started ? std::string() : std::move(failure);
    return 0;
}

void SdlBackend::WaitForOpener() {
    if (opener != nullptr) SDL_WaitThread(opener, nullptr);
    opener = nullptr;
    opening = false;
    if (busStandIn) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    busStandIn = false;
}

bool SdlBackend::OpenDisplay(std::string* why) {
    if (videoStarted) return true;
    if (!opening) BeginOpenDisplay();
    WaitForOpener();
    if (!openerStarted) {
        if (why) *why = openerFailure;
        return false;
    }
    videoStarted = true;
    wakeEvent = SDL_RegisterEvents(1);
    if (xconnection::IsCurrentDriver()) {
        xconnection::ReportErrorsAndGoOn();
    } else {
        wakeThroughSdl = true;
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_StartTextInput();
    SetClipboardProvider(ClipboardProvider{&SetDesktopClipboard, &GetDesktopClipboard});
    return true;
}

SIZE SdlBackend::ScreenSize() const {
    SDL_DisplayMode mode{};
    if (videoStarted && SDL_GetDesktopDisplayMode(0, &mode) == 0) return SIZE{mode.w, mode.h};
    return SIZE{1920, 1080};
}

bool SdlBackend::CreateNativeWindow(HWND hwnd, const NativeWindowParams& params) {
    if (!EnsureVideo()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (params.style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    if ((params.style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    const int width = std::max<LONG>(1, params.surface.right - params.surface.left);
    const int height = std::max<LONG>(1, params.surface.bottom - params.surface.top);
    Native native;
    native.window = SDL_CreateWindow(params.title.c_str(), params.surface.left, params.surface.top,
                                     width, height, flags);
    if (!native.window) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    // Our framebuffers are drawn in software: the software renderer copies them
    // into the window's own surface, which the driver shows (through shared
    // memory under X11). A GL renderer would gain nothing and loading GL (with
    // a software rasteriser and its compiler on many machines) costs more than
    // the rest of the start-up.
    native.renderer = SDL_CreateRenderer(native.window, -1, SDL_RENDERER_SOFTWARE);
    if (!native.renderer) {
        SDL_DestroyWindow(native.window);
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    // The window manager shows the class icon in the title bar and task list.
    if (const auto* icon = static_cast<const IconImage*>(params.icon);
        icon && icon->width > 0 &&
        icon->argb.size() >= static_cast<std::size_t>(icon->width) * icon->height) {
        SDL_Surface* image = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint32_t*>(icon->argb.data()), icon->width, icon->height, 32,
            icon->width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (image) {
            SDL_SetWindowIcon(native.window, image);
            SDL_FreeSurface(image);
        }
    }
    native.surface = params.surface;
    natives[hwnd] = native;
    // Every window of the driver shares the one connection.
    if (!xDisplay && !wakeThroughSdl) xDisplay = xconnection::DisplayOf(native.window);
    return true;
}

void SdlBackend::DestroyNativeWindow(HWND hwnd) {
    auto it = natives.find(hwnd);
    if (it == natives.end()) return;
    if (it->second.texture) SDL_DestroyTexture(it->second.texture);
    if (it->second.renderer) SDL_DestroyRenderer(it->second.renderer);
    if (it->second.window) SDL_DestroyWindow(it->second.window);
    natives.erase(it);
    if (dropWindow == hwnd) {
        dropWindow = nullptr;
        dropFiles.clear();
    }
}

void SdlBackend::ShowNativeWindow(HWND hwnd, bool visible) {
    if (Native* native = FindNative(hwnd)) {
        if (visible) {
            SDL_ShowWindow(native->window);
        } else {
            SDL_HideWindow(native->window);
        }
    }
}

void SdlBackend::MoveNativeWindow(HWND hwnd, const RECT& surface) {
    Native* native = FindNative(hwnd);
    if (!native) return;
    native->surface = surface;
    SDL_SetWindowPosition(native->window, surface.left, surface.top);
    SDL_SetWindowSize(native->window, std::max<LONG>(1, surface.right - surface.left),
                      std::max<LONG>(1, surface.bottom - surface.top));
}

void SdlBackend::SetNativeWindowTitle(HWND hwnd, const std::string& title) {
    if (Native* native = FindNative(hwnd)) SDL_SetWindowTitle(native->window, title.c_str());
}

void SdlBackend::Present(HWND hwnd, const Framebuffer& surface) {
    Native* native = FindNative(hwnd);
    if (!native || !surface.pixels || surface.width <= 0 || surface.height <= 0) return;
    if (!native->texture || native->textureWidth != surface.width ||
        native->textureHeight != surface.height) {
        if (native->texture) SDL_DestroyTexture(native->texture);
        native->texture =
            SDL_CreateTexture(native->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                              surface.width, surface.height);
        native->textureWidth = native->texture ? surface.width : 0;
        native->textureHeight = native->texture ? surface.height : 0;
        if (!native->texture) return;
    }
    SDL_UpdateTexture(native->texture, nullptr, surface.pixels,
                      surface.stride * static_cast<int>(sizeof(std::uint32_t)));
    Redraw(*native);
}

void SdlBackend::Redraw(Native& native) {
    if (!native.texture) return;
    SDL_RenderClear(native.renderer);
    SDL_Rect target{0, 0, native.textureWidth, native.textureHeight};
    SDL_RenderCopy(native.renderer, native.texture, nullptr, &target);
    SDL_RenderPresent(native.renderer);
}

bool SdlBackend::ReadNativeWindow(HWND hwnd, platform::Framebuffer* out) {
    Native* native = FindNative(hwnd);
    if (!native || !out) return false;
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(native->renderer, &width, &height) != 0) return false;
    out->Resize(width, height);
    return SDL_RenderReadPixels(native->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                out->pixels.data(),
                                width * static_cast<int>(sizeof(std::uint32_t))) == 0;
}

SDL_Window* SdlBackend::NativeWindowOf(HWND hwnd) const {
    auto it = natives.find(hwnd);
    return it == natives.end() ? nullptr : it->second.window;
}

SdlBackend::Native* SdlBackend::FindNative(HWND hwnd) {
    auto it = natives.find(hwnd);
    return it == natives.end() ? nullptr : &it->second;
}

HWND SdlBackend::WindowFromId(unsigned id) const {
    SDL_Window* window = SDL_GetWindowFromID(id);
    for (const auto& [hwnd, native] : natives) {
        if (native.window == window) return hwnd;
    }
    return nullptr;
}

void SdlBackend::PumpEvents() {
    if (!videoStarted) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) Translate(event);
}

void SdlBackend::WaitEvents(DWORD milliseconds) {
    if (!videoStarted) {
        Sleep(milliseconds == INFINITE ? 10 : std::min<DWORD>(milliseconds, 10));
        return;
    }
    const int timeout =
        milliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(milliseconds, 0x7FFFFFFF));
    if (!wakeThroughSdl) {
        WaitOnConnection(timeout);
        return;
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeout)) Translate(event);
}

void SdlBackend::WaitOnConnection(int milliseconds) {
    // Whatever the connection has already delivered is handled first.
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
    pollfd sources[2] = {{wakeDescriptor, POLLIN, 0}, {-1, POLLIN, 0}};
    if (xDisplay) {
        if (xconnection::FlushAndCheckQueued(xDisplay)) return;
        sources[1].fd = xconnection::DescriptorOf(xDisplay);
    }
    // A signal ends the wait early; the caller waits again.
    if (poll(sources, 2, milliseconds) > 0 && (sources[0].revents & POLLIN)) {
        std::uint64_t wakes = 0;
        while (read(wakeDescriptor, &wakes, sizeof wakes) < 0 && errno == EINTR) {
        }
    }
}

void SdlBackend::Wake() {
    // Any thread: the descriptor names no window, so it stays valid whatever the
    // user-interface thread destroys meanwhile.
    if (wakeDescriptor >= 0) {
        const std::uint64_t one = 1;
        while (write(wakeDescriptor, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    if (!wakeThroughSdl) return;
    SDL_Event event{};
    event.type = wakeEvent;
    SDL_PushEvent(&event);
}

bool SdlBackend::ReleasedByFocusLoss(const SDL_Event& event) const {
    // SDL gives the releases, then the focus loss, in one go: the events that
    // wait after this one are more releases, then the window's focus loss.
    SDL_Event waiting[64];
    const int count = SDL_PeepEvents(waiting, 64, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < count; ++i) {
        if (waiting[i].type == SDL_KEYUP && waiting[i].key.windowID == event.key.windowID) continue;
        return waiting[i].type == SDL_WINDOWEVENT &&
               waiting[i].window.event == SDL_WINDOWEVENT_FOCUS_LOST &&
               waiting[i].window.windowID == event.key.windowID;
    }
    return false;
}

bool SdlBackend::PressedAsFocusCame(int scancode, unsigned windowId) const {
    // SDL presses the keys it finds held when a window gains the focus; when
    // the key was let go meanwhile, that press waits in the queue before the
    // release, and the keyboard state already reads it up.
    SDL_Event waiting[64];
    const int count = SDL_PeepEvents(waiting, 64, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < count; ++i) {
        const SDL_Event& next = waiting[i];
        if (next.type != SDL_KEYDOWN && next.type != SDL_KEYUP) continue;
        if (next.key.keysym.scancode != scancode || next.key.windowID != windowId) continue;
        return next.type == SDL_KEYDOWN;
    }
    return false;
}

void SdlBackend::Translate(const SDL_Event& event) {
    // SDL releases every held key when a window loses the focus, and presses
    // again those still held when one gains it; under X11 without a window
    // manager every window shown takes the focus, so a menu's popup opened
    // with Alt+letter, Alt still held, would see Alt pressed anew and close on
    // its release. The desktop the layer stands for tells neither: the
    // releases are held back, and given once the focus is back for the keys
    // that are up by then (a press of a key still held comes as a repeat). A key
    // SDL found held as the focus came and then saw let go stays held until
    // that release: its press anew would count as Alt pressed alone, which
    // closes the popup before the key meant for it.
    if (event.type == SDL_KEYUP && ReleasedByFocusLoss(event)) {
        releasedByFocus.push_back(event);
        return;
    }
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED &&
        !releasedByFocus.empty()) {
        std::vector<SDL_Event> released;
        released.swap(releasedByFocus);
        const Uint8* held = SDL_GetKeyboardState(nullptr);
        for (SDL_Event up : released) {
            if (held[up.key.keysym.scancode] ||
                PressedAsFocusCame(up.key.keysym.scancode, event.window.windowID)) {
                continue;
            }
            up.key.windowID = event.window.windowID;
            Translate(up);
        }
    }
    InputEvent input;
    switch (event.type) {
        case SDL_MOUSEMOTION:
            input.kind = InputKind::MouseMove;
            input.window = WindowFromId(event.motion.windowID);
            input.x = event.motion.x;
            input.y = event.motion.y;
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (OpensMenu(WindowFromId(event.button.windowID), event.button.y)) {
                OpenMenuBarPopup(WindowFromId(event.button.windowID), event.button.x);
                return;
            }
            [[fallthrough]];
        case SDL_MOUSEBUTTONUP:
            input.kind =
                event.type == SDL_MOUSEBUTTONDOWN ? InputKind::MouseDown : InputKind::MouseUp;
            input.window = WindowFromId(event.button.windowID);
            input.x = event.button.x;
            input.y = event.button.y;
            input.button = ButtonOf(event.button.button);
            input.clicks = event.button.clicks >= 2 ? 2 : 1;
            break;
        case SDL_MOUSEWHEEL: {
            input.kind = InputKind::MouseWheel;
            input.window = WindowFromId(event.wheel.windowID);
            int x = 0;
            int y = 0;
            SDL_GetMouseState(&x, &y);
            input.x = x;
            input.y = y;
            const int notches =
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            input.wheelDelta = notches * WHEEL_DELTA;
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            input.kind = event.type == SDL_KEYDOWN ? InputKind::KeyDown : InputKind::KeyUp;
            input.window = WindowFromId(event.key.windowID);
            input.virtualKey = VirtualKeyOf(event.key.keysym.sym);
            input.repeat = event.key.repeat != 0;
            if (input.virtualKey == 0) {
                // A character key with no key of its own here (another
                // layout's &, say) types the text that follows it.
                if (event.type == SDL_KEYDOWN && event.key.keysym.sym >= SDLK_SPACE &&
                    event.key.keysym.sym <= SDLK_z) {
                    textOfTakenKeys = true;
                }
                return;
            }
            if (event.type == SDL_KEYDOWN) {
                input.composing = TakenByInputMethod(event, input.virtualKey);
                textOfTakenKeys = input.composing;
            }
            break;
        case SDL_TEXTINPUT:
            // ASCII characters come from their key events; the rest as text,
            // and whatever the input method gives for keys it took.
            if (IsAscii(event.text.text) && !textOfTakenKeys) return;
            textOfTakenKeys = false;
            input.kind = InputKind::Text;
            input.window = WindowFromId(event.text.windowID);
            input.text = event.text.text;
            break;
        case SDL_DROPBEGIN:
            dropWindow = WindowFromId(event.drop.windowID);
            dropFiles.clear();
            return;
        case SDL_DROPFILE:
            if (event.drop.file) {
                if (!dropWindow) dropWindow = WindowFromId(event.drop.windowID);
                dropFiles.emplace_back(event.drop.file);
                SDL_free(event.drop.file);
            }
            return;
        case SDL_DROPCOMPLETE: {
            if (!dropWindow || dropFiles.empty()) return;
            input.kind = InputKind::Drop;
            input.window = dropWindow;
            int x = 0;
            int y = 0;
            SDL_GetMouseState(&x, &y);
            input.x = x;
            input.y = y;
            input.files = std::move(dropFiles);
            dropFiles.clear();
            dropWindow = nullptr;
            break;
        }
        case SDL_WINDOWEVENT: {
            input.window = WindowFromId(event.window.windowID);
            Native* native = FindNative(input.window);
            if (!native) return;
            RECT& now = native->surface;
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    input.kind = InputKind::CloseRequest;
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    input.kind = InputKind::FocusGained;
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    input.kind = InputKind::FocusLost;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    Redraw(*native);
                    return;
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    const int width = event.window.data1;
                    const int height = event.window.data2;
                    if (width == now.right - now.left && height == now.bottom - now.top) return;
                    input.kind = InputKind::Resize;
                    input.surface = RECT{now.left, now.top, now.left + width, now.top + height};
                    break;
                }
                case SDL_WINDOWEVENT_MOVED: {
                    const int x = event.window.data1;
                    const int y = event.window.data2;
                    if (x == now.left && y == now.top) return;
                    input.kind = InputKind::Move;
                    input.surface = RECT{x, y, x + now.right - now.left, y + now.bottom - now.top};
                    break;
                }
                default:
                    return;
            }
            break;
        }
        default:
            return;
    }
    if (!input.window) return;
    RouteInput(input);
}

}  // namespace platform::display
