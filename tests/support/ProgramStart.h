#pragma once

// The program's globals as start-up sets them, for a test that builds the main
// window itself: the program's folder (where its options file and playlists
// lie) is the test's fresh one. EndProgram undoes it as exit does.

#include "support/HeadlessDriver.h"
#include "support/TempDir.h"

class AudioPlayer;

namespace testing_support {

struct ProgramStart {
    // The manual sound device: the test finishes the device's buffers itself.
    bool manualSound = false;
    // Menus, accelerators, icons and the about box. Without them the window has
    // no menu bar, and so a larger client area.
    bool resources = true;
};

void StartProgramIn(const TempDir& folder, ProgramStart start = {});
// Deletes the main window, releases what start-up made and puts the sound
// device back to the real one.
void EndProgram();

// Plays one buffer on the manual device: the device finishes it, the output
// thread renders the next one (waited for up to 10 s), and the windows handle
// what the render posted. played counts the buffers finished so far. False
// when the device finished none or the render did not come.
bool PlayBuffer(HeadlessDriver& driver, AudioPlayer& player, int& played);

}  // namespace testing_support
