/*
 * Reads the samples of one song through the AVIFile service. The constructor runs init, which
 * opens the file, insists on exactly one audio stream and hands its format and length to the base
 * class through SetSourceFormat. LoadInternal then fills rawBuffer piece by piece through
 * ReadInternal, which makes a single read at an explicit frame, so this class keeps no read
 * position between calls. The two open flags record what is still to be released, and Close goes
 * by them alone.
 */
#include "sources/WavFileReader.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/kernel/Kernel.h"
#include "shell/globals.h"

static constexpr const char* kModule = "WavFileReader";

WavFileReader::WavFileReader(std::string_view path, int outRate, int outChannels,
                             int outBytesPerSample)
    : FileReader(path, outRate, outChannels, outBytesPerSample) {
    aviFileOpen = 0;
    aviStreamOpen = 0;
    try {
        init(path);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so whatever init had
        // opened by then is released here before the error goes on.
        Close();
        throw;
    }
}

WavFileReader::~WavFileReader() {
    Close();
}

// The stream goes before the file it came from. Each flag is cleared with its release, so a second
// call does nothing.
void WavFileReader::Close() {
    if (aviStreamOpen) {
        platform::AVIStreamRelease(aviStream);
        aviStream = nullptr;
        aviStreamOpen = 0;
    }
    if (aviFileOpen) {
        platform::AVIFileRelease(aviFile);
        aviFile = nullptr;
        aviFileOpen = 0;
    }
}

void WavFileReader::init(std::string_view path) {
    const std::string name(path);
    platform::HRESULT rc = platform::AVIFileOpen(
        &aviFile, name.c_str(), platform::OF_READ | platform::OF_SHARE_DENY_WRITE, nullptr);
    if (rc != platform::AVIERR_OK) {
        aviFile = nullptr;
        // Taken before the file system calls below, which may overwrite the thread's last error.
        const int lastError = static_cast<int>(platform::GetLastError());
        // What the user can act on first, then the service's own account.
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(name, error);
        const char* what = !error ? (size == 0 ? "The file is empty."
                                               : "The file is not a sound file the player "
                                                 "reads, or it is damaged.")
                           : std::filesystem::exists(name, error) ? "The file cannot be read."
                                                                  : "There is no such file.";
        throw ErrorText::Format(
            "%s (WavFileReader::init : AVIFileOpen in  file %s returned %d "
            "lasterror is %d)",
            what, name.c_str(), static_cast<int>(rc), lastError);
    }
    // Set as soon as the file is open, so that a throw further down still makes Close release it.
    aviFileOpen = 1;

    int streams = 0;
    // Counts by asking for streams 0, 1, 2 and so on until one is refused, releasing each probe at
    // once. With one stream, number 0 succeeds, number 1 fails and the count ends at 1. The limit
    // of 51 only bounds the loop, as anything above 1 is refused below.
    while (streams < 51) {
        platform::PAVISTREAM probe = nullptr;
        if (platform::AVIFileGetStream(aviFile, &probe, platform::streamtypeAUDIO, streams) !=
                platform::AVIERR_OK ||
            probe == nullptr) {
            break;
        }
        platform::AVIStreamRelease(probe);
        ++streams;
    }
    // A file without exactly one audio stream is a song this program cannot play,
    // not a failure of the program.
    if (streams == 0) {
        throw ErrorText::Format("Not a single audio stream in file %s", name.c_str());
    }
    if (streams > 1) {
        throw ErrorText::Format("Too many audio streams in file %s", name.c_str());
    }

    if (platform::AVIFileGetStream(aviFile, &aviStream, platform::streamtypeAUDIO, 0) !=
        platform::AVIERR_OK) {
        FATAL("AVIFileGetStream", 0);
    }
    aviStreamOpen = 1;

    rc = platform::AVIStreamInfo(aviStream, &streamInfo, sizeof streamInfo);
    if (rc != platform::AVIERR_OK) {
        FATAL("AVIStreamInfo", rc);
    }
    if (streamInfo.fccType != platform::streamtypeAUDIO) {
        FATAL("AVIStreamInfo:bad stream type ", streamInfo.fccType);
    }
    streamStart = platform::AVIStreamStart(aviStream);
    if (streamStart == -1) {
        FATAL("AVIStreamStart", -1);
    }
    platform::LONG length = platform::AVIStreamLength(aviStream);
    if (length == -1) {
        FATAL("AVIStreamLength", -1);
    }
    platform::LONG size = sizeof waveFormat;
    rc = platform::AVIStreamReadFormat(aviStream, streamStart, &waveFormat, &size);
    if (rc != platform::AVIERR_OK) {
        FATAL("AVIStreamReadFormat", rc);
    }
    if (size == 0) {
        FATAL("FileReader::init", 0);
    }
    SetSourceFormat(static_cast<int>(waveFormat.nSamplesPerSec), waveFormat.nChannels,
                    waveFormat.wBitsPerSample, length);
}

// count goes in as the frames wanted and comes out as the frames read, which may be fewer; a
// failed read leaves it as it was.
int WavFileReader::ReadInternal(int firstFrame, int* count, std::uint8_t* destination,
                                int destinationBytes) {
    platform::LONG samplesRead = 0;
    platform::HRESULT rc = platform::AVIStreamRead(aviStream, firstFrame, *count, destination,
                                                   destinationBytes, nullptr, &samplesRead);
    if (rc != platform::AVIERR_OK) {
        return -1;
    }
    *count = samplesRead;
    return 0;
}

int WavFileReader::LoadInternal(int firstFrame, int* count) {
    const int frameBytes = SourceFrameBytes();
    int done = 0;
    while (done < *count) {
        // A short read just moves done on by what came. A full load of 2500 frames of 4 bytes
        // takes pieces of 1000, 1000 and 500 at byte offsets 0, 4000 and 8000.
        int piece = std::min(*count - done, kPieceFrames);
        int rc = ReadInternal(firstFrame + done, &piece, rawBuffer + done * frameBytes,
                              kWorkBufferBytes - done * frameBytes);
        if (rc < 0) {
            return rc;
        }
        // The load still counts as complete. If 2500 frames are wanted from 5000 and the stream
        // stops at 6200, the pieces give 1000, 200 and 0 frames; 6200 is noted as the end, 1300
        // frames of silence follow and count stays 2500.
        if (piece <= 0) {
            // The stream is shorter than it claimed.
            NoteSourceEnd(firstFrame + done);
            FillSourceSilence(rawBuffer + done * frameBytes, *count - done);
            done = *count;
            break;
        }
        done += piece;
    }
    *count = done;
    return 0;
}
