#include "shell/DurableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace {

// Removes the unfinished new file and reports the step with its errno.
[[noreturn]] void GiveUp(const std::string& newPath, const char* step) {
    const int error = errno;
    std::remove(newPath.c_str());
    throw DurableWriteError(step, error);
}

// Forces the folder's entries (the rename) to the disk.
void SyncFolder(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) throw DurableWriteError("open", errno);
    const int result = ::fsync(descriptor);
    const int error = errno;
    ::close(descriptor);
    // Some file systems cannot force a folder; the file itself is on the disk.
    if (result != 0 && error != EINVAL && error != ENOTSUP) {
        throw DurableWriteError("fsync", error);
    }
}

}  // namespace

void WriteFileDurably(const std::string& path, std::string_view bytes) {
    const std::string newPath = path + ".new";
    std::FILE* file = std::fopen(newPath.c_str(), "wbe");
    if (file == nullptr) throw DurableWriteError("fopen", errno);
    // The data may sit in the stream's buffer: only a successful flush says
    // that all of it reached the file, and only fsync that it reached the disk.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fflush(file) != 0) {
        const int error = errno;
        std::fclose(file);
        errno = error;
        GiveUp(newPath, "fwrite");
    }
    if (::fsync(::fileno(file)) != 0) {
        const int error = errno;
        std::fclose(file);
        errno = error;
        GiveUp(newPath, "fsync");
    }
    if (std::fclose(file) != 0) GiveUp(newPath, "fclose");
    if (std::rename(newPath.c_str(), path.c_str()) != 0) GiveUp(newPath, "rename");
    SyncFolder(path);
}
