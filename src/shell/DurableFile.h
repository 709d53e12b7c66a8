#pragma once

// Replacing a file so that a crash or a power cut at any moment leaves either
// the old file whole or the new one whole, never an empty or partial one.

#include <exception>
#include <string>
#include <string_view>

// A step of WriteFileDurably that failed: the call as written in the source
// ("fopen", "fwrite", "fsync", "fclose", "rename", or "open" and "fsync" of the
// folder) and its errno.
class DurableWriteError : public std::exception {
  public:
    DurableWriteError(const char* step, int error) : step(step), error(error) {}
    const char* what() const noexcept override { return step; }

    const char* step;
    int error;
};

// Writes the bytes to "PATH.new", forces them to the disk, renames the new file
// over path and forces the folder's entry to the disk too. Until the rename the
// old file stays as it was; a failure before it removes the new file and throws
// DurableWriteError. A folder that cannot be forced (some file systems refuse)
// after a successful rename is not an error when the file system says it does
// not support it.
void WriteFileDurably(const std::string& path, std::string_view bytes);
