#include "support/ProgramStart.h"

#include "platform/modules/Modules.h"
#include "platform/sound/WaveOut.h"
#include "resources/Resources.h"
#include "shell/globals.h"
#include "shell/tempolink.h"

namespace testing_support {

void StartProgramIn(const TempDir& folder, ProgramStart start) {
    if (start.manualSound) platform::SelectWaveOutDevice(platform::WaveOutDeviceKind::Manual);
    programInstance = platform::GetModuleHandle(nullptr);
    programDirectory = folder.Path().string();
    programName = "pulsadeck";
    if (start.resources) RegisterProgramResources(programInstance);
}

void EndProgram() {
    ReleaseProgramResources();
    platform::SelectWaveOutDevice(platform::WaveOutDeviceKind::Sdl);
}

}  // namespace testing_support
