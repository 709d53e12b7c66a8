#pragma once

// What every fuzz target shares: the input stored as a song file the program
// opens by name, the fatal-error set-up, and a check that aborts (so that
// libFuzzer keeps the input) when a promise of an interface is broken.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Makes this thread the user-interface thread, so that a fatal error ends the
// process at once (libFuzzer then reports the input) instead of only a thread.
void StartAsProgram();

// Writes the input to a file of the given name in a folder of this process
// (under $PD_FUZZ_INPUTS when set, else /dev/shm when there is one) and returns
// its path. The folder goes when the process ends normally.
std::string WriteInput(const std::uint8_t* data, std::size_t size, const std::string& name);

// Makes new MP3 readers decode with the decoder compiled into the target, not
// with the decoder library loaded from beside the program.
void UseLinkedMp3Decoder();

[[noreturn]] inline void Broken(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what);
    std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : fuzz::Broken(__FILE__, __LINE__, #condition))
