#include "engine/AudioPlayer.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "engine/PartnerFileReader.h"
#include "platform/kernel/Kernel.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"
#include "shell/globals.h"
#include "sources/FileReader.h"
#include "sources/OpenSongReader.h"

using namespace platform;

static constexpr const char* kModule = "AudioPlayer";

AudioPlayer::AudioPlayer(PlayerHost* host, int sampleRate, int channels, int bytesPerSample)
    : host(host),
      sampleRate(sampleRate),
      channels(static_cast<std::uint16_t>(channels)),
      bytesPerSample(static_cast<std::uint16_t>(bytesPerSample)) {
    // First in the lock order: before any deck.
    SetRank(0);
    // Destroying an entry removes its deck.
    SongEntry::deckRemover = [](PartnerFileReader* deck) { deck->Player().RemoveDeck(deck); };
}

AudioPlayer::~AudioPlayer() {
    StopAudio();
    ScopedLock hold(*this, kModule, __LINE__);
    for (auto& deck : decks) ForgetDeck(deck.get());
    decks.clear();
}

void AudioPlayer::ForgetDeck(PartnerFileReader* deck) {
    // A destroyed deck must not stay reachable from its entry.
    SongEntry* entry = deck->Entry();
    if (entry != nullptr && entry->deck == deck) entry->deck = nullptr;
}

bool AudioPlayer::IsPlaying() {
    ScopedLock hold(*this, kModule, __LINE__);
    return outputThread != nullptr;
}

int AudioPlayer::RingBufferCount() const {
    return std::clamp(host->NumLevelBuffers(), Options::kFewestLevelBuffers,
                      Options::kMostLevelBuffers);
}

int AudioPlayer::RingBuffersPerSecond() const {
    return std::clamp(host->UpdatesPerSecond(), Options::kFewestUpdatesPerSecond,
                      Options::kMostUpdatesPerSecond);
}

void AudioPlayer::SizeBuffers() {
    bufferCount = RingBufferCount();
    buffersPerSecond = RingBuffersPerSecond();
    framesPerBuffer = sampleRate / buffersPerSecond;
    monoBufferBytes = framesPerBuffer * channels * 2;
    // Twice monoBufferBytes bytes, as 16-bit samples.
    monoBuffer.assign(static_cast<std::size_t>(monoBufferBytes), 0);
    for (auto& deck : decks) deck->SizeBuffers(framesPerBuffer, channels);
    mixSums.assign(static_cast<std::size_t>(framesPerBuffer) * channels, 0);
    limiter.Prepare(sampleRate, channels, framesPerBuffer);
    mixAccumulator.assign(static_cast<std::size_t>(channels) * framesPerBuffer, 0.0);
}

// ---------------------------------------------------------------------------
// Output

void AudioPlayer::StartAudio() {
    char message[kStartFailureSize] = "";
    {
        ScopedLock hold(*this, kModule, __LINE__);
        if (outputThread != nullptr) return;
        OpenOutput(message);
    }
    if (message[0] != '\0') {
        StopAudio();
        host->ShowWarning(message);
    }
}

void AudioPlayer::OpenOutput(char (&message)[kStartFailureSize]) {
    auto fail = [&message](const char* call, long result) {
        std::snprintf(message, sizeof message,
                      "AudioPlayer::StartAudio failed because %s returned %d error %d", call,
                      static_cast<int>(result), static_cast<int>(GetLastError()));
    };
    {
        offline = false;
        // The handler of failed allocations raises an ErrorText; a size beyond
        // any allocation raises bad_alloc itself.
        try {
            SizeBuffers();
        } catch (const std::bad_alloc&) {
            return fail("operator new", 0);
        } catch (const ErrorText&) {
            return fail("operator new", 0);
        }
        waveFormat.wFormatTag = WAVE_FORMAT_PCM;
        waveFormat.nChannels = channels;
        waveFormat.nSamplesPerSec = static_cast<DWORD>(sampleRate);
        waveFormat.nAvgBytesPerSec = static_cast<DWORD>(bytesPerSample * channels * sampleRate);
        waveFormat.nBlockAlign = static_cast<WORD>(bytesPerSample * channels);
        waveFormat.wBitsPerSample = static_cast<WORD>(8 * bytesPerSample);
        waveFormat.cbSize = 0;

        try {
            blocks.clear();
            blocks.resize(static_cast<std::size_t>(bufferCount));
        } catch (const std::bad_alloc&) {
            return fail("operator new", 0);
        } catch (const ErrorText&) {
            return fail("operator new", 0);
        }

        wakeEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        if (wakeEvent == nullptr) return fail("CreateEvent", 0);

        // The capabilities are not used; a device that cannot describe itself is
        // taken for a broken sound system.
        const UINT deviceCount = waveOutGetNumDevs();
        for (UINT device = 0; device < deviceCount; ++device) {
            WAVEOUTCAPS caps{};
            const MMRESULT result = waveOutGetDevCaps(device, &caps, sizeof caps);
            if (result != MMSYSERR_NOERROR) return fail("waveOutGetDevCaps", result);
        }

        const auto callback = reinterpret_cast<DWORD_PTR>(&AudioPlayer::DeviceCallback);
        const auto instance = reinterpret_cast<DWORD_PTR>(this);
        const DWORD flags = CALLBACK_FUNCTION | WAVE_ALLOWSYNC;
        MMRESULT result =
            waveOutOpen(&waveOut, WAVE_MAPPER, &waveFormat, callback, instance, flags);
        if (result != MMSYSERR_NOERROR) {
            // Another sound may hold the device: stop it and try once more.
            PlaySound(nullptr, nullptr, 0);
            result = waveOutOpen(&waveOut, WAVE_MAPPER, &waveFormat, callback, instance, flags);
            if (result != MMSYSERR_NOERROR) {
                waveOut = nullptr;
                return fail("waveOutOpen", result);
            }
        }

        result = waveOutPause(waveOut);
        if (result != MMSYSERR_NOERROR) return fail("waveOutPause", result);
        stopRequested = 0;
        badAddressing = 0;

        // The ring starts as bufferCount buffers of silence.
        const DWORD bufferBytes = static_cast<DWORD>(channels * bytesPerSample * framesPerBuffer);
        for (int index = 0; index < bufferCount; ++index) {
            try {
                blocks[index] = std::make_unique<OutputBlock>();
                blocks[index]->pcm.assign(static_cast<std::size_t>(channels) * framesPerBuffer, 0);
            } catch (const std::bad_alloc&) {
                return fail("operator new", 0);
            } catch (const ErrorText&) {
                return fail("operator new", 0);
            }
            OutputBlock& block = *blocks[index];
            block.owner = this;
            block.sequence = index;
            block.firstFrame = index * framesPerBuffer;
            block.timeMs = index * 1000 / buffersPerSecond;
            block.header.lpData = reinterpret_cast<char*>(block.pcm.data());
            block.header.dwBufferLength = bufferBytes;
            block.header.dwUser = reinterpret_cast<DWORD_PTR>(&block);
            block.header.dwFlags = WHDR_DONE;
            result = waveOutPrepareHeader(waveOut, &block.header, sizeof block.header);
            if (result != MMSYSERR_NOERROR) return fail("waveOutPrepareHeader", result);
            result = waveOutWrite(waveOut, &block.header, sizeof block.header);
            if (result != MMSYSERR_NOERROR) return fail("waveOutWrite", result);
        }

        if (!ResetEvent(wakeEvent)) return fail("ResetEvent", 0);
        renderedCount = 0;
        outputThread =
            CreateThread(nullptr, 0, &AudioPlayer::OutputThreadMain, this, 0, &outputThreadId);
        if (outputThread == nullptr) return fail("CreateThread", 0);
        if (!SetThreadPriority(outputThread, THREAD_PRIORITY_HIGHEST)) {
            return fail("SetThreadPriority", 0);
        }
        result = waveOutRestart(waveOut);
        if (result != MMSYSERR_NOERROR) return fail("waveOutRestart", result);
        host->StartDisplayTimer(true);
    }
}

void AudioPlayer::StopAudio() {
    {
        ScopedLock hold(*this, kModule, __LINE__);
        // A start that failed half-way leaves parts to release without a thread.
        if (outputThread == nullptr && waveOut == nullptr && wakeEvent == nullptr &&
            blocks.empty()) {
            return;
        }
        stopRequested = 1;
        if (wakeEvent != nullptr && !PulseEvent(wakeEvent)) FATAL("SetEvent", GetLastError());
        // Lets the output thread and the callback finish what they hold.
        YieldLock();
    }

    if (waveOut != nullptr) {
        MMRESULT result = waveOutPause(waveOut);
        if (result != MMSYSERR_NOERROR) FATAL("waveOutPause", result);
        result = waveOutReset(waveOut);
        if (result != MMSYSERR_NOERROR) FATAL("waveOutReset", result);
    }

    if (outputThread != nullptr) {
        const DWORD wait = WaitForSingleObject(outputThread, 5000);
        if (wait == WAIT_FAILED) FATAL("WaitForSingleObject", GetLastError());
        if (wait == WAIT_TIMEOUT && !TerminateThread(outputThread, static_cast<DWORD>(-1))) {
            FATAL("TerminateThread", GetLastError());
        }
        if (!CloseHandle(outputThread)) FATAL("CloseHandle", GetLastError());
        outputThread = nullptr;
    }

    for (auto& block : blocks) {
        if (block == nullptr) continue;
        if (waveOut != nullptr && (block->header.dwFlags & WHDR_PREPARED) != 0) {
            const MMRESULT result =
                waveOutUnprepareHeader(waveOut, &block->header, sizeof block->header);
            if (result != MMSYSERR_NOERROR) FATAL("waveOutUnprepareHeader", result);
        }
        block.reset();
    }

    if (waveOut != nullptr) {
        for (;;) {
            const MMRESULT result = waveOutClose(waveOut);
            if (result == MMSYSERR_NOERROR) break;
            if (result != WAVERR_STILLPLAYING) FATAL("waveOutClose", result);
            Sleep(250);
        }
    }
    waveOut = nullptr;
    doneCount = 0;
    renderedCount = 0;
    host->ResetSignal();

    if (wakeEvent != nullptr && !CloseHandle(wakeEvent)) FATAL("CloseHandle", GetLastError());
    wakeEvent = nullptr;
    blocks.clear();
    framesPerBuffer = 0;
    monoBufferBytes = 0;
    // Handing the storage to a temporary frees it without the allocation that
    // shrink_to_fit may make.
    std::vector<std::int16_t>().swap(monoBuffer);
    host->StartDisplayTimer(false);
}

void AudioPlayer::DeviceCallback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR parameter1,
                                 DWORD_PTR) {
    // Only finished buffers matter; the open and close notices do not.
    if (message != WOM_DONE) return;
    auto* player = reinterpret_cast<AudioPlayer*>(instance);
    auto* header = reinterpret_cast<WAVEHDR*>(parameter1);
    player->OnDeviceDone(reinterpret_cast<OutputBlock*>(header->dwUser));
}

void AudioPlayer::OnDeviceDone(OutputBlock* block) {
    const DWORD now = timeGetTime();
    if (stopRequested) return;
    ScopedLock hold(*this, kModule, __LINE__);
    if (stopRequested) return;
    HANDLE self = GetCurrentThread();
    if (GetThreadPriority(self) != THREAD_PRIORITY_TIME_CRITICAL &&
        !SetThreadPriority(self, THREAD_PRIORITY_TIME_CRITICAL)) {
        FATAL("SetThreadPriority", GetLastError());
    }
    block->timeMs = static_cast<std::int32_t>(now);
    if (!PulseEvent(wakeEvent)) FATAL("SetEvent", GetLastError());
    if (block->owner != this) {
        badAddressing = 1;
        FATAL("BAD addressing", reinterpret_cast<std::intptr_t>(block->owner));
    }
    // A buffer that comes back out of order is renumbered instead of counted.
    if (block->sequence == doneCount) {
        ++doneCount;
    } else {
        block->sequence = doneCount;
    }
}

DWORD AudioPlayer::OutputThreadMain(void* parameter) {
    auto* player = static_cast<AudioPlayer*>(parameter);
    while (!player->stopRequested) {
        for (;;) {
            bool behind;
            {
                ScopedLock hold(*player, kModule, __LINE__);
                behind = player->renderedCount < player->doneCount;
            }
            if (!behind) break;
            if (player->stopRequested) return 0;
            const int slot = player->renderedCount % player->bufferCount;
            player->RenderBlock(player->renderedCount);
            if (player->stopRequested) return 0;
            MMRESULT result;
            {
                ScopedLock hold(*player, kModule, __LINE__);
                ++player->renderedCount;
                OutputBlock& block = *player->blocks[slot];
                block.sequence += player->bufferCount;
                result = waveOutWrite(player->waveOut, &block.header, sizeof block.header);
            }
            if (result != MMSYSERR_NOERROR) break;
        }
        if (player->stopRequested) break;
        // The time-out makes the thread look again even when it missed a pulse.
        if (WaitForSingleObject(player->wakeEvent, 100) == WAIT_FAILED) {
            FATAL("WaitForSingleObject", GetLastError());
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Decks

PartnerFileReader* AudioPlayer::Adopt(SongEntry* entry, std::unique_ptr<FileReader> reader) {
    // Below the host window, in one of two places side by side, taken in
    // turn; a place a live deck holds is passed over, and with both held the
    // window goes further right, so that a third deck hides neither.
    auto held = [this](int side) {
        ScopedLock hold(*this, kModule, __LINE__);
        return std::any_of(decks.begin(), decks.end(),
                           [side](const auto& deck) { return deck->place == side; });
    };
    int side = nextDeckSide;
    if (held(side)) side ^= 1;
    if (held(side)) {
        side = 2;
        while (held(side)) ++side;
    }
    const HostPlace place = host->Place();
    const int x = place.left + side * kDeckWidth;
    const int y = place.top + place.height;
    auto deck = std::make_unique<PartnerFileReader>(*this, entry, std::move(reader), x, y);
    deck->place = side;
    nextDeckSide ^= 1;
    // Decks are ranked in the order they are made, which is the list order.
    deck->State().SetRank(++lastDeckRank);
    if (entry != nullptr) deck->State().SetGain(entry->PlayGain());
    ScopedLock hold(*this, kModule, __LINE__);
    PartnerFileReader* added = deck.get();
    decks.push_back(std::move(deck));
    // The render fills this list without allocating.
    mixEntries.reserve(decks.size());
    return added;
}

PartnerFileReader* AudioPlayer::AddDeck(SongEntry* entry, std::string_view path) {
    if (!offline && !IsPlaying()) StartAudio();
    std::unique_ptr<FileReader> reader;
    try {
        reader = OpenSongReader(path, {sampleRate, channels, bytesPerSample});
    } catch (const ErrorText&) {
        // The song is gone or damaged since it entered the list: the caller shows
        // why, and output started only for this deck stops again.
        if (DeckCount() == 0) StopAudio();
        throw;
    }
    // An MP3 song's length is exact only once its position table is built.
    const auto lengthMs = static_cast<int>(reader->SrcLength() * 1000.0 / reader->SrcRate());
    PartnerFileReader* deck = Adopt(entry, std::move(reader));
    if (entry != nullptr && IsMp3Path(path)) entry->songLength = lengthMs;
    return deck;
}

PartnerFileReader* AudioPlayer::AddDeck(SongEntry* entry) {
    return AddDeck(entry, entry->filename);
}

PartnerFileReader* AudioPlayer::AddDeck(SongEntry* entry, std::unique_ptr<FileReader> reader) {
    if (!offline && !IsPlaying()) StartAudio();
    return Adopt(entry, std::move(reader));
}

void AudioPlayer::RemoveDeck(PartnerFileReader* deck) {
    bool stop = false;
    {
        ScopedLock hold(*this, kModule, __LINE__);
        auto found = std::find_if(decks.begin(), decks.end(),
                                  [deck](const auto& owned) { return owned.get() == deck; });
        if (found != decks.end()) {
            ForgetDeck(deck);
            decks.erase(found);
            // A hand-over into the deck is over: a later deck made at the same
            // address must not be started by it.
            for (auto& other : decks) other->State().RemoveStartsOf(deck);
            stop = decks.empty() && outputThread != nullptr;
        }
    }
    // Stopping resets the device, which waits for the callback: better without
    // this lock held where the caller does not hold it too.
    if (stop) StopAudio();
}

void AudioPlayer::RemoveDecksOfEntry(SongEntry* entry) {
    ScopedLock hold(*this, kModule, __LINE__);
    std::vector<PartnerFileReader*> doomed;
    for (auto& deck : decks) {
        if (deck->Entry() == entry) doomed.push_back(deck.get());
    }
    for (PartnerFileReader* deck : doomed) RemoveDeck(deck);
}

bool AudioPlayer::HasDeck(PartnerFileReader* deck) {
    ScopedLock hold(*this, kModule, __LINE__);
    return std::any_of(decks.begin(), decks.end(),
                       [deck](const auto& owned) { return owned.get() == deck; });
}

std::vector<PartnerFileReader*> AudioPlayer::Decks() {
    ScopedLock hold(*this, kModule, __LINE__);
    std::vector<PartnerFileReader*> list;
    list.reserve(decks.size());
    for (auto& deck : decks) list.push_back(deck.get());
    return list;
}

int AudioPlayer::GetPlayPosition() {
    // Without the player's lock, so that a paint never waits for a slow
    // buffer: only this thread opens and closes the device. The displays show
    // what is heard now: between two renders the device plays on by up to a
    // whole buffer.
    if (waveOut != nullptr && !offline) {
        MMTIME time{};
        time.wType = TIME_SAMPLES;
        if (waveOutGetPosition(waveOut, &time, sizeof time) == MMSYSERR_NOERROR) {
            return static_cast<std::int32_t>(time.u.sample);
        }
    }
    return playPosition;
}

PartnerFileReader* AudioPlayer::GetSingleDeck() {
    ScopedLock hold(*this, kModule, __LINE__);
    return decks.size() == 1 ? decks.front().get() : nullptr;
}

int AudioPlayer::DeckCount() {
    ScopedLock hold(*this, kModule, __LINE__);
    return static_cast<int>(decks.size());
}

// ---------------------------------------------------------------------------
// Render

void AudioPlayer::StartOffline() {
    ScopedLock hold(*this, kModule, __LINE__);
    offline = true;
    SizeBuffers();
    stopRequested = 0;
    renderedCount = 0;
    doneCount = 0;
}

void AudioPlayer::RenderOffline(std::int16_t* out) {
    ScopedLock hold(*this, kModule, __LINE__);
    playPosition = renderedCount * framesPerBuffer;
    MixBuffer(out, playPosition);
    ++renderedCount;
}

void AudioPlayer::RenderBlock(int w) {
    ScopedLock hold(*this, kModule, __LINE__);
    const int N = bufferCount;
    const int F = framesPerBuffer;
    OutputBlock& block = *blocks[w % N];
    block.firstFrame += N * F;
    block.timeMs += N * 1000 / buffersPerSecond;

    playPosition = (doneCount + N - 1) * F;
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    const MMRESULT result = waveOutGetPosition(waveOut, &time, sizeof time);
    if (result != MMSYSERR_NOERROR) FATAL("waveOutGetPosition", result);
    playPosition = static_cast<std::int32_t>(time.u.sample);
    // The device is F - (playPosition mod F) frames from the end of buffer
    // doneCount, and this buffer follows w - doneCount + N - 1 further ones.
    const int blockStart = playPosition + (w - doneCount + N) * F - playPosition % F;
    MixBuffer(block.pcm.data(), blockStart);
}

namespace {

// Frames a deck reads for one buffer: ceil(pitch × F / 1000).
std::int64_t FramesToRead(int pitch, int F) {
    return (static_cast<std::int64_t>(pitch) * F + 999) / 1000;
}

// (left + right) / 2 of count frames, truncating toward zero.
void DownMix(const std::int16_t* stereo, std::int16_t* mono, int count) {
    for (int frame = 0; frame < count; ++frame) {
        mono[frame] = static_cast<std::int16_t>((stereo[2 * frame] + stereo[2 * frame + 1]) / 2);
    }
}

// Every deck's lock, taken in list order, for one scope; the list must not
// change meanwhile (the player's lock, which the holder holds, sees to it).
class AllDecksLocked {
  public:
    AllDecksLocked(const std::vector<std::unique_ptr<PartnerFileReader>>& decks, int line)
        : decks(decks) {
        for (auto& deck : decks) deck->State().Lock(kModule, line);
    }
    ~AllDecksLocked() {
        for (auto& deck : decks) deck->State().Unlock();
    }
    AllDecksLocked(const AllDecksLocked&) = delete;
    AllDecksLocked& operator=(const AllDecksLocked&) = delete;

  private:
    const std::vector<std::unique_ptr<PartnerFileReader>>& decks;
};

}  // namespace

void AudioPlayer::MixBuffer(std::int16_t* pcm, int blockStart) {
    std::fill_n(pcm, static_cast<std::size_t>(channels) * framesPerBuffer, 0);
    // Every deck stays locked to the end of the buffer.
    const AllDecksLocked hold(decks, __LINE__);
    for (auto& deck : decks) ApplyDueEvents(*deck);
    mixEntries.clear();
    for (auto& deck : decks) ReadAndPitch(*deck, blockStart);
    Mix(pcm);
    FeedMainDisplay(pcm, blockStart);
    for (auto& deck : decks) Advance(*deck);
}

void AudioPlayer::ApplyDueEvents(PartnerFileReader& d) {
    DeckState& state = d.State();
    state.TakeJump();
    if (state.IsWaiting()) d.MoveReadAheadTo(state.Position());

    // An event takes effect at the buffer that holds its position: the song
    // frames this buffer reads at the deck's pitch, counted at the song's rate.
    auto limit = [&] {
        return FramesToRead(state.Pitch(), framesPerBuffer) * d.SourceRate() / sampleRate +
               state.Position();
    };
    DeckEvent event;
    while (state.PopDueEvent(event, limit())) {
        switch (event.kind) {
            case EventPrepareNext:
                host->PostToMainWindow(WM_DECK_PREPARE_NEXT, &d);
                break;
            case EventStartPartner:
                StartPartner(d, event);
                break;
            case EventSetVolume:
                state.SetVolume(event.value);
                host->PostToDeckWindow(&d, WM_DECK_VOLUME_CHANGED);
                break;
            case EventSetPitch:
                state.SetPitch(event.value);
                host->PostToDeckWindow(&d, WM_DECK_PITCH_CHANGED);
                break;
            case EventFinished:
                host->PostToMainWindow(WM_DECK_FINISHED, &d);
                break;
            default:
                break;
        }
    }
}

void AudioPlayer::StartPartner(PartnerFileReader& d, const DeckEvent& event) {
    auto found = std::find_if(decks.begin(), decks.end(),
                              [&](const auto& owned) { return owned.get() == event.partner; });
    if (found == decks.end()) return;
    PartnerFileReader& partner = **found;
    DeckState& state = d.State();
    DeckState& partnerState = partner.State();
    // The partner starts part-way into this buffer: as far before its planned
    // frame as it plays while this deck reaches its event from where the
    // buffer begins. This deck covers its frames at its pitch, the partner its
    // own at the partner's, so the distance scales by partner pitch over this
    // deck's (the other way round, a partner at 960 beside a deck at 1000
    // started up to 8 ms late).
    const auto start = static_cast<std::int32_t>(
        event.value - static_cast<std::int64_t>(event.position - state.Position()) *
                          partnerState.Pitch() / state.Pitch());
    if (partnerState.StartAt(start)) partner.MoveReadAheadTo(std::max(0, start));
}

void AudioPlayer::ReadAndPitch(PartnerFileReader& d, int blockStart) {
    const DeckState& state = d.State();
    if (state.IsWaiting()) return;
    const int F = framesPerBuffer;
    const int C = channels;
    std::int16_t* input = d.InputBuffer().data();
    const std::int64_t room = static_cast<std::int64_t>(d.InputBuffer().size()) / C;
    const std::int64_t full = std::min(FramesToRead(state.Pitch(), F), room);
    std::int64_t need = full;
    std::int64_t lead = 0;
    std::int32_t readAt = state.Position();
    if (state.Position() < 0) {
        // A silent lead before the song starts: the song frames before frame 0,
        // which the pitch turns into output time like any others (scaled by the
        // pitch once more, the lead of a deck at 960 was 4 % short). One
        // longer than this buffer only silences the buffer.
        lead = -static_cast<std::int64_t>(state.Position());
        lead = std::min(lead, need);
        std::fill_n(input, lead * C, 0);
        need -= lead;
        readAt = 0;
    }
    const int length = d.Length();
    if (readAt + need >= length) need = std::max<std::int64_t>(0, length - readAt);
    const int got = need > 0 ? d.ReadFrames(readAt, input + lead * C, static_cast<int>(need)) : 0;
    // A short read: the file was cut short while the song played.
    if (got < need) d.EndSongAt(readAt + got);
    if (lead + got != full) std::fill(input + (lead + got) * C, input + full * C, 0);

    if (C == 2) {
        if (C * got > monoBufferBytes) FATAL("Too big data", got);
        DownMix(input, monoBuffer.data(), got);
        d.FeedSignal(got, monoBuffer.data(), blockStart, state.RequestedPosition());
    } else {
        d.FeedSignal(got, input, blockStart, state.RequestedPosition());
    }

    if (state.IsMuted()) return;
    if (state.Pitch() == 1000) {
        mixEntries.push_back({input, state.Volume() * state.Gain()});
        return;
    }
    if (bytesPerSample != 2) FATAL("8 bits not implemented", 0);
    int inCount = static_cast<int>(full);
    int outCount = F;
    const int inRate =
        static_cast<int>((static_cast<std::int64_t>(sampleRate) * state.Pitch() + 999) / 1000);
    std::int16_t* pitched = d.PitchedBuffer().data();
    FileReader::ApplyAPitch(inRate, sampleRate, input, pitched, &inCount, &outCount, C);
    if (outCount < F) std::fill(pitched + outCount * C, pitched + F * C, 0);
    mixEntries.push_back({pitched, state.Volume() * state.Gain()});
}

void AudioPlayer::Mix(std::int16_t* pcm) {
    // Volumes in percent with each song's gain, then the master volume; the
    // limiter keeps the sum within its ceiling and the symmetric clip stays the
    // last guard.
    const int master = std::clamp(host->MasterVolume(), 0, 100);
    if (master == 0 || bytesPerSample != 2) return;
    const int divisor = 10000 / master;
    const int count = channels * framesPerBuffer;
    std::int32_t* sums = mixSums.data();
    // trunc(Σ weight × sample / scale), exactly as integers give it: every
    // product and partial sum is an integer below 2^53, so exact in a double,
    // and the quotient's one rounding, less than |sum| × 2^-53 / scale, stays
    // short of the 1 / scale by which a quotient that is no integer misses
    // every integer. One division a sample, two at a time, where 64-bit
    // integers took two slow ones.
    const double scale = static_cast<double>(DeckState::kGainOne) * divisor;
    // Up to two songs are summed straight into the quotients; any more (hand-
    // overs piled up) are summed into the accumulator first.
    const MixEntry* direct[2] = {nullptr, nullptr};
    int heard = 0;  // entries that sound, and the weight of the last
    std::int32_t lastWeight = 0;
    double* rest = nullptr;
    for (const MixEntry& entry : mixEntries) {
        if (entry.weight == 0) continue;
        lastWeight = entry.weight;
        if (heard < 2) {
            direct[heard++] = &entry;
            continue;
        }
        ++heard;
        const double weight = entry.weight;
        const std::int16_t* samples = entry.samples;
        if (rest == nullptr) {
            rest = mixAccumulator.data();
            for (int i = 0; i < count; ++i) rest[i] = weight * samples[i];
        } else {
            for (int i = 0; i < count; ++i) rest[i] += weight * samples[i];
        }
    }
    // The quotients and their 16-bit output, as they are when the limiter
    // lets the buffer pass, with the loudest of each of its blocks found on
    // the way, so that it need not read such a buffer again.
    std::int32_t* peaks = limiter.BlockPeaks();
    const int block = PeakLimiter::kBlockFrames * channels;
    auto quotients = [&](auto total) {
        for (int first = 0, b = 0; first < count; first += block, ++b) {
            const int end = std::min(count, first + block);
            std::int32_t peak = 0;
            for (int i = first; i < end; ++i) {
                const auto sum = static_cast<std::int32_t>(total(i) / scale);
                sums[i] = sum;
                pcm[i] = static_cast<std::int16_t>(std::min(32767, std::max(-32767, sum)));
                peak = std::max(peak, std::abs(sum));
            }
            peaks[b] = peak;
        }
    };
    const double w0 = heard > 0 ? direct[0]->weight : 0.0;
    const double w1 = heard > 1 ? direct[1]->weight : 0.0;
    const std::int16_t* s0 = heard > 0 ? direct[0]->samples : nullptr;
    const std::int16_t* s1 = heard > 1 ? direct[1]->samples : nullptr;
    if (rest != nullptr) {
        quotients([&](int i) { return w0 * s0[i] + w1 * s1[i] + rest[i]; });
    } else if (heard == 2) {
        quotients([&](int i) { return w0 * s0[i] + w1 * s1[i]; });
    } else if (heard == 1) {
        quotients([&](int i) { return w0 * s0[i]; });
    } else {
        quotients([](int) { return 0.0; });
    }
    // One song as it is may reach full scale untouched; anything else the
    // limiter keeps under it.
    const bool oneSongAsItIs =
        heard == 1 && lastWeight == 100 * DeckState::kGainOne && divisor == 100;
    if (!limiter.ProcessWithBlockPeaks(
            sums, framesPerBuffer,
            oneSongAsItIs ? PeakLimiter::kFullScale : PeakLimiter::kCeiling)) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        pcm[i] = static_cast<std::int16_t>(std::clamp(sums[i], -32767, 32767));
    }
}

void AudioPlayer::FeedMainDisplay(const std::int16_t* pcm, int blockStart) {
    if (!host->ShowsMainDisplay()) return;
    const int F = framesPerBuffer;
    if (channels == 2) {
        if (channels * F > monoBufferBytes) FATAL("Too big data", F);
        DownMix(pcm, monoBuffer.data(), F);
        host->FeedSignal(F, monoBuffer.data(), blockStart);
    } else {
        host->FeedSignal(F, pcm, blockStart);
    }
}

void AudioPlayer::Advance(PartnerFileReader& d) {
    // A deck at its end says so at every buffer until it is removed.
    if (d.State().Advance(framesPerBuffer, d.Length())) {
        host->PostToMainWindow(WM_DECK_FINISHED, &d);
    }
}
