#pragma once

// The reader for songs whose name ends in ".mp3". Decoding is done by the decoder
// library "mp3.dll", loaded at run time; this reader adds exact positioning: it
// walks the whole song once (BuildFrameTable) to map decoded byte positions to MP3
// frames, so that any song frame is reached by seeking to its MP3 frame and
// dropping the bytes before it. Decoded frames beyond what a read asked for stay
// in the carry for the next, sequential read, so sequential reads never seek.
//
// Threads: the library is loaded on the user-interface thread at start-up
// (LoadDecoderLibrary may be called from any thread; a lock serialises it). A
// reader is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sources/FileReader.h"
#include "sources/Mp3Decoder.h"

namespace MP3Decoder {

// The position table: pairs (MP3 frame index, decoded byte position of that
// frame's first byte), added in increasing order of both.
class FrameHandler {
  public:
    struct Pair {
        std::int32_t frame;
        std::int64_t position;
    };

    FrameHandler();
    // Room grows by 1000 pairs whenever it is full.
    void Add(std::int32_t frame, std::int64_t position);
    void Clear();
    int Count() const { return static_cast<int>(pairs.size()); }
    const Pair& At(int index) const { return pairs[static_cast<std::size_t>(index)]; }

    // The pair i with position(i) <= bytePosition < position(i + 1) (or the last
    // pair): its frame, and the offset of bytePosition within that frame's output.
    // The table must hold at least the pair (0, 0).
    void FindByOutPos(std::int64_t bytePosition, std::int32_t* frame, std::int64_t* offset) const;

  private:
    std::vector<Pair> pairs;
};

}  // namespace MP3Decoder

class MP3FileReader : public FileReader {
  public:
    // Loads "mp3.dll" and looks up "Initialize" unless that was done already; a
    // library without the export is freed again. It stays loaded until the
    // process ends. Returns true when the library is there.
    static bool LoadDecoderLibrary();
    // Makes new readers get their decoder from the factory instead of the
    // library (null: from the library again). For tests of the reader with a
    // decoder of their own; call it before any reader exists.
    static void UseDecoderFactory(Mp3InitializeFunction factory);

    // Opens the song. A missing library is fatal ("mp3.dll not found"). A file the
    // decoder cannot open, or whose format cannot be played, raises an ErrorText.
    MP3FileReader(std::string_view path, int outRate, int outChannels, int outBytesPerSample);
    ~MP3FileReader() override;

    // Walks the whole song once to build the position table and replaces the
    // decoder's length estimate by the exact decoded length. Needed before any
    // read that is not strictly sequential from the start. When table points to a
    // non-null pointer, the table is handed over there (and *table must then be
    // deleted by the caller). A song the decoder cannot walk raises an ErrorText.
    void BuildFrameTable(MP3Decoder::FrameHandler** table = nullptr);
    void AddFrame(std::int32_t frame, std::int64_t position);

    // The largest output of one decoding step: 1152 stereo 16-bit frames.
    static constexpr int kMaxDecodeBytes = 1152 * 2 * 2;
    static constexpr int kCarryBufferBytes = 1536000;

    // The ID3v1 tag, when hasTag is 1. Texts are UTF-8 (fields that are not valid
    // UTF-8 are read as Latin-1), each at most as long as its field and ending at
    // the field's first zero byte.
    int hasTag = 0;
    std::string title, artist, album, year, comment;
    int genre = 0;

    bool TagTitle(std::string& tagTitle, std::string& tagArtist) const override;

    const MP3Decoder::FrameHandler* FrameTable() const { return frameHandler.get(); }
    int CarryStart() const { return carryStart; }
    int CarryCount() const { return carryCount; }

  protected:
    int ReadInternal(int firstFrame, int* count, std::uint8_t* destination,
                     int destinationBytes) override;
    // Takes the carried frames first, then decodes; frames decoded beyond the
    // count go to the carry. Once the decoder yields nothing more, the rest of the
    // span is silence.
    int LoadInternal(int firstFrame, int* count) override;

  private:
    void CopyTag(const Mp3Info& info);
    // Decodes one step; a decoder error is fatal (it cannot happen on a song whose
    // table was built).
    void Decode(std::uint8_t* destination, int size, std::int32_t* consumed, std::int32_t* written);

    std::int32_t decoderFrame = 0;  // MP3 frame the decoder decodes next
    std::int64_t decodedBytes = 0;  // byte position of the decoder's next output
    bool decoderAtEnd = false;      // the last Decode yielded nothing
    std::unique_ptr<Mp3Decoder> decoder;
    std::unique_ptr<std::uint8_t[]> carryBuffer;
    int carryStart = 0;
    int carryCount = 0;
    std::unique_ptr<MP3Decoder::FrameHandler> frameHandler;  // null until built
};
