// The program's start on a real X server against xlogo's, side by side in the
// same run: from the exec of the program to the moment the server maps its
// first top-level window, on an Xvfb of its own. Beside them a bare SDL window
// (bare_sdl_window: SDL's video, a hidden window with the software renderer,
// shown), which is what SDL itself costs here: the player's start reads
// against both. After one start of each that is not counted (it fills the
// caches), each program is started 15 times, in turns; the best and the median
// of each are printed, and their ratios. The player runs from a copy in a
// temporary folder (it writes its options file beside itself), with the dummy
// sound driver and a cache folder of its own; the bare window shares the
// compose table cache the player makes there.
//
// `bench_StartUpOnX [BIN...]` also times the player of each other build's
// program folder named, in the same turns, each from a copy with a cache
// folder of its own: a before and after in one run.
//
// Needs Xvfb and xlogo (x11-apps); says so and ends when they are missing.

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string entries = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= entries.size()) {
        std::size_t colon = entries.find(':', start);
        if (colon == std::string::npos) colon = entries.size();
        const std::string candidate = entries.substr(start, colon - start) + "/" + name;
        if (colon > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = colon + 1;
    }
    return "";
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::string& folder,
            const std::vector<std::string>& extraEnvironment) {
    std::vector<char*> argv;
    std::vector<std::string> copy = arguments;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> environment = extraEnvironment;
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// One program started in turns with the others, and its times.
struct Program {
    std::string name;
    std::vector<std::string> command;
    std::string folder;
    std::vector<std::string> environment;
    std::vector<double> seconds;
};

// Starts the program and waits for the server to map a top-level window;
// the seconds from the start, or a negative number when none came in 10 s.
double TimeToMap(Display* display, const Program& program) {
    while (XPending(display) > 0) {
        XEvent skipped;
        XNextEvent(display, &skipped);
    }
    const Clock::time_point start = Clock::now();
    const pid_t child = Spawn(program.command, program.folder, program.environment);
    if (child < 0) return -1;
    double seconds = -1;
    while (seconds < 0 && Clock::now() - start < std::chrono::seconds(10)) {
        if (XPending(display) == 0) {
            pollfd wait{ConnectionNumber(display), POLLIN, 0};
            poll(&wait, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display)) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    XSync(display, False);
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** args) {
    const std::string xvfb = FindOnPath("Xvfb");
    const std::string xlogo = FindOnPath("xlogo");
    if (xvfb.empty() || xlogo.empty()) {
        std::fprintf(stderr, "Xvfb and xlogo are needed (scripts/install-deps)\n");
        return 1;
    }
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path folder = fs::temp_directory_path() / ("pd-startup-" + std::to_string(getpid()));
    // The player of this build first, then those of the folders named.
    std::vector<fs::path> players;
    for (int i = 0; i < argc; ++i) {
        const fs::path from = i == 0 ? bin : fs::path(args[i]);
        const fs::path to = folder / ("player" + std::to_string(i));
        fs::create_directories(to / "cache");
        for (const char* file : {"pulsadeck", "mp3.so"}) {
            fs::copy_file(from / file, to / file, fs::copy_options::overwrite_existing);
        }
        players.push_back(to);
    }

    // Xvfb picks a free display number and writes it to the pipe. No reset
    // when the last client leaves: a connection made just then would be
    // dropped.
    int ends[2];
    if (pipe(ends) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments{xvfb,           "-displayfd", "3",   "-screen", "0",
                                       "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t server = -1;
    const int spawned = posix_spawn(&server, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string number;
    char c = 0;
    while (spawned == 0 && read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(ends[0]);
    if (number.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const std::string cache = (players[0] / "cache").string();
    std::vector<Program> programs{
        {"xlogo", {xlogo}, "", {}, {}},
        {"SDL window",
         {(bin / "bare_sdl_window").string()},
         "",
         {"XCOMPOSECACHE=" + cache + "/pulsadeck/compose"},
         {}},
    };
    for (std::size_t i = 0; i < players.size(); ++i) {
        programs.push_back(Program{i == 0 ? "pulsadeck" : "player " + std::to_string(i),
                                   {(players[i] / "pulsadeck").string()},
                                   players[i].string(),
                                   {"XDG_CACHE_HOME=" + (players[i] / "cache").string()},
                                   {}});
    }
    // The player makes the compose cache's folder at its first start.
    bool failed = false;
    for (std::size_t p = programs.size(); p-- > 0;) {
        failed = failed || TimeToMap(display, programs[p]) < 0;
    }
    constexpr int kRounds = 15;
    for (int round = 0; round < kRounds && !failed; ++round) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            Program& program = programs[(i + round) % programs.size()];
            const double seconds = TimeToMap(display, program);
            failed = failed || seconds < 0;
            program.seconds.push_back(seconds);
        }
    }
    XCloseDisplay(display);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    fs::remove_all(folder);

    if (failed) {
        std::fprintf(stderr, "a program showed no window within 10 s\n");
        return 1;
    }
    auto best = [](const Program& p) {
        return *std::min_element(p.seconds.begin(), p.seconds.end());
    };
    std::printf("exec to a mapped window on Xvfb, %d starts each%s:\n", kRounds,
                geteuid() == 0 ? " (as root: libX11 reads no compose cache of a user)" : "");
    for (const Program& program : programs) {
        std::printf("  %-11s best %6.1f ms  median %6.1f ms\n", program.name.c_str(),
                    best(program) * 1e3, Median(program.seconds) * 1e3);
    }
    const Program& logo = programs[0];
    const Program& window = programs[1];
    std::printf("SDL window / xlogo:      %.2f x best, %.2f x median\n", best(window) / best(logo),
                Median(window.seconds) / Median(logo.seconds));
    for (std::size_t i = 2; i < programs.size(); ++i) {
        const Program& player = programs[i];
        std::printf("%-11s / xlogo:      %.2f x best, %.2f x median\n", player.name.c_str(),
                    best(player) / best(logo), Median(player.seconds) / Median(logo.seconds));
        std::printf("%-11s / SDL window: %.2f x best, %.2f x median\n", player.name.c_str(),
                    best(player) / best(window), Median(player.seconds) / Median(window.seconds));
    }
    return 0;
}
