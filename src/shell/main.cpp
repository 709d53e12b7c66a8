// The program's entry point: hands the arguments to the platform, shows the
// windows on the real display, and runs start-up and the message loop.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/display/Backend.h"
#include "platform/display/SdlBackend.h"
#include "platform/modules/CommandLine.h"
#include "platform/modules/Modules.h"
#include "platform/windows/WinTypes.h"
#include "shell/tempolink.h"

int main(int argc, char** argv) {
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
