// The built program on a real display server: Xvfb stands in for the screen,
// X11's own tools look at what the program shows and type at it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path TestProgramFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

std::optional<fs::path> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string entries = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= entries.size()) {
        std::size_t colon = entries.find(':', start);
        if (colon == std::string::npos) colon = entries.size();
        fs::path candidate = fs::path(entries.substr(start, colon - start)) / name;
        if (colon > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = colon + 1;
    }
    return std::nullopt;
}

// A child process with its standard output and error in files.
struct Child {
    pid_t pid = -1;
    fs::path output;

    // Waits up to the time for the end; the exit code, or nullopt if it still runs.
    std::optional<int> Wait(std::chrono::milliseconds limit) {
        if (pid <= 0) return -1;
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
    }
    void Kill() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~Child() { Kill(); }
};

Child Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const fs::path& folder, const fs::path& output) {
    Child child;
    child.output = output;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string PathVariable() {
    const char* path = std::getenv("PATH");
    return std::string("PATH=") + (path ? path : "/usr/bin:/bin");
}

// A copy of the program and its decoder library, so that whatever it writes
// beside itself stays in the test's folder.
fs::path CopyProgram(const TempDir& dir) {
    const fs::path bin = TestProgramFolder();
    fs::path folder = dir.Path() / "bin";
    fs::create_directories(folder);
    fs::copy_file(bin / "pulsadeck", folder / "pulsadeck");
    if (fs::exists(bin / "mp3.so")) fs::copy_file(bin / "mp3.so", folder / "mp3.so");
    return folder;
}

TEST(ProgramSmoke, WithoutADisplayTheProgramSaysSoAndEnds) {
    TempDir dir;
    const fs::path folder = CopyProgram(dir);
    Child program =
        Start({(folder / "pulsadeck").string()}, {PathVariable()}, folder, dir.Path() / "output");
    ASSERT_GT(program.pid, 0);
    const std::optional<int> code = program.Wait(10s);
    ASSERT_TRUE(code.has_value()) << "the program kept running without a display";
    EXPECT_NE(*code, 0);
    const std::string output = ReadFile(dir.Path() / "output");
    EXPECT_EQ(output.rfind("pulsadeck: no display available (", 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

// The pixels of an X11 window dump (xwd's format: a big-endian header, the
// colour map, then the rows), as 0xRRGGBB.
std::vector<std::uint32_t> DecodeXwd(const std::string& data, int* width, int* height) {
    auto field = [&](int index) {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + index * 4;
        return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    };
    std::vector<std::uint32_t> pixels;
    if (data.size() < 100) return pixels;
    const std::uint32_t headerSize = field(0);
    *width = static_cast<int>(field(4));
    *height = static_cast<int>(field(5));
    const bool mostSignificantFirst = field(7) != 0;
    const std::uint32_t bitsPerPixel = field(11);
    const std::uint32_t bytesPerLine = field(12);
    const std::uint32_t colours = field(19);
    const std::size_t start = headerSize + colours * 12;
    if (bitsPerPixel != 32 || data.size() < start + std::size_t(bytesPerLine) * *height) {
        return pixels;
    }
    for (int y = 0; y < *height; ++y) {
        for (int x = 0; x < *width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + start +
                            y * bytesPerLine + x * 4;
            const std::uint32_t v =
                mostSignificantFirst
                    ? (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]
                    : (std::uint32_t(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
            pixels.push_back(v & 0xFFFFFF);
        }
    }
    return pixels;
}

// Runs an X11 tool against the display; its output, empty when it failed.
std::string RunTool(const std::vector<std::string>& arguments, const std::string& display,
                    const TempDir& dir) {
    const fs::path output = dir.Path() / "tool-output";
    Child tool = Start(arguments, {PathVariable(), "DISPLAY=" + display}, dir.Path(), output);
    const std::optional<int> code = tool.Wait(5s);
    if (!code || *code != 0) return {};
    return ReadFile(output);
}

TEST(ProgramSmoke, OnAVirtualDisplayTheMainWindowShowsPaintsAndCloses) {
    const std::optional<fs::path> xvfb = FindOnPath("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "xwd", "xprop"}) {
        ASSERT_TRUE(FindOnPath(tool)) << tool << " is missing: run scripts/install-deps";
    }
    TempDir dir;
    // Xvfb picks a free display number itself and writes it to the pipe.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // No reset when the last client leaves: the xdotool calls come and go while
    // the program connects, and a reset then drops the program's connection.
    std::vector<std::string> xvfbArguments{xvfb->string(), "-displayfd", "3",   "-screen", "0",
                                           "1024x768x24",  "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : xvfbArguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child server;
    ASSERT_EQ(posix_spawn(&server.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string number;
    char c = 0;
    while (read(pipeEnds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeEnds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string display = ":" + number;

    const fs::path folder = CopyProgram(dir);
    // Under the leak checker, the system's D-Bus library that SDL loads keeps
    // a buffer to the end; that is not the program's.
    const std::string suppressions = dir.Write("leaks.supp", "leak:libdbus-1.so\n");
    // No session bus: a dbus-launch found first on the path tells whether the
    // start tried to launch one. A home of its own for the compose cache.
    fs::create_directories(dir.Path() / "bin");
    const fs::path launched = dir.Path() / "dbus-launch-ran";
    const std::string launcher =
        dir.Write("bin/dbus-launch", "#!/bin/sh\ntouch '" + launched.string() + "'\nexit 1\n");
    fs::permissions(launcher, fs::perms::owner_all);
    fs::create_directories(dir.Path() / "home");
    const char* path = std::getenv("PATH");
    std::vector<std::string> environment = {
        "PATH=" + (dir.Path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"),
        "HOME=" + (dir.Path() / "home").string(), "DISPLAY=" + display, "SDL_AUDIODRIVER=dummy",
        "LSAN_OPTIONS=suppressions=" + suppressions};
    // The race checker's options name the system libraries whose races it skips.
    if (const char* options = std::getenv("TSAN_OPTIONS")) {
        environment.push_back(std::string("TSAN_OPTIONS=") + options);
    }
    Child program =
        Start({(folder / "pulsadeck").string()}, environment, folder, dir.Path() / "output");
    ASSERT_GT(program.pid, 0);

    // The window appears with its caption.
    std::string window;
    for (int attempt = 0; attempt < 100 && window.empty(); ++attempt) {
        window =
            RunTool({"xdotool", "search", "--onlyvisible", "--name", "^Pulsadeck$"}, display, dir);
        if (window.empty()) std::this_thread::sleep_for(50ms);
        ASSERT_FALSE(program.Wait(0ms).has_value()) << ReadFile(dir.Path() / "output");
    }
    ASSERT_FALSE(window.empty()) << "no window called Pulsadeck";
    window = window.substr(0, window.find('\n'));

    // It painted: the menu bar's strip over the client area, text on it.
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        pixels =
            DecodeXwd(RunTool({"xwd", "-silent", "-id", window}, display, dir), &width, &height);
        if (!pixels.empty() && std::set<std::uint32_t>(pixels.begin(), pixels.end()).size() > 2) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(width, 560);
    ASSERT_FALSE(pixels.empty());
    const platform::COLORREF menu = platform::GetSysColor(platform::COLOR_MENU);
    const std::uint32_t menuPixel = (platform::GetRValue(menu) << 16) |
                                    (platform::GetGValue(menu) << 8) | platform::GetBValue(menu);
    EXPECT_EQ(pixels[width * 2 + width - 3], menuPixel) << "no menu bar at the top";
    const std::set<std::uint32_t> barColours(pixels.begin(), pixels.begin() + width * 18);
    EXPECT_GT(barColours.size(), 2u) << "the menu bar has no text";

    // Started without launching a session bus, and with the X input method's
    // compose table cached in the user's cache folder, private to the user.
    EXPECT_FALSE(fs::exists(launched)) << "dbus-launch was run";
    const fs::path composeCache = dir.Path() / "home" / ".cache" / "pulsadeck" / "compose";
    ASSERT_TRUE(fs::is_directory(composeCache));
    EXPECT_EQ(fs::status(composeCache).permissions() & fs::perms::all, fs::perms::owner_all);

    // Shown without GL: software framebuffers gain nothing from it, and loading
    // it (with a software rasteriser and its compiler) is most of a start-up.
    const std::string maps = ReadFile("/proc/" + std::to_string(program.pid) + "/maps");
    ASSERT_FALSE(maps.empty());
    for (const char* library : {"libGL", "libEGL", "libLLVM", "_dri.so", "libgallium"}) {
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded";
    }

    // The window manager is given the program's 20 by 20 icon.
    const std::string icon = RunTool({"xprop", "-id", window, "_NET_WM_ICON"}, display, dir);
    EXPECT_NE(icon.find("(20 x 20)"), std::string::npos) << icon.substr(0, 120);

    // The keyboard works the menu on the real display: Alt+H opens Help, Enter
    // chooses About..., whose dialog Enter closes again.
    RunTool({"xdotool", "windowfocus", "--sync", window}, display, dir);
    const auto findAbout = [&] {
        return RunTool({"xdotool", "search", "--onlyvisible", "--name", "^About\\.\\.\\.$"},
                       display, dir);
    };
    // On a busy machine the menu may open after the Enter meant for it: then
    // Escape closes whatever is open and the keys go again.
    std::string about;
    for (int tries = 0; tries < 3 && about.empty(); ++tries) {
        if (tries > 0) RunTool({"xdotool", "key", "--clearmodifiers", "Escape"}, display, dir);
        RunTool({"xdotool", "key", "--clearmodifiers", "alt+h"}, display, dir);
        std::this_thread::sleep_for(100ms * (tries + 1));
        RunTool({"xdotool", "key", "--clearmodifiers", "Return"}, display, dir);
        for (int attempt = 0; attempt < 60 && about.empty(); ++attempt) {
            about = findAbout();
            if (about.empty()) std::this_thread::sleep_for(50ms);
        }
    }
    EXPECT_FALSE(about.empty()) << "no About dialog";
    RunTool({"xdotool", "key", "--clearmodifiers", "Return"}, display, dir);
    for (int attempt = 0; attempt < 60 && !about.empty(); ++attempt) {
        std::this_thread::sleep_for(50ms);
        about = findAbout();
    }
    EXPECT_TRUE(about.empty()) << "the About dialog stayed";

    // Ctrl+X, the Exit command, closes it and the program ends normally.
    RunTool({"xdotool", "windowfocus", "--sync", window}, display, dir);
    RunTool({"xdotool", "key", "--clearmodifiers", "ctrl+x"}, display, dir);
    const std::optional<int> code = program.Wait(5s);
    ASSERT_TRUE(code.has_value()) << "the program did not end after Exit";
    EXPECT_EQ(*code, 0) << ReadFile(dir.Path() / "output");
}

}  // namespace
