#pragma once

// The playlist as the user sees and edits it: a multiple-selection list of
// the song entries in list order, one row each (the entry as the row's user
// data; columns "Title", "BPM" and "Mix"), and the background worker that
// analyses them one after another (AnalyseSong over RunAnalysis,
// src/analysis/AnalysisWorker.h). It carries out the song commands of the main
// window: add, delete, reorder, pre-load and unload, play now, next and
// previous song, properties, and files dropped on the window.
//
// The row of an entry is its index in `entries`: every change of row order
// (SwapRows, a drag) is mirrored into `entries` under the worker lock, since
// the worker reads the order from there and never from the control.
//
// Threads: everything public runs on the user-interface thread. The worker
// thread reads `entries` and `analysing` under the worker lock, writes the
// analysis fields of the entry it has taken and posts WM_SONG_STATUS. The
// user-interface thread changes `entries` only under the worker lock, reads
// what the worker writes (status, tempo) under it for the rows, and frees an
// entry only once it is out of `entries` and not the one the worker has taken
// (that one is freed after the worker is stopped).

#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

#include <span>
#include <string>

#include "platform/windows/DropFiles.h"
#include "platform/windows/WinTypes.h"
#include "playlist/SongEntry.h"
#include "threads/Threadable.h"
#include "toolkit/ScrolledList.h"

class AnalysisCache;
class AudioPlayer;
class Fenetre;
class Options;
class PartnerFileReader;

// What the list reaches of the main window (a narrow reach upward).
// User-interface thread.
class TitlesListHost {
  public:
    // The audio player; null once the window's destruction has begun.
    virtual AudioPlayer* ListPlayer() = 0;
    // The deck side of pre-loading or playing one entry (see MainWindow).
    virtual PartnerFileReader* PreloadOrPlay(SongEntry* entry, bool play,
                                             std::span<SongEntry* const> rows) = 0;
    // The properties dialog for the selected songs.
    virtual void ShowPropertiesDialog() = 0;
    virtual void ShowWarning(const char* text) = 0;
    // The user took decks away (unloaded, or deleted with their rows); gone is
    // the entry that lost its deck and stays on its row, if any.
    virtual void DecksTakenAway(const SongEntry* gone) = 0;

  protected:
    ~TitlesListHost() = default;
};

class TitlesList : public ScrolledList {
  public:
    // The column widths the list starts with.
    static constexpr int kTitleWidth = 160;
    static constexpr int kBpmWidth = 40;
    static constexpr int kMixWidth = 40;

    // A list at (x, y) of the owner window, captioned "Titles". options: the
    // main window's record, read when an entry is made (not owned).
    // statusWindow: the window that receives WM_SONG_STATUS; null for none.
    // host: the main window for the commands that reach decks and dialogs;
    // null for a list that only holds songs. Starts the worker, which ends at
    // once on an empty list.
    TitlesList(Fenetre* owner, int x, int y, int width, int height, const Options& options,
               platform::HWND statusWindow, TitlesListHost* host = nullptr);
    // Stops the worker and waits for it, then destroys the entries in list order
    // (each removes its deck).
    ~TitlesList() override;
    TitlesList(const TitlesList&) = delete;
    TitlesList& operator=(const TitlesList&) = delete;

    // Appends the entry with its row, takes it over, and starts the worker if
    // it is not running. Returns the row. The row before keeps its Mix text
    // until the new song's analysis is reported.
    virtual int AddEntry(std::unique_ptr<SongEntry> entry);
    // Makes an entry for the path and adds it. A song that cannot be opened
    // raises its ErrorText and nothing is added.
    virtual int AddFile(std::string_view path);

    // Destroys the entries of the rows (ascending, duplicates ignored) and
    // removes their rows, the last first, then rewrites the Mix text of each
    // row left before a gap. When the worker has taken one of them, it is
    // stopped (waiting) before that entry goes, and started again afterwards,
    // so it goes on with the next waiting song.
    void DeleteEntries(std::vector<int> rows);

    // The commands on the selection (see each).
    // Deletes the selected rows' entries.
    void DeleteSelected();
    // Moves the selected rows one row up (down); a selection holding the first
    // (last) row moves nothing. The Mix texts around the moves follow.
    void MoveUp();
    void MoveDown();
    // The selected entry (else the first row's) gets a deck; with play it plays
    // at once and every other deck goes. Nothing for an entry with a deck.
    void PreloadOrPlay(bool play);
    // The selected entry's deck goes.
    void Unload();
    // The properties dialog, when rows are selected.
    void ShowProperties();
    // The mix into the song after the playing one starts in one second. With
    // no deck or two of them, plays the selected song instead; but a song
    // playing while only the next row's song waits for its hand-over counts
    // as the one deck (the selection is then often a song played long ago).
    void NextSong();
    // The song before the playing one plays from its start at once, and every
    // other deck goes. With no deck or two of them, plays the selected song
    // (two counted as for NextSong).
    void PreviousSong();
    // After rows moved (a drag or the commands above): rewrites the Mix text
    // of every moved row and of the row before each.
    void RefreshMixColumns();
    // Opens the dropped files (songs and playlists) and releases the drop; the
    // songs that could not be opened are told in one warning. Returns 0.
    int DropFiles(platform::HDROP drop);

    // Rewrites the entry's row: title, BPM and Mix texts.
    void RefreshRow(const SongEntry* entry);
    // Exchanges the two rows and their entries.
    void SwapRows(int a, int b) override;

    // The entry of the first selected row, or null.
    SongEntry* SelectedEntry();
    // The entries of the selected rows, in row order.
    std::vector<SongEntry*> SelectedEntries();
    // The entries in row order.
    std::vector<SongEntry*> Rows() const;
    // The BPM and Mix texts of a row, from what the worker wrote, read under
    // its lock.
    std::string BpmTextOf(int row);
    std::string MixTextOf(int row);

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
    // waits); released as often as held, it starts again. For a caller that
    // analyses the songs itself with AnalyseWaitingSongs, and around adding
    // many songs at once, so that the worker is not started for each.
    void HoldWorker(bool held);
    // Analyses every song that waits for the analysis on up to `threads` threads
    // at once and returns when they are done; each song's results are those
    // the worker would give it. For a set prepared offline, where nothing plays
    // beside the analysis, with the worker held: a worker stopped in the middle
    // of a song's fade detection would leave it failed. The statuses are
    // written under the worker lock and reported as the worker reports them.
    void AnalyseWaitingSongs(int threads);

    // The cache the worker looks songs up in and keeps their results in (not
    // owned; it outlives the list); null, as at creation, for none.
    void SetAnalysisCache(AnalysisCache* cache);
    // User-interface thread: shows the cache's first failure, once, as a
    // warning (the worker never waits for the user, so it only keeps it).
    void ShowCacheWarning();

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

    // Shows the warning through the host, else as a box.
    void Warn(const std::string& text);
    void RefreshMix(int row);

    const Options& options;                           // not owned
    platform::HWND statusWindow;                      // not owned
    TitlesListHost* host;                             // not owned; may be null
    std::vector<std::unique_ptr<SongEntry>> entries;  // in list order
    SongEntry* analysing = nullptr;                   // the worker's entry, under the worker lock
    int workerHolds = 0;                              // see HoldWorker; under the worker lock
    AnalysisCache* analysisCache = nullptr;           // not owned; under the worker lock
    AnalysisTask analysisTask{*this};
    std::unique_ptr<Threadable> worker;
};
