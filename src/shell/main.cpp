// The program's entry point: hands the arguments to the platform, shows the
// windows on the real display, and runs start-up and the message loop.
#include "platform/display/Backend.h"
#include "platform/modules/CommandLine.h"
#include "platform/modules/Modules.h"
#include "platform/windows/WinTypes.h"
#include "shell/globals.h"
#include "shell/tempolink.h"

static constexpr const char* kModule = "main";

int main(int argc, char** argv) {
    platform::SetCommandLine(argc, argv);
    // Without a display the program cannot show anything: it ends as a failed
    // window creation would.
    if (!platform::display::SelectBackend("sdl")) {
        FATAL("SelectBackend", 0);
    }
    return ProgramMain(platform::GetModuleHandle(nullptr), nullptr, platform::GetCommandLine(),
                       platform::SW_SHOWDEFAULT);
}
