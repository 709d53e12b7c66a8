/*
 * Sets the global state that a test of the whole program needs, and steps playback by hand.
 * StartProgramIn picks the sound device and fills the globals; PlayBuffer then completes one
 * device buffer, waits for the render that follows and dispatches the waiting messages.
 */
#include "support/ProgramStart.h"

#include "engine/AudioPlayer.h"
#include "platform/kernel/Kernel.h"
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

bool PlayBuffer(HeadlessDriver& driver, AudioPlayer& player, int& played) {
    using namespace platform;
    UINT completed = 0;
    if (CompleteWaveOutBuffers(player.Device(), 1, nullptr, &completed) != MMSYSERR_NOERROR ||
        completed != 1) {
        return false;
    }
    // Raises the count the wait below aims for: when played goes from 2 to 3, rendered() holds
    // once RenderedCount is at least 3.
    ++played;
    const DWORD until = GetTickCount() + 10000;
    auto rendered = [&] {
        player.Lock("ProgramStart", __LINE__);
        const bool done = player.RenderedCount() >= played;
        player.Unlock();
        return done;
    };
    while (!rendered() && GetTickCount() < until) Sleep(1);
    driver.RunUntilIdle();
    // Asked again because the wait may also have ended at its time limit.
    return rendered();
}

}  // namespace testing_support
