#include "playlist/TitlesList.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "analysis/AnalysisWorker.h"
#include "platform/windows/Windows.h"
#include "shell/Options.h"

static constexpr const char* kModule = "TitlesList";

TitlesList::TitlesList(const Options& options, platform::HWND statusWindow)
    : options(options), statusWindow(statusWindow) {
    Worker();
    StartWorker();
}

TitlesList::~TitlesList() {
    if (worker != nullptr) {
        StopWorker();
        worker.reset();
    }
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

int TitlesList::AddEntry(std::unique_ptr<SongEntry> entry) {
    int row;
    {
        ScopedLock hold(Worker(), kModule, __LINE__);
        entry->workerLock = &Worker();
        entries.push_back(std::move(entry));
        row = Count() - 1;
    }
    StartWorker();
    return row;
}

int TitlesList::AddFile(std::string_view path) {
    return AddEntry(std::make_unique<SongEntry>(this, path, options));
}

void TitlesList::DeleteEntries(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    Threadable& lock = Worker();
    bool stopped = false;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (*row < 0 || *row >= Count()) continue;
        lock.Lock(kModule, __LINE__);
        if (!stopped && analysing == entries[*row].get()) {
            // The worker works on this entry: it has to let go of it first.
            lock.Unlock();
            StopWorker();
            stopped = true;
            lock.Lock(kModule, __LINE__);
        }
        std::unique_ptr<SongEntry> gone = std::move(entries[*row]);
        entries.erase(entries.begin() + *row);
        lock.Unlock();
        gone.reset();
    }
    if (stopped) StartWorker();
}

SongEntry* TitlesList::EntryAt(int row) const {
    return row >= 0 && row < Count() ? entries[row].get() : nullptr;
}

int TitlesList::RowOf(const SongEntry* entry) const {
    for (int row = 0; row < Count(); ++row) {
        if (entries[row].get() == entry) return row;
    }
    return -1;
}

void TitlesList::StartWorker() {
    Threadable& thread = Worker();
    if (thread.keepRunning != 0) return;
    {
        ScopedLock hold(thread, kModule, __LINE__);
        if (workerHeld) return;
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
                         std::function<void()> post)
        : lock(lock), entry(entry), allowed(allowed), post(std::move(post)) {}
    bool ShouldStop() override { return false; }
    const std::atomic<int>* KeepRunning() override { return &keepRunning; }
    bool TempolinkAllowed() override { return allowed; }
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
    std::atomic<int> keepRunning{1};
};

}  // namespace

void TitlesList::HoldWorker(bool held) {
    {
        ScopedLock hold(Worker(), kModule, __LINE__);
        workerHeld = held;
    }
    if (!held) StartWorker();
}

void TitlesList::AnalyseWaitingSongs(int threads) {
    StopWorker();
    std::vector<SongEntry*> waiting;
    const bool allowed = tempolinkAllowed.load() != 0;
    {
        ScopedLock hold(Worker(), kModule, __LINE__);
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
        for (std::size_t i = next.fetch_add(1); i < waiting.size(); i = next.fetch_add(1)) {
            SongEntry& entry = *waiting[i];
            ParallelAnalysisHost host(lock, entry, allowed,
                                      [this, &entry] { PostSongStatus(entry); });
            AnalyseSong(entry, host);
        }
    };
    const int count =
        std::clamp(threads, 1, static_cast<int>(std::max<std::size_t>(waiting.size(), 1)));
    std::vector<std::thread> workers;
    for (int t = 1; t < count; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
}

bool TitlesList::WorkerRunning() const {
    return worker != nullptr && worker->keepRunning != 0;
}

bool TitlesList::AnalysisPending() {
    ScopedLock hold(Worker(), kModule, __LINE__);
    return std::any_of(entries.begin(), entries.end(), [](const std::unique_ptr<SongEntry>& entry) {
        return entry->tempolinkStatus == SongEntry::StatusNone ||
               entry->tempolinkStatus == SongEntry::StatusAnalysing;
    });
}

void TitlesList::PostSongStatus(SongEntry& entry) {
    if (statusWindow != nullptr) {
        platform::PostMessage(statusWindow, WM_SONG_STATUS,
                              reinterpret_cast<platform::WPARAM>(&entry), 0);
    }
}

int TitlesList::AnalysisTask::Step() {
    return RunAnalysis<SongEntry>(
        *this,
        [this] {
            std::vector<SongEntry*> songs;
            if (list.workerHeld) return songs;
            songs.reserve(list.entries.size());
            for (std::unique_ptr<SongEntry>& entry : list.entries) songs.push_back(entry.get());
            return songs;
        },
        [this] { return list.tempolinkAllowed.load() != 0; },
        [this](SongEntry& entry) { list.PostSongStatus(entry); },
        [this](SongEntry* entry) { list.analysing = entry; });
}
