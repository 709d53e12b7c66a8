/*
 * Prepares a process for fuzz targets. It records the calling thread as the main thread, has
 * MP3FileReader take its decoders from a linked-in factory, and turns input bytes into a file for
 * code that reads from a path. The first input written creates one folder for the process, which
 * later inputs share until it is removed at normal exit.
 */
#include "FuzzSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "mp3/Mpg123Decoder.h"
#include "platform/kernel/Kernel.h"
#include "shell/globals.h"
#include "sources/MP3FileReader.h"

namespace fuzz {

namespace {

std::filesystem::path& Folder() {
    static std::filesystem::path folder;
    return folder;
}

void RemoveFolder() {
    std::error_code ignored;
    // The error code keeps a failed removal from throwing during exit.
    if (!Folder().empty()) std::filesystem::remove_all(Folder(), ignored);
}

Mp3Decoder* MakeDecoder(void*) {
    return new Mpg123Decoder();
}

}  // namespace

void StartAsProgram() {
    mainThreadId = platform::GetCurrentThreadId();
}

std::string WriteInput(const std::uint8_t* data, std::size_t size, const std::string& name) {
    std::filesystem::path& folder = Folder();
    if (folder.empty()) {
        // scripts/fuzz names a folder of its own, which it removes after the run
        // however the targets end.
        std::error_code error;
        const char* given = std::getenv("PD_FUZZ_INPUTS");
        std::filesystem::path base = given != nullptr && *given != '\0'
                                         ? std::filesystem::path(given)
                                     : std::filesystem::is_directory("/dev/shm", error)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        // The process id keeps targets running side by side out of each other's folders.
        folder = base / ("pulsadeck-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // Registered after the static path was constructed, so the handler runs before that path
        // is destroyed.
        std::atexit(RemoveFolder);
    }
    const std::string path = (folder / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so the check below also catches a write that fails only then,
    // such as on a full disk.
    out.close();
    if (!out) Broken(__FILE__, __LINE__, "the input could not be written to a file");
    return path;
}

void UseLinkedMp3Decoder() {
    MP3FileReader::UseDecoderFactory(MakeDecoder);
}

}  // namespace fuzz
