#pragma once

// The sound output and the mixing render. The player owns one wave-out device,
// a ring of output buffers that stay queued on it, an output thread that
// refills each buffer as soon as the device has played it, and the song decks
// whose audio RenderBlock mixes into those buffers.
//
// Threads: the user-interface thread starts and stops the output and adds and
// removes decks; the output thread (highest normal priority) runs
// OutputThreadMain and RenderBlock; the device's callback thread runs
// OnDeviceDone (raised to time-critical by the first finished buffer). The
// player's lock guards every field and serialises all three.
// Lock order: the player's lock before any deck's lock, decks in list order
// (the player has rank 0, each deck the next rank when it is made; debug builds
// check it).
//
// Units: frames of the output format (44100 per second, 2 channels, 16 bits);
// the ring holds numLevelBuffers buffers of sampleRate / updatesPerSecond frames.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "analysis/Spectrum.h"
#include "analysis/fftmisc.h"
#include "engine/DeckEvent.h"
#include "engine/PeakLimiter.h"
#include "engine/PlayerHost.h"
#include "platform/sound/WaveOut.h"
#include "threads/Locker.h"

class FileReader;
class PartnerFileReader;
class SongEntry;
class AudioPlayer;

// One buffer of the ring.
struct OutputBlock {
    AudioPlayer* owner = nullptr;
    std::int32_t sequence = 0;    // number in the playing order; starts at the index
    std::int32_t firstFrame = 0;  // starts at index × framesPerBuffer
    std::int32_t timeMs = 0;      // starts at index × 1000 / buffersPerSecond
    platform::WAVEHDR header{};   // user word: this block
    std::vector<std::int16_t> pcm;
};

class AudioPlayer : public Locker {
  public:
    static constexpr int kFftSize = 512;
    // Where decks go, below the host window: two places side by side.
    static constexpr int kDeckWidth = 280;
    static constexpr int kDeckHeight = 240;

    AudioPlayer(PlayerHost* host, int sampleRate, int channels, int bytesPerSample);
    ~AudioPlayer() override;

    // Opens the device and starts the output thread; failures are shown as one
    // warning and leave the player stopped, without sound. Nothing happens while
    // output runs.
    void StartAudio();
    void StopAudio();
    bool IsPlaying();

    // Renders without a device: sizes the buffers from the host's options as
    // StartAudio does; each RenderOffline then mixes the next buffer into out
    // (framesPerBuffer × channels samples), as if it sounded right after the one
    // before. For tests and tools; not while output runs.
    void StartOffline();
    void RenderOffline(std::int16_t* out);

    // Makes a deck for the entry's song (starting output first if needed) that
    // plays the given reader, which delivers the player's format.
    PartnerFileReader* AddDeck(SongEntry* entry, std::unique_ptr<FileReader> reader);
    // The same for the song at the path (see OpenSongReader); an MP3 song's
    // exact length goes to the entry. A song that cannot be opened
    // (deleted or damaged since it entered the list) raises its ErrorText to the
    // caller, which shows it; no deck is made and output started for it stops.
    PartnerFileReader* AddDeck(SongEntry* entry, std::string_view path);
    // The same for the entry's own file.
    PartnerFileReader* AddDeck(SongEntry* entry);
    void RemoveDeck(PartnerFileReader* deck);
    void RemoveDecksOfEntry(SongEntry* entry);
    bool HasDeck(PartnerFileReader* deck);
    // The decks in list order (the render's and the lock order). The caller
    // holds the player's lock for as long as it uses them.
    std::vector<PartnerFileReader*> Decks();
    // The device frame being heard now: what the device says while output
    // runs (not the position the last render saw, which is up to a buffer
    // old), else the last render's. User-interface thread; it takes no lock.
    int GetPlayPosition();
    PartnerFileReader* GetSingleDeck();
    int DeckCount();

    // Read under the lock (the format fields never change).
    int SampleRate() const { return sampleRate; }
    int Channels() const { return channels; }
    int FramesPerBuffer() const { return framesPerBuffer; }
    int BufferCount() const { return bufferCount; }
    int BuffersPerSecond() const { return buffersPerSecond; }
    // The ring the next start makes: the host's numLevelBuffers and
    // updatesPerSecond within the ranges of the options, which keep every size
    // and position of the ring and the decks within 32 bits whatever the host
    // holds.
    int RingBufferCount() const;
    int RingBuffersPerSecond() const;
    int DoneCount() const { return doneCount; }
    int RenderedCount() const { return renderedCount; }
    // Whether the output thread has yet to refill a buffer the device has
    // finished. Read without the lock, from any thread: an offline device's
    // idle hook waits on it, so that each buffer's render (and what it posts)
    // is done before the next buffer comes back.
    bool RenderPending() const { return !stopRequested && renderedCount < doneCount; }
    PlayerHost* Host() const { return host; }
    platform::HWAVEOUT Device() const { return waveOut; }
    // The transform shared by every display's analyzer (user-interface thread).
    const Fft* DisplayFft() const { return &fft; }

    // The device's completion callback (device callback thread).
    static void DeviceCallback(platform::HWAVEOUT device, platform::UINT message,
                               platform::DWORD_PTR instance, platform::DWORD_PTR parameter1,
                               platform::DWORD_PTR parameter2);
    void OnDeviceDone(OutputBlock* block);

    // Mixes buffer number w into its ring slot (output thread).
    void RenderBlock(int w);

  private:
    static constexpr int kStartFailureSize = 2048;
    // StartAudio's work under the lock: opens the device, fills the ring and
    // starts the thread; the first failure leaves its text in message and the
    // rest undone (StopAudio releases what was made).
    void OpenOutput(char (&message)[kStartFailureSize]);
    PartnerFileReader* Adopt(SongEntry* entry, std::unique_ptr<FileReader> reader);
    static void ForgetDeck(PartnerFileReader* deck);
    // Sizes framesPerBuffer, monoBuffer and every deck's buffers from the options.
    void SizeBuffers();
    // The render proper, with the player's lock held: mixes into pcm the buffer
    // that starts to sound at device frame blockStart. Its stages, each for
    // every deck in list order, with every deck's lock held throughout:
    void MixBuffer(std::int16_t* pcm, int blockStart);
    // 1. A jump asked for takes effect, a waiting deck's read-ahead goes to
    //    where it will start, and the events that fall into this buffer are
    //    carried out (the notices they cause are posted).
    void ApplyDueEvents(PartnerFileReader& deck);
    void StartPartner(PartnerFileReader& deck, const DeckEvent& event);
    // 2. A playing deck reads the song frames of this buffer at its pitch,
    //    feeds its display, and brings them to the output rate; a deck that
    //    is not muted joins mixEntries.
    void ReadAndPitch(PartnerFileReader& deck, int blockStart);
    // 3. The decks' frames at their volumes, then at the master volume, through
    //    the limiter.
    void Mix(std::int16_t* pcm);
    void FeedMainDisplay(const std::int16_t* pcm, int blockStart);
    // 4. A playing deck moves on by one buffer at its pitch; one at its end
    //    waits and tells the main window.
    void Advance(PartnerFileReader& deck);
    static platform::DWORD OutputThreadMain(void* parameter);

    PlayerHost* host;  // not owned
    platform::HWAVEOUT waveOut = nullptr;
    platform::WAVEFORMATEX waveFormat{};
    std::vector<std::unique_ptr<PartnerFileReader>> decks;
    Fft fft{kFftSize};
    Spectrum spectrum{kFftSize, kFftSize / 2 + 1, &fft};
    std::int32_t sampleRate;
    std::uint16_t channels;
    std::uint16_t bytesPerSample;
    std::int32_t monoBufferBytes = 0;
    std::vector<std::int16_t> monoBuffer;
    std::atomic<int> stopRequested{0};
    platform::HANDLE wakeEvent = nullptr;
    platform::HANDLE outputThread = nullptr;
    platform::DWORD outputThreadId = 0;
    // Written by the render under the lock; read without it.
    std::atomic<std::int32_t> playPosition{0};
    std::int32_t bufferCount = 0;
    std::int32_t buffersPerSecond = 0;
    int badAddressing = 0;
    bool offline = false;  // rendering without a device (StartOffline)
    std::vector<std::unique_ptr<OutputBlock>> blocks;
    std::int32_t framesPerBuffer = 0;
    int nextDeckSide = 0;
    int lastDeckRank = 0;  // the lock rank of the last deck made
    // Atomic so that RenderPending may read them without the lock.
    std::atomic<std::int32_t> doneCount{0};
    std::atomic<std::int32_t> renderedCount{0};

    // Per-buffer mix list, sized when decks are added so that the render does
    // not allocate.
    struct MixEntry {
        const std::int16_t* samples;
        std::int32_t weight;  // volume × the song's gain, in 1 / DeckState::kGainOne
    };
    std::vector<MixEntry> mixEntries;
    // The buffer's sum before it becomes 16 bits, and the limiter it passes
    // through; both sized with the buffers.
    std::vector<std::int32_t> mixSums;
    std::vector<double> mixAccumulator;  // the exact sum of a third song on, per sample
    PeakLimiter limiter;
};
