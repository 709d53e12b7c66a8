#pragma once

// The audio source interface: one song file delivered as interleaved PCM frames
// in the format its creator asks for (rate, 1 or 2 channels, 8 or 16 bits),
// whatever the file's own format is.
//
// A derived reader only produces frames in the file's own format (ReadInternal,
// LoadInternal); Read asks it for the span of source frames that a delivered span
// needs and converts them with ConvertFormat.
//
// PCM: frames are interleaved (left, right); 16-bit samples are signed
// little-endian, 8-bit samples unsigned with 128 as silence. Positions and counts
// are in frames.
//
// Threads: a reader is not thread-safe (its two work buffers serve every call);
// one thread at a time uses it. ApplyAPitch touches only its arguments and may
// run on any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class FileReader {
  public:
    // Size of each of the two work buffers. A read (delivered count, and the
    // source frames it needs) must fit in it at four bytes per frame, the widest
    // intermediate format (16-bit stereo): see kMaxReadFrames.
    static constexpr int kWorkBufferBytes = 1536000;
    static constexpr int kMaxReadFrames = kWorkBufferBytes / 4 - 1;
    // The resampler measures positions in units of 1/lcm(rates) second; rates
    // from here on are refused when a song is opened.
    static constexpr int kMaxSampleRate = 65535;

    // A delivered rate of 0 makes an information-only reader (length and tags):
    // it gets no work buffers and must never be read.
    FileReader(std::string_view path, int outRate, int outChannels, int outBytesPerSample);
    virtual ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Delivers count frames from the delivered position first into resultBuffer
    // and sets count to the frames delivered: fewer at the end of the song, none
    // from beyond it, and possibly one more than asked when the rates differ, so
    // that consecutive reads join without a gap. Always returns 0; failures of the
    // derived reader are fatal.
    int Read(int first, int* count);

    // Read, then copy count × outChannels samples into the destination.
    // 16-bit destination: 8-bit data becomes (value − 128) × 256.
    // 8-bit destination: 16-bit data becomes (value >> 8) + 128.
    // double destination: 16-bit values as they are, 8-bit as (value − 128) × 256.
    int GetData(int first, std::int16_t* destination, int* count);
    int GetData(int first, std::uint8_t* destination, int* count);
    int GetData(int first, double* destination, int* count);

    // The first source frame at or after the delivered position's time.
    int SourceFrameOf(int position) const;

    // Resamples one block of 16-bit frames (channels 1 or 2) from inRate to outRate
    // by linear interpolation. outCount goes in as the count the caller expects
    // (inCount × outRate / inRate) and comes back as the frames written; inCount
    // comes back as the input frames consumed. Each call starts at phase 0 on the
    // first input frame. A rate above kMaxSampleRate is fatal.
    static void ApplyAPitch(int inRate, int outRate, const std::int16_t* input,
                            std::int16_t* output, int* inCount, int* outCount, int channels);

    // Mixes one block of stereo frames to mono ((left + right) / 2, as the
    // conversion mixes) and resamples it to a rate factor (a whole number >= 2)
    // times lower, with the frames ApplyAPitch gives: mono frame k is the mix of
    // stereo frame factor × k. Only the frames kept are mixed. Returns the
    // frames written.
    static int MixToMonoAndDecimate(const std::int16_t* stereo, std::int16_t* mono, int frames,
                                    int factor);

    const std::string& FileName() const { return fileName; }

    // Called by Read with the source frames it loads, in the file's own format
    // (SrcChannels, SrcBytesPerSample), before they are converted: their first
    // source frame, the frames, their count. A frame loaded again is shown
    // again. Lets the analysis measure the song as the file holds it while it
    // reads the converted copy.
    using SourceObserver = std::function<void(int first, const std::uint8_t* frames, int count)>;
    void ObserveSource(SourceObserver observer) { sourceObserver = std::move(observer); }

    // The song's title and artist from its file's tag, when it has one (an MP3
    // song's ID3 tag); false, leaving both alone, without.
    virtual bool TagTitle(std::string& title, std::string& artist) const;

    // Delivered format, fixed by the creator.
    int OutRate() const { return outRate; }
    int OutChannels() const { return outChannels; }
    int OutBytesPerSample() const { return outBytesPerSample; }
    // The file's format and lengths, known once the reader is made.
    int SrcRate() const { return srcRate; }
    int SrcChannels() const { return srcChannels; }
    int SrcBytesPerSample() const { return srcBytesPerSample; }
    int OutLength() const { return outLength; }  // SrcLength × OutRate / SrcRate, truncated
    // The delivered frame at which the file's data ends: OutLength, or less once
    // a read found the file shorter than it claimed (damaged, or cut short while
    // it plays). The frames from there on are read as silence.
    int DataEnd() const;
    int SrcLength() const { return srcLength; }

    // After Read, the delivered frames. Null in an information-only reader.
    const std::uint8_t* ResultBuffer() const { return resultBuffer; }

  protected:
    // What a derived reader provides; only Read calls them.
    //
    // Produces source-format frames from firstFrame on into the destination and
    // sets count to the frames produced, which may be fewer than asked (one
    // decoding step). Result: 0 or a positive count on success, negative on
    // failure.
    virtual int ReadInternal(int firstFrame, int* count, std::uint8_t* destination,
                             int destinationBytes) = 0;
    // Fills rawBuffer from its start with exactly count source frames from
    // firstFrame on. Frames past what the file yields are silence. Result: 0 on
    // success, non-zero on failure.
    virtual int LoadInternal(int firstFrame, int* count) = 0;

    // The formats and lengths above; the derived reader sets the source's
    // (SetSourceFormat, or srcLength and then UpdateOutLength).
    int outRate = 0;
    std::uint16_t outChannels = 0;
    std::uint16_t outBytesPerSample = 0;
    int srcRate = 0;
    std::uint16_t srcChannels = 0;
    std::uint16_t srcBytesPerSample = 0;
    int outLength = 0;
    int srcLength = 0;

    // The two work buffers; Read loads rawBuffer through LoadInternal and
    // converts it into resultBuffer. Null in an information-only reader.
    std::uint8_t* rawBuffer = nullptr;
    std::uint8_t* resultBuffer = nullptr;

    // Checks and stores the file's format (derived constructors call it once the
    // file is open) and computes outLength. A format the conversion cannot serve
    // (rate outside 1..kMaxSampleRate, other than 1 or 2 channels, other than 8 or
    // 16 bits) or a song without frames raises an ErrorText naming the file.
    void SetSourceFormat(int rate, int channels, int bitsPerSample, int length);
    // Recomputes outLength from srcLength (after an exact length replaces an
    // estimate).
    void UpdateOutLength();
    // Writes count frames of source-format silence at the destination.
    void FillSourceSilence(std::uint8_t* destination, int count) const;
    // A derived reader found that the file yields nothing from this source frame
    // on (it fills the rest with silence).
    void NoteSourceEnd(int sourceFrame);
    int SourceFrameBytes() const { return srcChannels * srcBytesPerSample; }

    // Converts count source frames in rawBuffer to the delivered format and sets
    // count to the delivered frames, which end up in resultBuffer.
    void ConvertFormat(int* count);

  private:
    // Read at delivered positions after the last source frame's time (a song
    // delivered at a higher rate than its file's): that frame, held.
    int ReadPastLastFrame(int first, int* count);

    // Storage of the work buffers, as 16-bit samples so that they may be read as
    // such; rawBuffer and resultBuffer point into them and swap.
    std::unique_ptr<std::int16_t[]> bufferA;
    std::unique_ptr<std::int16_t[]> bufferB;
    std::string fileName;
    SourceObserver sourceObserver;
    int sourceEnd = -1;  // source frames the file yields; -1 while none came up short
};
