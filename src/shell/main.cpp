// The program's entry point: hands the arguments to the platform, shows the
// windows on the real display, and runs start-up and the message loop.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/display/Backend.h"
#include "platform/display/SdlBackend.h"
#include "platform/modules/CommandLine.h"
#include "platform/modules/Modules.h"
#include "platform/windows/WinTypes.h"
#include "shell/tempolink.h"

namespace {

constexpr const char* kHelp =
    "usage: pulsadeck [--help] [--version]\n"
    "\n"
    "An automatic mixing player for DJs: drop songs and playlists (.mp3, .wav,\n"
    ".m3u, .m3v) on its window; it plays them one after another and mixes each\n"
    "into the next, matching their tempos and beats once they are analysed.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Settings: pulsadeck.ini beside the program when its folder may be written,\n"
    "otherwise $XDG_CONFIG_HOME/pulsadeck/pulsadeck.ini (~/.config/pulsadeck/...).\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before anything else, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            std::fputs(kHelp, stdout);
            return std::fflush(stdout) == 0 ? 0 : 3;
        }
        if (argument == "--version") {
            std::printf("pulsadeck %s\n", PD_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 3;
        }
    }
    platform::SetCommandLine(argc, argv);
    // Without a display the program cannot show anything: it says so at once
    // rather than running with no window anyone can see.
    auto backend = std::make_unique<platform::display::SdlBackend>();
    std::string why;
    if (!backend->OpenDisplay(&why)) {
        std::fprintf(stderr, "pulsadeck: no display available (%s)\n", why.c_str());
        return 1;
    }
    platform::display::SetBackend(std::move(backend));
    return ProgramMain(platform::GetModuleHandle(nullptr), nullptr, platform::GetCommandLine(),
                       platform::SW_SHOWDEFAULT);
}
