#pragma once

// The reader for every song that is not an MP3 file: it opens the file through
// the song-file service (which presents WAV, AIFF, FLAC, Ogg and the other formats
// it knows as one PCM audio stream) and reads its samples on request.
//
// Threads: as every FileReader, used by one thread at a time.

#include <string_view>

#include "platform/avifile/AviFile.h"
#include "sources/FileReader.h"

class WavFileReader : public FileReader {
  public:
    // Opens the file. A file that cannot be opened, that holds no audio stream, or
    // whose format cannot be played raises an ErrorText naming it; nothing stays
    // open then.
    WavFileReader(std::string_view path, int outRate, int outChannels, int outBytesPerSample);
    ~WavFileReader() override;

    static constexpr int kPieceFrames = 1000;

  protected:
    int ReadInternal(int firstFrame, int* count, std::uint8_t* destination,
                     int destinationBytes) override;
    // Reads in pieces of kPieceFrames; once the stream yields nothing more, the
    // rest of the span is silence.
    int LoadInternal(int firstFrame, int* count) override;

  private:
    void init(std::string_view path);
    void Close();

    platform::PAVIFILE aviFile = nullptr;
    int aviFileOpen = 0;
    platform::PAVISTREAM aviStream = nullptr;
    int aviStreamOpen = 0;
    platform::AVISTREAMINFO streamInfo{};
    int streamStart = 0;
    platform::PCMWAVEFORMAT waveFormat{};
};
