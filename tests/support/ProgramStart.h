#pragma once

// The program's globals as start-up sets them, for a test that builds the main
// window itself: the program's folder (where its options file and playlists
// lie) is the test's fresh one. EndProgram undoes it as exit does.

#include "support/TempDir.h"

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

}  // namespace testing_support
