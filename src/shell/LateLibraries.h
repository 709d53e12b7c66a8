#pragma once

// The libraries the player's first window does not need, libsndfile, FFTW
// and SQLite, are not linked to the player: the system's loader
// would map and bind them before main runs (libsndfile and its codecs still
// come early where SDL's sound libraries need them, as PulseAudio's do on
// Debian). They are loaded on a thread of their own once the display is open; each
// of their functions that the program calls is defined in LateLibraries.cpp
// and waits for that load at its first call. The tools and the tests link the
// libraries as usual.

// Starts loading them; returns at once. Any thread, once. A first call of one
// of their functions before it waits for the load. A library that cannot be
// loaded ends the program with the loader's message and code 127, as a missing
// library at start would.
void StartLoadingLateLibraries();
