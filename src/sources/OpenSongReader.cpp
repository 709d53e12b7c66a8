/*
 * Chooses the reader class from the path's ending alone, so a song's content plays no part in the
 * choice.
 */
#include "sources/OpenSongReader.h"

#include "sources/MP3FileReader.h"
#include "sources/WavFileReader.h"

bool IsMp3Path(std::string_view path) {
    // Also keeps size() - 4 below from wrapping around on shorter paths, where substr would throw.
    if (path.size() <= 4) {
        return false;
    }
    std::string_view tail = path.substr(path.size() - 4);
    static constexpr char kExtension[] = ".mp3";
    for (int i = 0; i < 4; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kExtension[i]) return false;
    }
    return true;
}

std::unique_ptr<FileReader> OpenSongReader(std::string_view path, const SongFormat& format) {
    if (!IsMp3Path(path)) {
        return std::make_unique<WavFileReader>(path, format.rate, format.channels,
                                               format.bytesPerSample);
    }
    auto mp3 =
        std::make_unique<MP3FileReader>(path, format.rate, format.channels, format.bytesPerSample);
    // The walk covers the whole song, so an information-only reader skips it and keeps the
    // decoder's length estimate.
    if (format.rate != 0) mp3->BuildFrameTable();
    return mp3;
}
