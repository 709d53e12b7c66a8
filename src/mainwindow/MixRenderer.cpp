#include "mainwindow/MixRenderer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/AudioPlayer.h"
#include "engine/PartnerFileReader.h"
#include "mainwindow/MainWindow.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/kernel/Kernel.h"
#include "platform/sound/WaveOut.h"
#include "platform/windows/Windows.h"
#include "playlist/PlaylistFiles.h"
#include "playlist/SongEntry.h"
#include "playlist/TitlesList.h"
#include "shell/globals.h"

using namespace platform;

static constexpr const char* kModule = "MixRenderer";

namespace {

// Posted to the user-interface thread by the idle hook; wParam is its number.
constexpr UINT kBufferMark = WM_USER + 100;

// Shared by the idle hook (file device thread) and the user-interface thread.
// The device may call the hook once more after it is closed, so every one
// stays alive to the end of the process.
struct OfflineSync {
    std::mutex mutex;
    std::condition_variable handled;
    std::condition_variable holding;  // a new mark is posted
    AudioPlayer* player = nullptr;    // read only under the mutex, while !finishing
    DWORD interfaceThread = 0;
    std::uint64_t posted = 0;
    std::uint64_t done = 0;
    bool finishing = false;
};

// Never destroyed, not even at exit: a device thread left inside the hook by the
// close may wake in it while the process ends.
std::mutex& syncsMutex = *new std::mutex;
std::vector<std::unique_ptr<OfflineSync>>& syncs = *new std::vector<std::unique_ptr<OfflineSync>>;

OfflineSync* NewSync() {
    std::lock_guard lock(syncsMutex);
    syncs.push_back(std::make_unique<OfflineSync>());
    return syncs.back().get();
}

// Holds the next buffer back until the output thread has rendered the one
// before (so that what it posted is in the queue) and then until the
// user-interface thread has handled everything posted so far.
void HoldUntilHandled(void* context) {
    OfflineSync& sync = *static_cast<OfflineSync*>(context);
    std::unique_lock lock(sync.mutex);
    while (!sync.finishing && sync.player->RenderPending()) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        lock.lock();
    }
    if (sync.finishing) return;
    const std::uint64_t mark = ++sync.posted;
    PostThreadMessage(sync.interfaceThread, kBufferMark, static_cast<WPARAM>(mark), 0);
    sync.holding.notify_all();
    sync.handled.wait(lock, [&] { return sync.finishing || sync.done >= mark; });
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

MixRenderer::MixRenderer(MainWindow& window) : window(window) {}

std::string MixRenderer::LogLine(const HandOver& h) {
    const MixPlan& p = h.plan;
    char numbers[512];
    std::snprintf(numbers, sizeof numbers,
                  "\"aligned\":%d,\"speedCur\":%d,\"speedNxt\":%d,\"end\":%d,\"mixStart\":%d,"
                  "\"pitchStart\":%d,\"fadeOutStart\":%d,\"nextStart\":%d,\"nextMixEnd\":%d,"
                  "\"nextPitchEnd\":%d,\"nextFadeInEnd\":%d,\"outputFrame\":%lld",
                  p.aligned, p.speedCur, p.speedNxt, p.end, p.mixStart, p.pitchStart,
                  p.fadeOutStart, p.nextStart, p.nextMixEnd, p.nextPitchEnd, p.nextFadeInEnd,
                  static_cast<long long>(h.outputFrame));
    return "{\"from\":" + JsonString(h.from) + ",\"to\":" + JsonString(h.to) + "," + numbers + "}";
}

void MixRenderer::WaitForAnalysis() {
    TitlesList& list = *window.titlesList;
    MSG message{};
    while (list.AnalysisPending() || list.WorkerRunning()) {
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&message);
        Sleep(5);
    }
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&message);
}

std::int64_t MixRenderer::SetLengthFrames() const {
    TitlesList& list = *window.titlesList;
    const std::int64_t rate = window.audioPlayer->SampleRate();
    std::int64_t frames = 0;
    // Each length rounded up: a millisecond length truncates the song's frames.
    for (int row = 0; row < list.Count(); ++row) {
        frames += (std::int64_t{list.EntryAt(row)->songLength} + 1) * rate / 1000;
    }
    return frames;
}

void MixRenderer::StopTheSet() {
    TitlesList& list = *window.titlesList;
    for (int row = 0; row < list.Count(); ++row) {
        SongEntry* entry = list.EntryAt(row);
        if (entry->deck == nullptr) continue;
        // Removing the last deck stops the output.
        window.audioPlayer->RemoveDeck(entry->deck);
        entry->deck = nullptr;
    }
}

void MixRenderer::NoteStarts() {
    AudioPlayer& player = *window.audioPlayer;
    ScopedLock hold(player, kModule, __LINE__);
    mostDecks = std::max(mostDecks, player.DeckCount());
    buffersRendered = player.RenderedCount();
    const int N = player.BufferCount();
    const int F = player.FramesPerBuffer();
    for (HandOver& handOver : handOvers) {
        // A removed deck is forgotten by its entry (its address may come back
        // for a new deck).
        if (handOver.fromGoneFrame < 0 && handOver.fromEntry->deck != handOver.fromDeck) {
            handOver.fromGoneFrame = (std::int64_t{player.RenderedCount()} + N) * F;
        }
        if (handOver.outputFrame >= 0) continue;
        PartnerFileReader* deck = handOver.toDeck;
        if (!player.HasDeck(deck)) continue;
        ScopedLock deckHold(deck->State(), kModule, __LINE__);
        if (!deck->IsWaiting()) {
            // It started in the buffer just rendered, number w, which sounds
            // after the ring's first N buffers of silence, at frame (w + N) × F,
            // from song frame p on (a negative p after a silent lead). Its
            // planned start, song frame s, sounds (s - p) frames later at its
            // speed.
            const std::int64_t w = player.RenderedCount() - 1;
            const std::int64_t p = deck->RequestedPosition();
            const std::int64_t s = FramesOf(handOver.plan.nextStart, player.SampleRate());
            const std::int64_t frame = (w + N) * F + (s - p) * 1000 / deck->Pitch();
            handOver.outputFrame = frame;
        }
    }
}

bool MixRenderer::Render(const std::vector<std::string>& songs, const std::string& outPath) {
    TitlesList& list = *window.titlesList;
    // Nothing plays yet: the songs wait while they are added, then are analysed
    // all at once, on every processor.
    list.HoldWorker(true);
    for (const std::string& song : songs) {
        try {
            OpenPath(list, song);
        } catch (const ErrorText& error) {
            messages.push_back(song + ": " + error.Text());
            ++failedSongs;
        }
    }
    list.AnalyseWaitingSongs(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    list.HoldWorker(false);
    if (list.Count() == 0) {
        messages.push_back("no song to play");
        return false;
    }
    WaitForAnalysis();

    display::HeadlessBackend* backend = display::CurrentHeadlessBackend();
    const std::size_t boxesBefore = backend != nullptr ? backend->MessageBoxes().size() : 0;

    OfflineSync* sync = NewSync();
    sync->player = window.audioPlayer.get();
    sync->interfaceThread = GetCurrentThreadId();
    SetWaveOutFileDevice(outPath.c_str(), false, &HoldUntilHandled, sync);
    const WaveOutDeviceKind previousDevice = SelectedWaveOutDevice();
    SelectWaveOutDevice(WaveOutDeviceKind::File);

    // A listener the window already has is told after the log.
    auto listener = window.onMixPlanned;
    window.onMixPlanned = [this, listener](SongEntry& cur, SongEntry& nxt, const MixPlan& plan) {
        HandOver planned{cur.filename, nxt.filename, plan, -1, -1, &cur, cur.deck, nxt.deck};
        // A hand-over planned again before it started replaces its first plan.
        auto again = std::find_if(handOvers.begin(), handOvers.end(), [&](const HandOver& h) {
            return h.outputFrame < 0 && h.fromGoneFrame < 0 && h.fromDeck == cur.deck &&
                   h.toDeck == nxt.deck;
        });
        if (again != handOvers.end()) {
            *again = planned;
        } else {
            handOvers.push_back(planned);
        }
        if (listener) listener(cur, nxt, plan);
    };

    // The first song that can be opened plays from its start at full volume.
    window.masterVolume = 100;
    bool started = false;
    for (int row = 0; row < list.Count() && !started; ++row) {
        std::vector<SongEntry*> rows;
        for (int r = 0; r < list.Count(); ++r) rows.push_back(list.EntryAt(r));
        SongEntry* entry = list.EntryAt(row);
        if (window.PreloadOrPlay(entry, true, rows) == nullptr) continue;
        started = window.audioPlayer->IsPlaying();
        if (!started) break;  // no output: the warning tells why
    }

    // The set plays on by itself; it ends when the last deck is removed.
    MSG message{};
    // The render holds the player's lock and every deck's for a whole buffer,
    // and it never waits for this thread, whose waits for those locks are
    // limited: so this thread works only while no render runs or can begin,
    // however long a slow buffer takes (a song read from a busy disk). The
    // device holds each buffer back until this thread has handled its mark,
    // which is posted once the render before is done; the first mark comes
    // before any buffer is let go.
    while (started) {
        if (!window.audioPlayer->IsPlaying()) break;
        if (!PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            WaitMessage();
            continue;
        }
        if (message.hwnd == nullptr && message.message == kBufferMark) {
            NoteStarts();
            // However its hand-overs go, a set plays no longer than its songs
            // one after another: past that it only plays silence.
            const std::int64_t rendered =
                std::int64_t{buffersRendered} * window.audioPlayer->FramesPerBuffer();
            if (onProgress) onProgress(rendered, SetLengthFrames());
            if (!stoppedAtLimit && rendered > SetLengthFrames()) {
                stoppedAtLimit = true;
                messages.push_back(
                    "the set did not end by itself within the length of its songs (" +
                    std::to_string(SetLengthFrames() / window.audioPlayer->SampleRate()) +
                    " s); it was stopped there");
                StopTheSet();
            }
            // Asked while the device still holds the buffer back.
            const bool playing = window.audioPlayer->IsPlaying();
            std::unique_lock lock(sync->mutex);
            const auto mark = static_cast<std::uint64_t>(message.wParam);
            sync->done = mark;
            sync->handled.notify_all();
            // The buffer let go comes back from the device's callback thread,
            // and its refill is rendered, at a moment this thread cannot
            // see: it waits, holding no lock of the player's, until the
            // device holds the next buffer back, when that render is done.
            if (playing) sync->holding.wait(lock, [&] { return sync->posted > mark; });
            continue;
        }
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    {
        std::lock_guard lock(sync->mutex);
        sync->finishing = true;
        sync->player = nullptr;
        sync->handled.notify_all();
    }
    window.onMixPlanned = listener;
    // What the render posted last (finish notices of removed decks) is stale.
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != kBufferMark) DispatchMessage(&message);
    }
    SelectWaveOutDevice(previousDevice);

    if (backend != nullptr) {
        const auto& boxes = backend->MessageBoxes();
        // The boxes were shown (answered) as they came; a deck that could not
        // be made left its song out.
        for (std::size_t i = boxesBefore; i < boxes.size(); ++i) {
            if (boxes[i].text.rfind("AudioPlayer::StartAudio", 0) != 0) ++failedSongs;
        }
    }
    return started;
}
