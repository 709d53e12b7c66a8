#pragma once

// The playlist as the user edits it: the song entries in list order, and the
// background worker that analyses them one after another (AnalyseSong over
// RunAnalysis, src/analysis/AnalysisWorker.h).
//
// This class holds the storage and the worker. The list control that shows the
// rows (a ScrolledList) becomes its first base later, without changing either:
//  - the constructor then takes the main window and the rectangle, builds the
//    ScrolledList with its three columns, and passes the main window's options
//    and handle on as below;
//  - AddEntry also appends the row (entry as user data, title, BPM and Mix
//    columns); the row of an entry is its index in `entries`;
//  - DeleteSelected hands the selected rows to DeleteEntries, removes the rows
//    and refreshes the Mix column of the row above each gap;
//  - every change of row order (SwapRows, a drag) is mirrored into `entries`
//    under the worker lock, since the worker reads the order from here and
//    never from the control.
//
// Threads: everything public runs on the user-interface thread. The worker
// thread reads `entries` and `analysing` under the worker lock, writes the
// analysis fields of the entry it has taken and posts WM_SONG_STATUS. The
// user-interface thread changes `entries` only under the worker lock, and frees
// an entry only once it is out of `entries` and not the one the worker has
// taken (that one is freed after the worker is stopped).

#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/windows/WinTypes.h"
#include "playlist/SongEntry.h"
#include "threads/Threadable.h"

class Options;

class TitlesList {
  public:
    // options: the main window's record, read when an entry is made (not
    // owned). statusWindow: the main window, which receives WM_SONG_STATUS; null
    // for none. Starts the worker, which ends at once on an empty list.
    TitlesList(const Options& options, platform::HWND statusWindow);
    // Stops the worker and waits for it, then destroys the entries in list order
    // (each removes its deck).
    virtual ~TitlesList();
    TitlesList(const TitlesList&) = delete;
    TitlesList& operator=(const TitlesList&) = delete;

    // Appends the entry, takes it over, and starts the worker if it is not
    // running. Returns the row.
    virtual int AddEntry(std::unique_ptr<SongEntry> entry);
    // Makes an entry for the path and adds it. A song that cannot be opened
    // raises its ErrorText and nothing is added.
    virtual int AddFile(std::string_view path);

    // Destroys the entries of the rows (ascending, duplicates ignored), the last
    // first. When the worker has taken one of them, it is stopped (waiting) before
    // that entry goes, and started again afterwards, so it goes on with the next
    // waiting song.
    void DeleteEntries(std::vector<int> rows);

    // The options a new entry starts from (the main window's record).
    const Options& EntryOptions() const { return options; }

    int Count() const { return static_cast<int>(entries.size()); }
    // Null for a row out of range.
    SongEntry* EntryAt(int row) const;
    // -1 when the entry is not in the list (a deleted one, for instance).
    int RowOf(const SongEntry* entry) const;

    // Starts the worker unless it is running: it analyses every waiting song and
    // then ends by itself.
    void StartWorker();
    // Allows the analysis again: the songs met while it was off wait again, and
    // the worker starts.
    void StartTempolinking();
    // Switches the analysis off: stops the worker (the song in progress goes back
    // to waiting) and restarts it, so that every song still waiting is marked
    // StatusNotAllowed.
    void StopTempolinking();

    // While held, the worker takes no song and is not started (a song added
    // waits); released, it starts again. For a caller that analyses the songs
    // itself with AnalyseWaitingSongs.
    void HoldWorker(bool held);
    // Analyses every song that waits for the analysis on up to `threads` threads
    // at once and returns when they are done; each song's results are those
    // the worker would give it. For a set prepared offline, where nothing plays
    // beside the analysis, with the worker held: a worker stopped in the middle
    // of a song's fade detection would leave it failed. The statuses are
    // written under the worker lock and reported as the worker reports them.
    void AnalyseWaitingSongs(int threads);

    // Whether the worker's thread is meant to run (false once it has ended by
    // itself or been stopped).
    bool WorkerRunning() const;
    // Whether a song still waits for the worker or is being analysed. Reads the
    // statuses under the worker lock, under which the worker writes them.
    bool AnalysisPending();

    // 1 at creation; read by the worker thread.
    std::atomic<int> tempolinkAllowed{1};

  protected:
    // On the worker thread, for every change of an entry's status that the worker
    // reports; posts WM_SONG_STATUS (wParam the entry) to the status window. It
    // may run under the worker lock and must not wait.
    virtual void PostSongStatus(SongEntry& entry);

    // The worker's Threadable, whose lock is the worker lock (created on first
    // need).
    Threadable& Worker();
    // Stops the worker and waits for it, keeping the embedded task. A class that
    // overrides PostSongStatus calls it from its own destructor, before the
    // override goes.
    void StopWorker();

  private:
    // The worker as the task of the list's Threadable; embedded, so the
    // Threadable's task pointer is cleared before every Start and Stop.
    class AnalysisTask : public ThreadTask {
      public:
        explicit AnalysisTask(TitlesList& list) : ThreadTask(nullptr), list(list) {}
        int Step() override;

      private:
        TitlesList& list;
    };

    const Options& options;                           // not owned
    platform::HWND statusWindow;                      // not owned
    std::vector<std::unique_ptr<SongEntry>> entries;  // in list order
    SongEntry* analysing = nullptr;                   // the worker's entry, under the worker lock
    bool workerHeld = false;                          // see HoldWorker; under the worker lock
    AnalysisTask analysisTask{*this};
    std::unique_ptr<Threadable> worker;
};
