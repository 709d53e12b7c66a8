#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display/SdlBackend.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/WindowPainting.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"

using namespace platform;
using testing_support::Received;
using testing_support::RecordingClass;

namespace {

// The windows paint a band in their top left corner.
bool PaintBand(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_PAINT) return false;
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    RECT band{0, 0, 40, 10};
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 128));
    FillRect(dc, &band, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &paint);
    *result = 0;
    return true;
}

// Real windows on SDL's dummy display: no screen needed, the same code
// paths as on a desktop.
class SdlBackendTest : public testing::Test {
  protected:
    void SetUp() override {
        ResetThreadWindowState();
        InstallWindowPainting();
        auto owned = std::make_unique<display::SdlBackend>("dummy");
        backend = owned.get();
        previous = display::SetBackend(std::move(owned));
        windows.handler = PaintBand;
    }
    void TearDown() override {
        ResetThreadWindowState();
        display::SetBackend(std::move(previous));
    }
    bool Saw(UINT message, WPARAM wParam = 0, bool checkWParam = false) const {
        for (const Received& received : windows.Of(message)) {
            if (!checkWParam || received.wParam == wParam) return true;
        }
        return false;
    }
    void Pump() {
        MSG msg{};
        for (int i = 0; i < 1000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    HWND Create(int width, int height) {
        return CreateWindowEx(0, "SdlTestWindow", "sdl", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 40,
                              width, height, nullptr, nullptr, GetModuleHandle(nullptr), nullptr);
    }
    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    unsigned WindowId(HWND hwnd) { return SDL_GetWindowID(backend->NativeWindowOf(hwnd)); }

    RecordingClass windows{"SdlTestWindow", 0, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)};
    display::SdlBackend* backend = nullptr;
    std::unique_ptr<display::Backend> previous;
};

TEST_F(SdlBackendTest, ShowsTheSurfaceThatWasPainted) {
    HWND hwnd = Create(120, 60);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_NE(backend->NativeWindowOf(hwnd), nullptr);
    Pump();
    const Framebuffer* surface = GetWindowSurface(hwnd);
    ASSERT_NE(surface, nullptr);
    Framebuffer shown;
    ASSERT_TRUE(backend->ReadNativeWindow(hwnd, &shown));
    ASSERT_EQ(shown.width, 120);
    ASSERT_EQ(shown.height, 60);
    EXPECT_EQ(ColorFromPixel(shown.At(5, 5)), RGB(255, 0, 128));
    EXPECT_EQ(ColorFromPixel(shown.At(100, 50)), GetSysColor(COLOR_WINDOW));
    for (std::size_t i = 0; i < shown.pixels.size(); ++i) {
        ASSERT_EQ(shown.pixels[i] | 0xFF000000u, surface->pixels[i]) << "pixel " << i;
    }
}

TEST_F(SdlBackendTest, DisplayInputBecomesWindowMessages) {
    HWND hwnd = Create(100, 80);
    ASSERT_NE(hwnd, nullptr);
    Pump();
    windows.Clear();
    const unsigned id = WindowId(hwnd);

    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.windowID = id;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.state = SDL_PRESSED;
    down.button.clicks = 1;
    down.button.x = 12;
    down.button.y = 34;
    Push(down);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = id;
    key.key.state = SDL_PRESSED;
    key.key.keysym.sym = SDLK_a;
    Push(key);
    // A key that types a character has its text straight after it.
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = id;
    std::strcpy(text.text.text, "a");
    Push(text);
    Pump();
    ASSERT_TRUE(Saw(WM_LBUTTONDOWN));
    for (const Received& s : windows.log) {
        if (s.message == WM_LBUTTONDOWN) {
            EXPECT_EQ(GET_X_LPARAM(s.lParam), 12);
            EXPECT_EQ(GET_Y_LPARAM(s.lParam), 34);
        }
    }
    EXPECT_TRUE(Saw(WM_KEYDOWN, 'A', true));
    EXPECT_TRUE(Saw(WM_CHAR, 'a', true));

    // The user resizes the window, then closes it.
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.windowID = id;
    resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    resized.window.data1 = 150;
    resized.window.data2 = 90;
    Push(resized);
    Pump();
    EXPECT_TRUE(Saw(WM_SIZING));
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 150);
    EXPECT_EQ(client.bottom, 90);
    Framebuffer shown;
    ASSERT_TRUE(backend->ReadNativeWindow(hwnd, &shown));
    EXPECT_EQ(shown.width, 150);

    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = id;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    Push(close);
    Pump();
    EXPECT_TRUE(Saw(WM_CLOSE));
    EXPECT_FALSE(IsWindow(hwnd));
}

// A key the input method takes (into a dead-key or compose sequence, or to
// give text of its own) comes without its own character as text straight
// after it: the window sees it pressed as VK_PROCESSKEY and it types nothing;
// the text the input method gives is typed, ASCII too. Keys with Ctrl, and
// keys that make control characters, type as before.
TEST_F(SdlBackendTest, KeysTakenByTheInputMethodTypeNothing) {
    HWND hwnd = Create(100, 80);
    ASSERT_NE(hwnd, nullptr);
    Pump();
    const unsigned id = WindowId(hwnd);
    const struct {
        SDL_Keycode key;
        Uint16 modifiers;
        const char* text;   // queued straight after the key; null: none
        const char* later;  // queued after its release; null: none
        UINT pressed;       // the key down's wParam; 0: no key down
        std::vector<WPARAM> characters;
    } cases[] = {
        {SDLK_a, KMOD_NONE, "a", nullptr, 'A', {'a'}},
        {SDLK_a, KMOD_LSHIFT, "A", nullptr, 'A', {'A'}},
        {SDLK_e, KMOD_NONE, "\u00e9", nullptr, VK_PROCESSKEY, {0xE9}},  // a sequence's last key
        {SDLK_o, KMOD_NONE, nullptr, nullptr, VK_PROCESSKEY, {}},       // a key inside one
        {SDLK_9, KMOD_LSHIFT, "{", nullptr, VK_PROCESSKEY, {'{'}},      // composing ASCII
        {SDLK_7, KMOD_LSHIFT, "/", nullptr, VK_PROCESSKEY, {'/'}},      // another layout's key
        {SDLK_n, KMOD_NONE, nullptr, "n", VK_PROCESSKEY, {'n'}},        // given back later
        {SDLK_AMPERSAND, KMOD_NONE, "&", nullptr, 0, {'&'}},            // no key of its own
        {SDLK_SPACE, KMOD_NONE, " ", nullptr, VK_SPACE, {' '}},
        {SDLK_a, KMOD_LCTRL, nullptr, nullptr, 'A', {1}},
        {SDLK_RETURN, KMOD_NONE, nullptr, nullptr, VK_RETURN, {'\r'}},
        {SDLK_BACKSPACE, KMOD_NONE, nullptr, nullptr, VK_BACK, {8}},
    };
    auto pushText = [this, id](const char* text) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = id;
        std::strcpy(event.text.text, text);
        Push(event);
    };
    for (const auto& typed : cases) {
        windows.Clear();
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.windowID = id;
        key.key.state = SDL_PRESSED;
        const SDL_Keycode modifier = (typed.modifiers & KMOD_CTRL)    ? SDLK_LCTRL
                                     : (typed.modifiers & KMOD_SHIFT) ? SDLK_LSHIFT
                                                                      : SDLK_UNKNOWN;
        if (modifier != SDLK_UNKNOWN) {
            key.key.keysym.sym = modifier;
            Push(key);
        }
        key.key.keysym.sym = typed.key;
        key.key.keysym.mod = typed.modifiers;
        Push(key);
        if (typed.text) pushText(typed.text);
        key.type = SDL_KEYUP;
        key.key.state = SDL_RELEASED;
        Push(key);
        if (typed.later) pushText(typed.later);
        if (modifier != SDLK_UNKNOWN) {
            key.key.keysym.sym = modifier;
            key.key.keysym.mod = KMOD_NONE;
            Push(key);
        }
        Pump();
        if (typed.pressed != 0) {
            EXPECT_TRUE(Saw(WM_KEYDOWN, typed.pressed, true)) << typed.key;
        } else {
            EXPECT_FALSE(Saw(WM_KEYDOWN)) << typed.key;
        }
        std::vector<WPARAM> characters;
        for (const Received& received : windows.Of(WM_CHAR)) characters.push_back(received.wParam);
        EXPECT_EQ(characters, typed.characters) << typed.key;
    }
}

// The releases SDL makes as a window loses the focus (it lets go of every held
// key) are held back until the focus is back, and given then only for the keys
// that are up: a popup that takes the focus while Alt is held does not see Alt
// let go and pressed anew. A release of its own comes at once.
TEST_F(SdlBackendTest, KeysLetGoByAFocusLossAreReleasedOnceTheFocusIsBack) {
    HWND hwnd = Create(100, 80);
    ASSERT_NE(hwnd, nullptr);
    Pump();
    const unsigned id = WindowId(hwnd);
    auto key = [&](Uint32 type, SDL_Keycode sym, SDL_Scancode code) {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = id;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = sym;
        event.key.keysym.scancode = code;
        Push(event);
    };
    auto focus = [&](Uint8 change) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = id;
        event.window.event = change;
        Push(event);
    };
    key(SDL_KEYDOWN, SDLK_b, SDL_SCANCODE_B);
    key(SDL_KEYUP, SDLK_b, SDL_SCANCODE_B);
    Pump();
    EXPECT_TRUE(Saw(WM_KEYUP, 'B', true));

    windows.Clear();
    key(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT);
    Pump();
    ASSERT_TRUE(Saw(WM_SYSKEYDOWN, VK_MENU, true));
    key(SDL_KEYUP, SDLK_LALT, SDL_SCANCODE_LALT);
    focus(SDL_WINDOWEVENT_FOCUS_LOST);
    Pump();
    EXPECT_FALSE(Saw(WM_SYSKEYUP, VK_MENU, true));
    EXPECT_FALSE(Saw(WM_KEYUP, VK_MENU, true));
    // Alt is up by the time the focus is back (nothing holds it here).
    focus(SDL_WINDOWEVENT_FOCUS_GAINED);
    Pump();
    EXPECT_TRUE(Saw(WM_SYSKEYUP, VK_MENU, true) || Saw(WM_KEYUP, VK_MENU, true));
}

// Alt let go just after a popup took the focus: SDL presses it again for the
// popup (it found it held) before the release. Alt stays held through that
// press, which comes as a repeat, and is let go once: a release, then a fresh
// press and its release would read as Alt pressed alone, which closes a menu.
TEST_F(SdlBackendTest, AKeyFoundHeldAsTheFocusComesIsLetGoOnce) {
    HWND hwnd = Create(100, 80);
    ASSERT_NE(hwnd, nullptr);
    Pump();
    const unsigned id = WindowId(hwnd);
    auto push = [&](Uint32 type, Uint8 change = 0) {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_WINDOWEVENT) {
            event.window.windowID = id;
            event.window.event = change;
        } else {
            event.key.windowID = id;
            event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.sym = SDLK_LALT;
            event.key.keysym.scancode = SDL_SCANCODE_LALT;
        }
        Push(event);
    };
    push(SDL_KEYDOWN);
    Pump();
    push(SDL_KEYUP);
    push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST);
    Pump();
    windows.Clear();
    push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED);
    push(SDL_KEYDOWN);
    push(SDL_KEYUP);
    Pump();
    const std::vector<Received> downs = windows.Of(WM_SYSKEYDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>(VK_MENU));
    EXPECT_NE(downs[0].lParam & (1 << 30), 0) << "a press anew";
    EXPECT_EQ(windows.Of(WM_SYSKEYUP).size() + windows.Of(WM_KEYUP).size(), 1u);
    EXPECT_GE(GetAsyncKeyState(VK_MENU), 0) << "Alt is up in the end";
}

// The program begins opening the display on a thread of its own and goes on
// preparing its first window; that window waits for the opening and uses it,
// and the environment is as before once it is open. A backend let go before
// it waited still ends the opening and SDL's video with it.
TEST_F(SdlBackendTest, AnOpeningBegunAheadServesTheFirstWindow) {
    TempDir runtime;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string savedAddress = address ? address : "";
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedFolder = folder ? folder : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);

    ResetThreadWindowState();
    auto ahead = std::make_unique<display::SdlBackend>("dummy");
    display::SdlBackend* opening = ahead.get();
    opening->BeginOpenDisplay();
    // No session bus: a stand-in address while the video starts...
    EXPECT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    display::SetBackend(std::move(ahead));
    HWND hwnd = Create(120, 80);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_NE(opening->NativeWindowOf(hwnd), nullptr);
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "dummy");
    // ...and none once it has.
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    DestroyWindow(hwnd);
    ResetThreadWindowState();
    display::SetBackend(std::make_unique<display::SdlBackend>("dummy"));
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);

    {
        display::SdlBackend abandoned("dummy");
        abandoned.BeginOpenDisplay();
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);

    if (!savedAddress.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress.c_str(), 1);
    if (savedFolder.empty()) {
        unsetenv("XDG_RUNTIME_DIR");
    } else {
        setenv("XDG_RUNTIME_DIR", savedFolder.c_str(), 1);
    }
}

TEST_F(SdlBackendTest, AMissingDisplayFailsWindowCreation) {
    ResetThreadWindowState();
    display::SetBackend(std::make_unique<display::SdlBackend>("no-such-video-driver"));
    SetLastError(0);
    EXPECT_EQ(Create(50, 50), nullptr);
    EXPECT_NE(GetLastError(), 0u);
}

}  // namespace
