/*
 * Sets up and tears down a song deck, and turns its window's controls into changes of the render
 * state. The constructor builds the sample buffers and the read-ahead chain before the window
 * appears. From then on the transport operations change the shared state under its lock, leaving
 * jumps as requests for the render to carry out. The render in turn pulls samples through
 * ReadFrames, feeds FeedSignal and positions waiting decks with MoveReadAheadTo. Song data shared
 * with the analysis has its own lock, taken in BeatMarkAt.
 */
#include "engine/PartnerFileReader.h"

#include <algorithm>
#include <atomic>

#include "engine/AudioPlayer.h"
#include "platform/windows/Windows.h"
#include "playlist/SongEntry.h"
#include "sources/FileReader.h"
#include "sources/ThreadedFileReader.h"

using namespace platform;

static constexpr const char* kModule = "PartnerFileReader";

// The deck window's caption: the song's title.
static const char* Caption(const SongEntry* entry) {
    return entry != nullptr ? entry->title.c_str() : "";
}

// The increment is atomic and yields the new value, so the first deck gets 1 and no two decks
// share a number, whichever thread makes them.
static std::uint64_t NextSerial() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// The raw reader pointer and the length are taken while songReader still owns the reader; the body
// later moves that ownership into the read-ahead.
PartnerFileReader::PartnerFileReader(AudioPlayer& player, SongEntry* songEntry,
                                     std::unique_ptr<FileReader> songReader, int x, int y)
    : Fenetre(player.Host()->DeckOwner(), x, y, kWindowWidth, kWindowHeight, Caption(songEntry),
              kToolWindow, {{"CANRESIZE", 1}}),
      player(player),
      reader(songReader.get()),
      length(songReader->OutLength()),
      songEntry(songEntry),
      serial(NextSerial()),
      window(*this) {
    SizeBuffers(player.FramesPerBuffer(), player.Channels());
    // Nine buffers ahead and behind with the default options: at most 13
    // seconds with the most and longest buffers the options allow.
    const int count = player.BufferCount() > 0 ? player.BufferCount() : player.RingBufferCount();
    const int perSecond =
        player.BuffersPerSecond() > 0 ? player.BuffersPerSecond() : player.RingBuffersPerSecond();
    // With 6 buffers at 10 per second and 44100 Hz this is 9 * 44100 / 10 = 39690 frames. The
    // product is formed in 64 bits, before the division, so that it neither overflows nor loses
    // precision.
    const auto frames =
        static_cast<int>((std::int64_t{count} + 3) * player.SampleRate() / perSecond);
    readAhead = std::make_unique<ThreadedFileReader>(std::move(songReader), frames, frames);
    analyzer = std::make_unique<SpectrumAnalyzer>(player.DisplayFft());
    signalHistory = std::make_unique<SignalHistory>(AudioPlayer::kFftSize);
    // Building and showing the window can bring messages in at once, so the buffers, read-ahead
    // and displays must exist by now.
    window.Build();
    Show();
    window.ApplySettings();
    constructed = 1;
}

// The reader belongs to the read-ahead and goes with it, hence the pointer is cleared afterwards.
// The hold ends with this body, before the state and the lock in it are destroyed as members.
PartnerFileReader::~PartnerFileReader() {
    ScopedLock hold(state, kModule, __LINE__);
    signalHistory.reset();
    analyzer.reset();
    inputBuffer = {};
    readAhead.reset();
    reader = nullptr;
    pitchedBuffer = {};
    state.ClearEvents();
}

int PartnerFileReader::OnMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    return window.OnMessage(handle, message, wParam, lParam);
}

void PartnerFileReader::AskForRemoval() {
    // Removing the deck destroys this window: it is done later, by the main
    // window, never from inside one of this window's own messages.
    closed = 1;
    player.Host()->PostToMainWindow(WM_DECK_FINISHED, this);
}

int PartnerFileReader::BeatMarkAt(int shown, int height) const {
    if (songEntry == nullptr) return 0;
    const int rate = Rate();
    const auto shownMs = static_cast<int>(shown * 1000.0 / rate);
    // The analysis writes the beats as it goes: they are read only once it is
    // done, under its lock.
    auto mark = [&] {
        if (songEntry->tempolinkStatus == SongEntry::StatusAnalysing) return 0;
        return DeckWindow::BeatMarkHeight(shown, rate, songEntry->NearestBeat(shownMs),
                                          songEntry->bpm, height);
    };
    // An entry without a worker lock is read directly; otherwise the status, the beat and the
    // tempo are read under one hold, so that they belong together.
    if (songEntry->workerLock == nullptr) return mark();
    ScopedLock hold(*songEntry->workerLock, kModule, __LINE__);
    return mark();
}

void PartnerFileReader::SizeBuffers(int framesPerBuffer, int channels) {
    // Twice the buffer length, because a pitch of 2000 consumes two song frames per output frame:
    // 2 channels of 4410 frames need 17640 samples.
    inputBuffer.assign(static_cast<std::size_t>(channels) * framesPerBuffer * 2, 0);
    // The extra 100 bytes of slack, as 16-bit samples.
    pitchedBuffer.assign(static_cast<std::size_t>(channels) * framesPerBuffer + 50, 0);
}

// The count goes in as the frames wanted and comes back as the frames got; a negative result from
// the read-ahead is turned into 0 frames.
int PartnerFileReader::ReadFrames(int first, std::int16_t* destination, int count) {
    int delivered = count;
    if (readAhead->GetData(first, destination, &delivered) < 0) return 0;
    return delivered;
}

void PartnerFileReader::MoveReadAheadTo(int frame) {
    if (readAhead->WantsFrame(frame)) {
        int none = 0;
        // A null destination with a count of 0 passes on the position without fetching samples.
        readAhead->GetData(frame, nullptr, &none);
    }
}

int PartnerFileReader::Rate() const {
    return reader->OutRate();
}

int PartnerFileReader::SourceRate() const {
    return reader->SrcRate();
}

void PartnerFileReader::FeedSignal(int count, const std::int16_t* samples, int deviceFrame,
                                   int songPosition) {
    ScopedLock hold(state, kModule, __LINE__);
    signalHistory->Append(count, samples, deviceFrame, songPosition);
}

void PartnerFileReader::Play() {
    ScopedLock hold(state, kModule, __LINE__);
    // A waiting deck resumes from where it stands, with its signal history kept.
    if (state.IsWaiting()) {
        state.SetWaiting(false);
    } else {
        // Already playing: the song starts again from its beginning.
        state.RequestJump(0);
        signalHistory->Clear();
    }
}

// The jump and the waiting flag change under one hold, so the render cannot play a buffer from the
// start in between.
void PartnerFileReader::Stop() {
    ScopedLock hold(state, kModule, __LINE__);
    state.RequestJump(0);
    state.SetWaiting(true);
    signalHistory->Clear();
}

// Unlike Stop, this leaves the position and the signal history alone, so a second call resumes the
// song.
void PartnerFileReader::Pause() {
    ScopedLock hold(state, kModule, __LINE__);
    state.SetWaiting(!state.IsWaiting());
}

void PartnerFileReader::Mute() {
    ScopedLock hold(state, kModule, __LINE__);
    state.SetMuted(!state.IsMuted());
}

void PartnerFileReader::ResetPitch() {
    ScopedLock hold(state, kModule, __LINE__);
    // Scheduled pitch changes go too, or the next one would undo the reset.
    state.RemoveEventsOfKind(EventSetPitch);
    state.SetPitch(1000);
}

void PartnerFileReader::Forward(int step) {
    ScopedLock hold(state, kModule, __LINE__);
    // Counting from the requested position lets clicks made before the render's next buffer add
    // up. The sum is 64-bit, so a large step cannot wrap before it is capped at the length.
    state.RequestJump(static_cast<std::int32_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(state.RequestedPosition()) + step, Length())));
}

void PartnerFileReader::Rew(int step) {
    ScopedLock hold(state, kModule, __LINE__);
    state.RequestJump(static_cast<std::int32_t>(
        std::max<std::int64_t>(static_cast<std::int64_t>(state.RequestedPosition()) - step, 0)));
}

void PartnerFileReader::SetVolume(int newVolume) {
    ScopedLock hold(state, kModule, __LINE__);
    state.SetVolume(newVolume);
    state.RemoveEventsOfKind(EventSetVolume);
}

void PartnerFileReader::Seek(int tenths) {
    ScopedLock hold(state, kModule, __LINE__);
    // Multiplied before dividing, to keep the tenths: 25 at 44100 Hz gives frame 110250.
    state.RequestJump(static_cast<std::int32_t>(static_cast<std::int64_t>(Rate()) * tenths / 10));
}

void PartnerFileReader::SetPitch(int newPitch) {
    ScopedLock hold(state, kModule, __LINE__);
    // A pitch set by hand ends any automatic tempo change in progress.
    state.SetPitch(newPitch);
    state.RemoveEventsOfKind(EventSetPitch);
}

void PartnerFileReader::JumpTo(int frame) {
    ScopedLock hold(state, kModule, __LINE__);
    state.RequestJump(frame);
}

// At 120 bpm and 44100 Hz a beat is 22050 frames, so Shift gives 176400 and Alt 2756. Shift is
// tested first and wins over the other keys. When analysed is set, bpm must not be 0, as it is the
// divisor.
int PartnerFileReader::JumpFrames(int rate, bool analysed, double bpm, int modifiers) {
    const int step = analysed ? static_cast<int>(60.0 / bpm * rate) : rate / 2;
    if (modifiers & kShift) return 8 * step;
    if (modifiers & kCtrl) return step;
    if (modifiers & kAlt) return step / 8;
    return rate * 10;
}

int PartnerFileReader::JumpStep(int modifiers) const {
    const bool analysed = songEntry != nullptr && songEntry->tempolinkStatus == SongEntry::StatusOk;
    // The tempo is read only after a successful analysis; the 0.0 passed otherwise is never used.
    return JumpFrames(Rate(), analysed, analysed ? songEntry->bpm : 0.0, modifiers);
}
