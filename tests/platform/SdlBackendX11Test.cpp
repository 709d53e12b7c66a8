// The SDL backend on a real X server: Xvfb stands in for the screen, started by
// each test on a display number of its own.

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "XRequests.h"
#include "platform/controls/CommCtrl.h"
#include "platform/display/SdlBackend.h"
#include "platform/display/XConnection.h"
#include "platform/graphics/WindowPainting.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"

extern char** environ;

// The system's D-Bus library, which SDL's video loads, keeps buffers to the
// end; the leak checker would blame the test for them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

using namespace platform;

namespace {

bool OnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string entries = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= entries.size()) {
        std::size_t colon = entries.find(':', start);
        if (colon == std::string::npos) colon = entries.size();
        const std::string candidate = entries.substr(start, colon - start) + "/" + name;
        if (colon > start && access(candidate.c_str(), X_OK) == 0) return true;
        start = colon + 1;
    }
    return false;
}

constexpr UINT kPing = WM_USER + 100;

class SdlOnX11 : public testing::Test {
  protected:
    void SetUp() override {
        if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        // Xvfb picks a free display number itself and writes it to the pipe. It
        // does not reset when its last client leaves, which would drop a
        // connection being made at that moment.
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> arguments{"Xvfb",       "-displayfd", "3",   "-screen", "0",
                                           "800x600x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&server, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        ASSERT_EQ(spawned, 0);
        std::string number;
        char c = 0;
        while (read(ends[0], &c, 1) == 1 && c != '\n') number += c;
        close(ends[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + number).c_str(), 1);

        ResetThreadWindowState();
        InstallWindowPainting();
        // The system's OpenGL, unloaded when the video stops, would leave the
        // leak checker allocations it cannot name: plain X11 drawing instead.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        auto owned = std::make_unique<display::SdlBackend>("x11");
        backend = owned.get();
        std::string why;
        ASSERT_TRUE(backend->OpenDisplay(&why)) << why;
        previous = display::SetBackend(std::move(owned));
        WNDCLASS description{0,       DefWindowProc, 0,       0,       GetModuleHandle(nullptr),
                             nullptr, nullptr,       nullptr, nullptr, "X11TestWindow"};
        ASSERT_NE(RegisterClass(&description), 0);
    }
    void TearDown() override {
        if (previous) {
            ResetThreadWindowState();
            UnregisterClass("X11TestWindow", GetModuleHandle(nullptr));
            display::SetBackend(std::move(previous));
        }
        SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
        SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
        if (server > 0) {
            kill(server, SIGCONT);
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
    HWND Create() {
        return CreateWindowEx(0, "X11TestWindow", "x11", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20,
                              120, 80, nullptr, nullptr, GetModuleHandle(nullptr), nullptr);
    }

    pid_t server = -1;
    display::SdlBackend* backend = nullptr;
    std::unique_ptr<display::Backend> previous;
};

TEST_F(SdlOnX11, AnXErrorIsReportedAndTheProgramGoesOn) {
    HWND hwnd = Create();
    ASSERT_NE(hwnd, nullptr);
    const unsigned before = display::xconnection::ReportedErrors();
    testing::internal::CaptureStderr();
    MapAMissingWindow(backend->NativeWindowOf(hwnd));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(display::xconnection::ReportedErrors(), before + 1);
    EXPECT_NE(said.find("X error, going on: BadWindow"), std::string::npos) << said;
    EXPECT_NE(said.find("X_MapWindow"), std::string::npos) << said;
    // The connection still serves the window.
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    EXPECT_TRUE(DestroyWindow(hwnd));
}

// The wake-up names no window: a post from another thread ends a wait that only
// a distant timer would end otherwise.
TEST_F(SdlOnX11, APostFromAnotherThreadEndsTheWait) {
    HWND hwnd = Create();
    ASSERT_NE(hwnd, nullptr);
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    const DWORD self = GetCurrentThreadId();
    for (int round = 0; round < 5; ++round) {
        const UINT_PTR timer = SetTimer(hwnd, 7, 30000, nullptr);
        std::thread poster([self, round] {
            Sleep(50);
            PostThreadMessage(self, kPing, static_cast<WPARAM>(round), 0);
        });
        ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        poster.join();
        KillTimer(hwnd, timer);
        EXPECT_EQ(msg.message, kPing) << "round " << round;
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>(round));
    }
}

// A wake-up from another thread while the newest window goes: a wake-up sent
// to that window reaches the server after the window is destroyed when the
// server takes the two in the other order, which holding the server up while
// both are sent makes it do. The signal ends the user-interface thread's wait
// while the server cannot answer.
void Interrupted(int) {}

TEST_F(SdlOnX11, AWakeUpNamesNoWindowThatMayGo) {
    HWND main = Create();
    ASSERT_NE(main, nullptr);
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    struct sigaction action {};
    action.sa_handler = &Interrupted;
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
    const unsigned errorsBefore = display::xconnection::ReportedErrors();
    const DWORD self = GetCurrentThreadId();
    const pthread_t ui = pthread_self();
    for (int round = 0; round < 8; ++round) {
        // Without a renderer, destroying it asks the server nothing.
        SDL_Window* newest = SDL_CreateWindow("", 0, 0, 10, 10, SDL_WINDOW_HIDDEN);
        ASSERT_NE(newest, nullptr) << SDL_GetError();
        std::thread poster([this, self, ui] {
            Sleep(200);
            kill(server, SIGSTOP);
            PostThreadMessage(self, kPing, 0, 0);
            pthread_kill(ui, SIGUSR1);
            Sleep(300);
            kill(server, SIGCONT);
        });
        ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        EXPECT_EQ(msg.message, kPing);
        SDL_DestroyWindow(newest);
        poster.join();
    }
    // One more wait and wake, so that whatever the server answered has been read.
    std::thread poster([self] {
        Sleep(200);
        PostThreadMessage(self, kPing, 0, 0);
    });
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    poster.join();
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(display::xconnection::ReportedErrors(), errorsBefore);
    DestroyWindow(main);
}

// Many threads post while the user-interface thread waits and its windows come
// and go, with the server held up now and then so that requests pile up and
// are served out of order: every post arrives, no X error is raised and
// nothing ends the process.
TEST_F(SdlOnX11, PostsFromManyThreadsWhileWindowsComeAndGo) {
    constexpr int kThreads = 8;
    constexpr int kPostsEach = 60;
    const DWORD self = GetCurrentThreadId();
    const unsigned errorsBefore = display::xconnection::ReportedErrors();
    std::atomic<bool> done{false};
    std::thread holder([this, &done] {
        std::minstd_rand random(16);
        while (!done) {
            kill(server, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            kill(server, SIGCONT);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        }
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([self, t] {
            std::minstd_rand random(t);
            for (int i = 0; i < kPostsEach; ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
                PostThreadMessage(self, kPing, 0, 0);
            }
        });
    }
    // Like a menu over the main window: a window comes, a message or two
    // arrive, and it goes again. The newest window is the one a display
    // wake-up would be sent to.
    HWND main = Create();
    ASSERT_NE(main, nullptr);
    int received = 0;
    int windows = 0;
    MSG msg{};
    while (received < kThreads * kPostsEach) {
        HWND popup = Create();
        ASSERT_NE(popup, nullptr);
        ++windows;
        ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        if (msg.message == kPing) {
            ++received;
        } else {
            DispatchMessage(&msg);
        }
        DestroyWindow(popup);
    }
    for (std::thread& poster : posters) poster.join();
    done = true;
    holder.join();
    kill(server, SIGCONT);
    DestroyWindow(main);
    EXPECT_EQ(received, kThreads * kPostsEach);
    EXPECT_GT(windows, 100);
    EXPECT_EQ(display::xconnection::ReportedErrors(), errorsBefore);
}

// A user's locale, whose compose table the input method reads.
class SdlOnX11Typing : public SdlOnX11 {
  protected:
    void SetUp() override {
        const char* locale = std::getenv("LC_ALL");
        if (locale) savedLocale = locale;
        setenv("LC_ALL", "C.UTF-8", 1);
        SdlOnX11::SetUp();
    }
    void TearDown() override {
        SdlOnX11::TearDown();
        if (savedLocale.empty()) {
            unsetenv("LC_ALL");
        } else {
            setenv("LC_ALL", savedLocale.c_str(), 1);
        }
    }
    // Runs xdotool on the test's display and waits for it.
    bool Xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t tool = -1;
        if (posix_spawnp(&tool, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) {
            return false;
        }
        int status = 0;
        waitpid(tool, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::string savedLocale;
};

// Dead keys and compose sequences reach an edit field as the characters they
// make, through the X input method and its compose table.
TEST_F(SdlOnX11Typing, DeadKeysAndComposeSequencesTypeIntoAnEdit) {
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    RegisterControlClasses();
    HWND main = Create();
    ASSERT_NE(main, nullptr);
    HWND edit = CreateWindowEx(0, WC_EDIT, "", WS_CHILD | WS_VISIBLE, 4, 4, 100, 20, main, nullptr,
                               GetModuleHandle(nullptr), nullptr);
    ASSERT_NE(edit, nullptr);
    SDL_Window* native = backend->NativeWindowOf(main);
    const char* const keys[] = {"dead_acute", "dead_diaeresis", "dead_circumflex", "Multi_key"};
    ASSERT_TRUE(BindKeysyms(native, keys, static_cast<int>(std::size(keys))));
    MSG msg{};
    auto pump = [&msg] {
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    };
    pump();
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", std::to_string(XWindowOf(native))}));
    SetFocus(edit);
    const struct {
        std::vector<std::string> keys;
        const char* text;
    } sequences[] = {
        {{"dead_acute", "e"}, "\u00e9"},
        {{"dead_diaeresis", "u"}, "\u00fc"},
        {{"dead_circumflex", "shift+a"}, "\u00c2"},
        {{"Multi_key", "o", "c"}, "\u00a9"},
        {{"Multi_key", "minus", "minus", "period"}, "\u2013"},
        {{"Multi_key", "minus", "parenleft"}, "{"},
        {{"e"}, "e"},
    };
    for (const auto& sequence : sequences) {
        SetWindowText(edit, "");
        std::vector<std::string> typed{"key", "--delay", "20"};
        typed.insert(typed.end(), sequence.keys.begin(), sequence.keys.end());
        ASSERT_TRUE(Xdotool(typed));
        char text[64] = {};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::string(text) != sequence.text && std::chrono::steady_clock::now() < until) {
            pump();
            GetWindowText(edit, text, sizeof text);
            if (std::string(text) != sequence.text) Sleep(10);
        }
        EXPECT_EQ(std::string(text), sequence.text) << sequence.keys.front();
    }
    DestroyWindow(main);
}

}  // namespace
