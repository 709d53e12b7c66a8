// The program's entry point: answers --help and --version, hands the arguments
// to the platform and the songs and playlists named to start-up, shows the
// windows on the real display, and runs start-up and the message loop.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/Backend.h"
#include "platform/display/SdlBackend.h"
#include "platform/graphics/Graphics.h"
#include "platform/modules/CommandLine.h"
#include "platform/modules/Modules.h"
#include "platform/windows/WinTypes.h"
#include "shell/LateLibraries.h"
#include "shell/tempolink.h"

namespace {

constexpr const char* kUsage =
    "usage: pulsadeck [--no-cache] [SONG|PLAYLIST]...\n"
    "       pulsadeck --help | --version\n";

constexpr const char* kHelp =
    "usage: pulsadeck [--no-cache] [SONG|PLAYLIST]...\n"
    "\n"
    "An automatic mixing player for DJs: open or drop songs and playlists (.mp3,\n"
    ".wav, .m3u, .m3u8, .m3v) on its window; it plays them one after another and\n"
    "mixes each into the next, matching their tempos and beats once they are\n"
    "analysed. The songs and playlists named here are added to the list in their\n"
    "order once the window shows (\"--\" before a name that starts with '-').\n"
    "\n"
    "  --no-cache  analyse every song, neither reading nor filling the analysis\n"
    "              cache\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Settings: pulsadeck.ini beside the program when its folder may be written,\n"
    "otherwise $XDG_CONFIG_HOME/pulsadeck/pulsadeck.ini (~/.config/pulsadeck/...).\n"
    "Analysis results: $XDG_CACHE_HOME/pulsadeck/analysis.sqlite\n"
    "(~/.cache/pulsadeck/...); delete the file to have every song analysed again.\n";

// The path as the user meant it, whatever folder the program works in later.
std::string Absolute(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before anything else, so they work without a display.
    std::vector<std::string> paths;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (options && argument == "--help") {
            std::fputs(kHelp, stdout);
            return std::fflush(stdout) == 0 ? 0 : 3;
        }
        if (options && argument == "--version") {
            std::printf("pulsadeck %s\n", PD_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 3;
        }
        if (options && argument == "--") {
            options = false;
        } else if (options && argument == "--no-cache") {
            UseAnalysisCache(false);
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "pulsadeck: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else {
            paths.push_back(Absolute(argv[i]));
        }
    }
    platform::SetCommandLine(argc, argv);
    // Taken from here rather than from the command line's text, which cannot
    // hold every file name.
    SetStartUpPaths(std::move(paths));
    // The display opens on a thread of its own while the first window's
    // icons and fonts are made here; fontconfig reads its configuration on
    // another unless the record of its answers serves the first window.
    auto backend = std::make_unique<platform::display::SdlBackend>();
    backend->BeginOpenDisplay();
    platform::PrepareFonts();
    PrepareFirstWindow();
    // Without a display the program cannot show anything: it says so at once
    // rather than running with no window anyone can see.
    std::string why;
    if (!backend->OpenDisplay(&why)) {
        std::fprintf(stderr, "pulsadeck: no display available (%s)\n", why.c_str());
        return 1;
    }
    // Loaded once the window shows rather than beside the display's opening
    // or the window's making, whose own work would wait for them; the songs
    // named here are opened after that.
    SetWorkOnceTheWindowShows(StartLoadingLateLibraries);
    platform::display::SetBackend(std::move(backend));
    return ProgramMain(platform::GetModuleHandle(nullptr), nullptr, platform::GetCommandLine(),
                       platform::SW_SHOWDEFAULT);
}
