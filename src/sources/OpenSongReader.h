#pragma once

// How a song file is opened: by its name. A path longer than ".mp3" whose last
// four characters are ".mp3", in any case, is opened with the MP3 reader;
// every other path with the WAV reader, which reads every format the song-file
// service knows.

#include <memory>
#include <string_view>

class FileReader;

// The format a reader delivers. A rate of 0 makes an information-only reader
// (length and tag; it must never be read).
struct SongFormat {
    int rate = 0;
    int channels = 2;
    int bytesPerSample = 2;
};

bool IsMp3Path(std::string_view path);

// Opens the song at path delivering the format. An MP3 song that will be read
// has its position table built at once, so that it may be read anywhere and
// its length is exact. A song that cannot be opened raises the reader's
// ErrorText.
std::unique_ptr<FileReader> OpenSongReader(std::string_view path, const SongFormat& format);
