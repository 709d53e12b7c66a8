#pragma once

// What the tools tell a person about a song or an output file they cannot use,
// in words that say what to do about it. The player's own texts are kept as
// they are; these come first, from a look at the path itself.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace tools {

// The words for an errno met on the way to a file.
inline std::string ReasonOf(int error) {
    switch (error) {
        case ENOENT:
            return "there is no such file";
        case ELOOP:
            return "it is a symbolic link that leads back to itself (a symlink loop), so no file "
                   "is behind it";
        case ENOTDIR:
            return "a part of its path is a file, not a folder";
        case EACCES:
        case EPERM:
            return "permission denied: your user may not read it, or may not enter a folder on "
                   "its path";
        case ENAMETOOLONG:
            return "its name is too long";
        default:
            return std::strerror(error);
    }
}

// Why the path cannot be a song, or empty when it names a readable file with
// something in it (whose content the song readers then judge).
inline std::string SongPathProblem(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        const int error = errno;
        struct stat link {};
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0) {
            return "cannot be read: it is a symbolic link to a file that does not exist";
        }
        return "cannot be read: " + ReasonOf(error);
    }
    if (S_ISDIR(status.st_mode)) {
        return "a folder, not a song file: give the song files in it instead";
    }
    if (!S_ISREG(status.st_mode)) {
        return "a pipe, a device or a socket, not a song file";
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            return "cannot be read: permission denied: the file's permissions do not let your "
                   "user read it";
        }
        return "cannot be read: " + ReasonOf(error);
    }
    ::close(descriptor);
    if (status.st_size == 0) {
        return "an empty file: there is no song in it";
    }
    return "";
}

// For a readable file that the song readers refused.
inline std::string NotASongText() {
    return "not a song the player can read: its content is not MP3, WAV or another sound "
           "format it knows, or it is damaged";
}

// Why a file cannot be written at the path, or empty when it can. A file the
// check had to create is removed again.
inline std::string OutputPathProblem(const std::string& path) {
    struct stat status {};
    const bool existed = ::stat(path.c_str(), &status) == 0;
    if (existed && S_ISDIR(status.st_mode)) {
        return "a folder: give the name of a file to write";
    }
    if (!existed) {
        std::string folder = std::filesystem::path(path).parent_path().string();
        if (folder.empty()) folder = ".";
        struct stat folderStatus {};
        if (::stat(folder.c_str(), &folderStatus) != 0) {
            const int error = errno;
            if (error == ENOENT)
                return "cannot be written: the folder " + folder + " does not exist";
            return "cannot be written: the folder " + folder + ": " + ReasonOf(error);
        }
        if (!S_ISDIR(folderStatus.st_mode)) {
            return "cannot be written: " + folder + " is not a folder";
        }
    }
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        const int error = errno;
        switch (error) {
            case EACCES:
            case EPERM:
                return existed ? "cannot be written: permission denied: the file's permissions "
                                 "do not let your user write it"
                               : "cannot be written: permission denied: your user may not make "
                                 "files in its folder";
            case EROFS:
                return "cannot be written: it is on a file system that is mounted read-only";
            case ENOSPC:
            case EDQUOT:
                return "cannot be written: the disk is full";
            default:
                return "cannot be written: " + ReasonOf(error);
        }
    }
    ::close(descriptor);
    if (!existed) ::unlink(path.c_str());
    return "";
}

}  // namespace tools
