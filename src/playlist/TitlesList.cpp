/*
 * Keeps two parallel sequences in step, the rows of a list control and the vector of song entries,
 * and feeds the entries to a background analysis thread. A song enters through AddEntry, gets its
 * row, and is then picked up by the worker, whose status reports come back as posted messages.
 * Both threads share the lock of the one Threadable, which Worker() hands out. The next and
 * previous commands combine the row order with the decks of the host's audio player to find what
 * plays and what follows. Waits for the worker happen with the lock released, because the worker
 * needs it to finish.
 */
#include "playlist/TitlesList.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "analysis/AnalysisWorker.h"
#include "engine/AudioPlayer.h"
#include "engine/MixQueue.h"
#include "engine/PartnerFileReader.h"
#include "platform/windows/Windows.h"
#include "playlist/MixPlanner.h"
#include "playlist/PlaylistFiles.h"
#include "shell/ErrorText.h"
#include "shell/Options.h"
#include "shell/globals.h"
#include "toolkit/Fenetre.h"

static constexpr const char* kModule = "TitlesList";

TitlesList::TitlesList(Fenetre* owner, int x, int y, int width, int height, const Options& options,
                       platform::HWND statusWindow, TitlesListHost* host)
    : ScrolledList(owner, x, y, width, height, "Titles", 1),
      options(options),
      statusWindow(statusWindow),
      host(host) {
    // Creates the Threadable and its lock without starting a thread; only StartWorker does that.
    Worker();
    // The order of these calls fixes the column numbers used throughout: 0 title, 1 BPM, 2 Mix.
    AddColumn(0, kTitleWidth, "Title");
    AddColumn(0, kBpmWidth, "BPM");
    AddColumn(0, kMixWidth, "Mix");
    // A new list has no song to analyse, so its worker would end at once; it
    // starts with the first song added instead of holding up the first window.
}

// The thread has to end before the entries go, since it reaches them through plain pointers.
TitlesList::~TitlesList() {
    if (worker != nullptr) {
        StopWorker();
        worker.reset();
    }
    // Reset one by one because std::vector does not promise in which order clear() destroys its
    // elements.
    for (std::unique_ptr<SongEntry>& entry : entries) {
        entry.reset();
    }
    entries.clear();
}

Threadable& TitlesList::Worker() {
    if (worker == nullptr) {
        worker = std::make_unique<Threadable>();
        analysisTask.owner = worker.get();
    }
    return *worker;
}

// The raw pointer is taken first because the entry is moved into the vector, after which the
// parameter is empty. The vector grows before the control does, so BpmTextOf and MixTextOf already
// find the entry when the cells are filled.
int TitlesList::AddEntry(std::unique_ptr<SongEntry> entry) {
    SongEntry* added = entry.get();
    int row;
    {
        ScopedLock hold(Worker(), kModule, __LINE__);
        // Set before the entry becomes visible in the vector, so the worker never meets an entry
        // without its lock.
        entry->workerLock = &Worker();
        entries.push_back(std::move(entry));
        row = Count() - 1;
    }
    // The worker is not started yet for this song, so the row is written from
    // what the entry was made with.
    AddElement(added->title.c_str());
    // The control only borrows this pointer; `entries` owns the song.
    SetUserDataAt(row, reinterpret_cast<platform::LPARAM>(added));
    SetElementAt(row, BpmTextOf(row).c_str(), 1);
    SetElementAt(row, MixTextOf(row).c_str(), 2);
    StartWorker();
    return row;
}

// The entry is built completely before AddEntry touches the list, so an exception from its
// constructor leaves vector and control as they were.
int TitlesList::AddFile(std::string_view path) {
    return AddEntry(std::make_unique<SongEntry>(this, path, options));
}

// Works on sorted, unique, in-range rows and goes through them backwards, so that removing one
// leaves the indexes still to be handled valid. With nothing valid to delete it changes nothing.
void TitlesList::DeleteEntries(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [this](int row) { return row < 0 || row >= Count(); }),
               rows.end());
    Threadable& lock = Worker();
    bool stopped = false;
    bool hadDeck = false;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        // Noted before the entry is destroyed; the host is told once, after all rows are gone.
        hadDeck = hadDeck || entries[*row]->deck != nullptr;
        // Locked by hand and not by scope, because the lock must be let go in the middle:
        // StopWorker takes it itself and then waits for a thread that may want it too. One stop is
        // enough for the whole call, as the worker is started again only after the loop.
        lock.Lock(kModule, __LINE__);
        if (!stopped && analysing == entries[*row].get()) {
            // The worker works on this entry: it has to let go of it first.
            lock.Unlock();
            StopWorker();
            stopped = true;
            lock.Lock(kModule, __LINE__);
        }
        // Taken out of the vector under the lock but destroyed only after the row is removed, so
        // the row's user data never points to a freed entry.
        std::unique_ptr<SongEntry> gone = std::move(entries[*row]);
        entries.erase(entries.begin() + *row);
        lock.Unlock();
        RemoveElementAt(*row);
        gone.reset();
    }
    // The row left before each gap now mixes into another song.
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const int before = rows[index] - 1;
        if (before < 0 || (index > 0 && rows[index - 1] == before)) continue;
        RefreshMix(before - static_cast<int>(index));
    }
    if (stopped) StartWorker();
    if (hadDeck && host != nullptr) host->DecksTakenAway(nullptr);
}

SongEntry* TitlesList::EntryAt(int row) const {
    return row >= 0 && row < Count() ? entries[row].get() : nullptr;
}

// Compares addresses and never reads through the pointer, so it can be asked about an entry that
// has since been deleted.
int TitlesList::RowOf(const SongEntry* entry) const {
    for (int row = 0; row < Count(); ++row) {
        if (entries[row].get() == entry) return row;
    }
    return -1;
}

// Needs no lock, since only the user-interface thread changes `entries`. The pointers are borrowed
// and last until their entries are deleted.
std::vector<SongEntry*> TitlesList::Rows() const {
    std::vector<SongEntry*> rows;
    rows.reserve(entries.size());
    for (const std::unique_ptr<SongEntry>& entry : entries) rows.push_back(entry.get());
    return rows;
}

SongEntry* TitlesList::SelectedEntry() {
    return EntryAt(GetSelectedPos());
}

std::vector<SongEntry*> TitlesList::SelectedEntries() {
    std::vector<SongEntry*> selected;
    for (int row : GetMultipleSelectedPos()) {
        if (SongEntry* entry = EntryAt(row)) selected.push_back(entry);
    }
    return selected;
}

// ---------------------------------------------------------------------------
// The rows

std::string TitlesList::BpmTextOf(int row) {
    SongEntry* entry = EntryAt(row);
    if (entry == nullptr) return "";
    ScopedLock hold(Worker(), kModule, __LINE__);
    return entry->BpmText();
}

std::string TitlesList::MixTextOf(int row) {
    SongEntry* entry = EntryAt(row);
    if (entry == nullptr) return "";
    // The planner reads what the worker writes under the worker lock itself.
    return MixText(*entry, EntryAt(row + 1));
}

void TitlesList::RefreshMix(int row) {
    if (row < 0 || row >= Count()) return;
    SetElementAt(row, MixTextOf(row).c_str(), 2);
}

void TitlesList::RefreshRow(const SongEntry* entry) {
    const int row = RowOf(entry);
    if (row < 0) return;
    SetElementAt(row, entries[row]->title.c_str(), 0);
    SetElementAt(row, BpmTextOf(row).c_str(), 1);
    SetElementAt(row, MixTextOf(row).c_str(), 2);
}

void TitlesList::SwapRows(int a, int b) {
    ScrolledList::SwapRows(a, b);
    if (a < 0 || b < 0 || a >= Count() || b >= Count()) return;
    {
        // The worker takes its order from `entries`, so it must not see the exchange half done.
        ScopedLock hold(Worker(), kModule, __LINE__);
        std::swap(entries[a], entries[b]);
    }
    // The native swap carries at most 255 characters of a cell.
    SetElementAt(a, entries[a]->title.c_str(), 0);
    SetElementAt(b, entries[b]->title.c_str(), 0);
}

// Each moved row is rewritten once, and the row before it only if that one did not move, since a
// moved one had its turn just before. With flags 0, 1, 1, 0, row 1 rewrites rows 0 and 1, and row
// 2 rewrites only itself.
void TitlesList::RefreshMixColumns() {
    const std::vector<std::int32_t> moved = TakeMovedRows();
    const int rows = std::min(static_cast<int>(moved.size()), Count());
    for (int row = 0; row < rows; ++row) {
        if (moved[row] == 0) continue;
        if (row > 0 && moved[row - 1] == 0) RefreshMix(row - 1);
        RefreshMix(row);
    }
}

// ---------------------------------------------------------------------------
// The song commands

void TitlesList::Warn(const std::string& text) {
    if (host != nullptr) {
        host->ShowWarning(text.c_str());
    } else {
        // Passed as an argument and not as the format, because a file name in the text may contain
        // a percent sign.
        ShowWarning("%s", text.c_str());
    }
}

void TitlesList::DeleteSelected() {
    DeleteEntries(GetMultipleSelectedPos());
}

// Swaps from the lowest selected row upwards, so a block moves as a whole: with B and C selected
// in A B C, the swaps give B A C, then B C A. The marks are reset first so that RefreshMixColumns
// handles only this command's moves.
void TitlesList::MoveUp() {
    ResetMovedRows();
    for (int row : GetMultipleSelectedPos()) {
        if (row <= 0 || Count() < 2) break;
        SwapRows(row - 1, row);
    }
    RefreshMixColumns();
}

void TitlesList::MoveDown() {
    ResetMovedRows();
    std::vector<int> selected = GetMultipleSelectedPos();
    // Goes from the last selected row to the first; the other direction would carry one song down
    // past the rest of its block.
    for (auto row = selected.rbegin(); row != selected.rend(); ++row) {
        if (*row >= Count() - 1) break;
        SwapRows(*row, *row + 1);
    }
    RefreshMixColumns();
}

void TitlesList::PreloadOrPlay(bool play) {
    SongEntry* entry = SelectedEntry();
    // Without a selection the first row is used; an empty list gives null again and the command
    // does nothing.
    if (entry == nullptr) entry = EntryAt(0);
    if (entry == nullptr || host == nullptr) return;
    const std::vector<SongEntry*> rows = Rows();
    host->PreloadOrPlay(entry, play, rows);
}

// The entry's pointer is cleared even when no player is left to remove the deck from, and before
// the host is told, so the host sees the entry without a deck.
void TitlesList::Unload() {
    SongEntry* entry = SelectedEntry();
    if (entry == nullptr) return;
    AudioPlayer* player = host != nullptr ? host->ListPlayer() : nullptr;
    const bool hadDeck = entry->deck != nullptr;
    if (hadDeck && player != nullptr) player->RemoveDeck(entry->deck);
    entry->deck = nullptr;
    if (hadDeck && host != nullptr) host->DecksTakenAway(entry);
}

void TitlesList::ShowProperties() {
    if (host != nullptr && !SelectedEntries().empty()) host->ShowPropertiesDialog();
}

namespace {

// A new deck for the entry, its times brought inside the song it measured and
// its prepare event queued; null (the warning shown) when the song cannot be
// opened any more.
PartnerFileReader* NewDeck(AudioPlayer& player, SongEntry& entry, const Options& options,
                           TitlesListHost& host) {
    try {
        // When AddDeck throws, the assignment does not happen and the entry keeps its null deck.
        entry.deck = player.AddDeck(&entry);
    } catch (const ErrorText& error) {
        host.ShowWarning(error.what());
        return nullptr;
    }
    entry.NormaliseTimes(options);
    SchedulePrepareNext(entry);
    return entry.deck;
}

// The deck the set plays on: the only one, or the one that plays while the
// only other deck is the next row's song, waiting for its hand-over (got ready
// some way before the mix); null otherwise.
PartnerFileReader* PlayingDeck(AudioPlayer& player, const std::vector<SongEntry*>& rows) {
    if (PartnerFileReader* deck = player.GetSingleDeck()) return deck;
    if (player.DeckCount() != 2) return nullptr;
    // Written as row + 1 < size because size() - 1 would wrap around on an empty list. Two decks
    // that both play, as during a mix, match no pair and give null.
    for (std::size_t row = 0; row + 1 < rows.size(); ++row) {
        PartnerFileReader* cur = rows[row]->deck;
        PartnerFileReader* nxt = rows[row + 1]->deck;
        if (cur != nullptr && nxt != nullptr && cur != nxt && !cur->IsWaiting() &&
            nxt->IsWaiting()) {
            return cur;
        }
    }
    return nullptr;
}

}  // namespace

void TitlesList::NextSong() {
    AudioPlayer* player = host != nullptr ? host->ListPlayer() : nullptr;
    if (player == nullptr) return;
    PartnerFileReader* deck = PlayingDeck(*player, Rows());
    if (deck == nullptr) {
        PreloadOrPlay(true);
        return;
    }
    SongEntry* cur = deck->Entry();
    const int row = RowOf(cur);
    if (cur == nullptr || row < 0 || row + 1 >= Count()) return;
    SetSelectedPos(row + 1);
    SongEntry* nxt = EntryAt(row + 1);
    // Events queued for the earlier plan are dropped before the mix is planned anew.
    deck->ClearEvents();
    if (nxt->deck == nullptr) {
        if (NewDeck(*player, *nxt, options, *host) == nullptr) return;
    } else {
        nxt->deck->ClearEvents();
        SchedulePrepareNext(*nxt);
    }
    // A next song that already plays needs no new mix.
    if (!nxt->deck->IsWaiting()) return;

    // The overlap begins one second from now and lasts the mixing length.
    int position;
    {
        ScopedLock hold(deck->State(), kModule, __LINE__);
        position = deck->Position();
    }
    // All in milliseconds of the current song: position, plus the mixing length, plus one second.
    // At position 441000, rate 44100 and a mixing length of 8000, this is 10000 + 8000 + 1000 =
    // 19000, so the overlap runs from 11000 to 19000. The product is taken in double because in a
    // 32-bit int it would overflow after about 48 seconds at that rate.
    const int stopAt = static_cast<int>(static_cast<double>(position) * 1000.0 / deck->Rate() +
                                        cur->mixingLen + 1000.0);
    // The entry carries the early stop only while PlanMix reads it; the user's own values return
    // afterwards. The lock is not held across the call, as the planner takes it itself. Any exit
    // added in between has to restore both values as well.
    int savedStopAt, savedSplit;
    {
        ScopedLock hold(Worker(), kModule, __LINE__);
        savedStopAt = cur->stopAt;
        savedSplit = cur->splitPitching;
        cur->stopAt = stopAt;
        cur->splitPitching = 0;
    }
    PlanMix(*cur, *nxt, false);
    nxt->deck->MoveReadAheadTo(nxt->deck->RequestedPosition());
    ScopedLock hold(Worker(), kModule, __LINE__);
    cur->stopAt = savedStopAt;
    cur->splitPitching = savedSplit;
}

void TitlesList::PreviousSong() {
    AudioPlayer* player = host != nullptr ? host->ListPlayer() : nullptr;
    if (player == nullptr) return;
    PartnerFileReader* deck = PlayingDeck(*player, Rows());
    if (deck == nullptr) {
        PreloadOrPlay(true);
        return;
    }
    const int row = RowOf(deck->Entry());
    // Covers both an entry not in the list (-1) and the first row, which has no song before it;
    // the current song then plays on.
    if (row < 1) return;
    SetSelectedPos(row - 1);
    SongEntry* prev = EntryAt(row - 1);
    if (prev->deck == nullptr && NewDeck(*player, *prev, options, *host) == nullptr) return;
    if (prev->deck->IsWaiting()) prev->deck->Play();
    // The current song stops at once, without a fade.
    for (const std::unique_ptr<SongEntry>& entry : entries) {
        if (entry.get() == prev || entry->deck == nullptr) continue;
        player->RemoveDecksOfEntry(entry.get());
        // Cleared along with the removal, so that no entry keeps a pointer to a deck the player
        // has dropped.
        entry->deck = nullptr;
    }
}

int TitlesList::DropFiles(platform::HDROP drop) {
    std::vector<std::string> paths;
    const platform::UINT count = platform::DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
    for (platform::UINT index = 0; index < count; ++index) {
        // The whole path, however long: a path cut short would name another file.
        const platform::UINT length = platform::DragQueryFile(drop, index, nullptr, 0);
        // The reported length leaves out the terminating null, which the call also writes; the
        // resize then trims the string to the characters copied.
        std::string path(length + 1, '\0');
        path.resize(platform::DragQueryFile(drop, index, path.data(), length + 1));
        if (!path.empty()) paths.push_back(std::move(path));
    }
    // All paths are copied by now, and releasing the handle before opening them means an exception
    // cannot leave it behind.
    platform::DragFinish(drop);
    try {
        OpenPaths(*this, paths);
    } catch (const ErrorText& error) {
        Warn(error.Text());
    }
    return 0;
}

// Does nothing while the worker runs or is held, so callers may call it freely after any change
// that could leave a song waiting.
void TitlesList::StartWorker() {
    Threadable& thread = Worker();
    if (thread.keepRunning != 0) return;
    {
        ScopedLock hold(thread, kModule, __LINE__);
        if (workerHolds > 0) return;
        thread.task = nullptr;
    }
    thread.Start(&analysisTask);
}

void TitlesList::StopWorker() {
    Threadable& thread = Worker();
    {
        ScopedLock hold(thread, kModule, __LINE__);
        thread.task = nullptr;
    }
    // Outside the lock, since the worker may need it to reach its end.
    thread.Stop();
}

void TitlesList::StartTempolinking() {
    if (tempolinkAllowed != 0) return;
    {
        // Under the lock, so that a worker that is choosing its next song sees
        // either both the permission and the statuses or neither.
        ScopedLock hold(Worker(), kModule, __LINE__);
        tempolinkAllowed = 1;
        for (std::unique_ptr<SongEntry>& entry : entries) {
            if (entry->tempolinkStatus == SongEntry::StatusNotAllowed) {
                entry->tempolinkStatus = SongEntry::StatusNone;
            }
        }
    }
    StartWorker();
}

void TitlesList::StopTempolinking() {
    if (tempolinkAllowed == 0) return;
    // Cleared before the restart, so the new run already finds the analysis switched off.
    tempolinkAllowed = 0;
    StopWorker();
    StartWorker();
}

namespace {

// The host of one song analysed beside the others by AnalyseWaitingSongs:
// never stopped, the status written under the worker lock.
class ParallelAnalysisHost : public AnalysisHost {
  public:
    ParallelAnalysisHost(Threadable& lock, SongEntry& entry, bool allowed,
                         std::function<void()> post, AnalysisCache* cache)
        : lock(lock), entry(entry), allowed(allowed), post(std::move(post)), cache(cache) {}
    AnalysisCache* Cache() override { return cache; }
    bool ShouldStop() override { return false; }
    const std::atomic<int>* KeepRunning() override { return &keepRunning; }
    bool TempolinkAllowed() override { return allowed; }
    // A lockLine of 0 writes without taking the lock. Otherwise the post also happens under it, so
    // the callback must not wait.
    void SetStatus(int status, int lockLine, bool postIt) override {
        if (lockLine != 0) lock.Lock(kModule, lockLine);
        entry.tempolinkStatus = status;
        if (postIt) post();
        if (lockLine != 0) lock.Unlock();
    }
    void PostStatus() override { post(); }
    void WriteUnderLock(int lockLine, const std::function<void()>& write) override {
        ScopedLock hold(lock, kModule, lockLine);
        write();
    }

  private:
    Threadable& lock;
    SongEntry& entry;
    bool allowed;
    std::function<void()> post;
    AnalysisCache* cache;  // not owned
    std::atomic<int> keepRunning{1};
};

}  // namespace

// Holds are counted, so they nest: after two holds the first release leaves 1 and StartWorker
// returns without starting, and the second reaches 0 and starts it. The count stops at 0, so a
// surplus release does not cancel a later hold.
void TitlesList::HoldWorker(bool held) {
    {
        ScopedLock hold(Worker(), kModule, __LINE__);
        workerHolds = std::max(workerHolds + (held ? 1 : -1), 0);
    }
    if (!held) StartWorker();
}

// Collects the waiting songs once, then lets several threads draw from that list. The calling
// thread is blocked until the end, which keeps the entries from being deleted meanwhile. The
// worker is not started again here; releasing the hold does that.
void TitlesList::AnalyseWaitingSongs(int threads) {
    StopWorker();
    std::vector<SongEntry*> waiting;
    const bool allowed = tempolinkAllowed.load() != 0;
    AnalysisCache* cache;
    {
        ScopedLock hold(Worker(), kModule, __LINE__);
        cache = analysisCache;
        for (std::unique_ptr<SongEntry>& entry : entries) {
            if (entry->tempolinkStatus == SongEntry::StatusNone ||
                (allowed && entry->tempolinkStatus == SongEntry::StatusNotAllowed)) {
                waiting.push_back(entry.get());
            }
        }
    }
    Threadable& lock = Worker();
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // fetch_add gives each index to exactly one thread, so no song is analysed twice, and fast
        // threads simply take more songs.
        for (std::size_t i = next.fetch_add(1); i < waiting.size(); i = next.fetch_add(1)) {
            SongEntry& entry = *waiting[i];
            ParallelAnalysisHost host(
                lock, entry, allowed, [this, &entry] { PostSongStatus(entry); }, cache);
            AnalyseSong(entry, host);
        }
    };
    // No more threads than songs, and at least one: 8 threads for 3 songs become 3, and 0 becomes
    // 1. The inner max keeps the upper bound from falling below the lower one when nothing waits.
    const int count =
        std::clamp(threads, 1, static_cast<int>(std::max<std::size_t>(waiting.size(), 1)));
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread does a share itself.
    for (int t = 1; t < count; ++t) workers.emplace_back(work);
    work();
    // The threads use this function's locals by reference, so they must all end before it returns.
    for (std::thread& worker : workers) worker.join();
}

void TitlesList::SetAnalysisCache(AnalysisCache* cache) {
    ScopedLock hold(Worker(), kModule, __LINE__);
    analysisCache = cache;
}

// Only the pointer is read under the lock; the warning waits for the user, and holding the lock
// that long would block the worker.
void TitlesList::ShowCacheWarning() {
    AnalysisCache* cache;
    {
        ScopedLock hold(Worker(), kModule, __LINE__);
        cache = analysisCache;
    }
    if (cache == nullptr) return;
    if (std::optional<std::string> warning = cache->TakeWarning()) {
        ::ShowWarning("%s", warning->c_str());
    }
}

bool TitlesList::WorkerRunning() const {
    // Looks at the member directly, since Worker() would create the Threadable just to answer.
    return worker != nullptr && worker->keepRunning != 0;
}

bool TitlesList::AnalysisPending() {
    ScopedLock hold(Worker(), kModule, __LINE__);
    // Songs marked StatusNotAllowed do not count, so nothing is pending once the worker has marked
    // the rest after the analysis was switched off.
    return std::any_of(entries.begin(), entries.end(), [](const std::unique_ptr<SongEntry>& entry) {
        return entry->tempolinkStatus == SongEntry::StatusNone ||
               entry->tempolinkStatus == SongEntry::StatusAnalysing;
    });
}

void TitlesList::PostSongStatus(SongEntry& entry) {
    if (statusWindow != nullptr) {
        // PostMessage queues and returns at once, which suits a caller holding the lock. The entry
        // may be deleted before the message is read, so the receiver has to look it up with RowOf
        // before using it.
        platform::PostMessage(statusWindow, WM_SONG_STATUS,
                              reinterpret_cast<platform::WPARAM>(&entry), 0);
    }
}

// Hands RunAnalysis its view of the list as callbacks. They take no lock of their own, though
// `entries`, `workerHolds`, `analysing` and `analysisCache` belong under the worker lock.
int TitlesList::AnalysisTask::Step() {
    return RunAnalysis<SongEntry>(
        *this,
        [this] {
            std::vector<SongEntry*> songs;
            // An empty answer while held makes the list look as if it had no songs, so none is
            // taken.
            if (list.workerHolds > 0) return songs;
            songs.reserve(list.entries.size());
            for (std::unique_ptr<SongEntry>& entry : list.entries) songs.push_back(entry.get());
            return songs;
        },
        [this] { return list.tempolinkAllowed.load() != 0; },
        [this](SongEntry& entry) { list.PostSongStatus(entry); },
        [this](SongEntry* entry) { list.analysing = entry; },
        [this] { return list.analysisCache; });
}
