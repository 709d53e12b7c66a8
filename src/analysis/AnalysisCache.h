#pragma once

// The analysis results of songs, kept between runs in an SQLite database, so
// that a song analysed once enters a list already analysed.
//
// A song is known by its content: the size and a 64-bit hash of its audio data
// (the bytes of the file without an MP3's ID3 tags, so that retagging a song
// keeps its results), which a renamed or moved copy shares and a changed song
// does not. The key also holds the analysis version (kAnalysisVersion in
// AnalysisWorker.h), so that a changed analysis never serves old results, and
// the analyses that were wanted (kCachedTempo, kCachedFades, kCachedLoudness):
// a song analysed for its fades only has no beats to give.
//
// Reading a whole song to know it costs a few milliseconds a song (more for
// an uncompressed one than its analysis's hundredth), so the fingerprint of a
// file read once is kept too, under its path, with its device, inode, size and
// modification and change times: while none of them changes, the file is the
// same (any write changes its change time, which no program can set back),
// and it is not read again.
//
// A song's results are one blob of tagged fields (the table in the .cpp), so
// that a new result of the analysis is one line there, and it ends in a hash
// of itself: a record damaged on disk is never served.
//
// Failures never stop the analysis, and each process is told of the first one
// only (TakeWarning). A database that cannot be opened, read or written (not a
// database, damaged, locked by another program beyond the busy timeout, a
// folder that cannot be made) is left alone for the rest of the process and
// every song is analysed as without it; one that can be read but not written
// (read-only) still gives what it holds. Several processes may use one
// database at once (write-ahead log, a busy timeout, one short transaction per
// song), and none loses what another writes.
//
// Records of an older analysis version are deleted when the database is
// first used (never at construction, which start-up does before the window
// shows), and with them the kept fingerprints of files that are gone or whose
// song has no results left.
//
// Threads: every member may be called from any thread; one lock guards the
// connection. Fingerprint, and FingerprintOf when it reads the song, read
// without it.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class SongEntry;
struct sqlite3;

// The analyses a record answers, as the key's bits.
constexpr int kCachedTempo = 1;
constexpr int kCachedFades = 2;
constexpr int kCachedLoudness = 4;

struct SongFingerprint {
    std::int64_t size = 0;  // bytes of audio data
    std::uint64_t hash = 0;
    bool operator==(const SongFingerprint&) const = default;
};

class AnalysisCache {
  public:
    // How long a process waits for another one's write to end.
    static constexpr int kBusyTimeoutMs = 5000;

    // The database at path, opened (and made, with its folder) on first use.
    explicit AnalysisCache(std::string path, int busyTimeoutMs = kBusyTimeoutMs);
    ~AnalysisCache();
    AnalysisCache(const AnalysisCache&) = delete;
    AnalysisCache& operator=(const AnalysisCache&) = delete;

    // "$XDG_CACHE_HOME/pulsadeck/analysis.sqlite", "~/.cache/..." when the
    // variable is unset or not an absolute path; empty without a home folder.
    static std::string DefaultPath();

    // The song's fingerprint, read from its bytes; none when it cannot be read.
    static std::optional<SongFingerprint> Fingerprint(const std::string& file);
    // The fingerprint of the file as Fingerprint reads it, taken from the
    // fingerprint kept for it while it is the same file, and kept after
    // reading it otherwise.
    std::optional<SongFingerprint> FingerprintOf(const std::string& file);
    // The 64-bit hash the fingerprint and the records use.
    static std::uint64_t Hash(std::string_view bytes);

    // The results kept for the song under this analysis version, or none.
    struct Record {
        int status = 0;      // the final status: not used, OK or failed
        std::string fields;  // the blob, checked: ApplyTo cannot fail
        // Writes every kept field into the entry (not the status).
        void ApplyTo(SongEntry& entry) const;
    };
    std::optional<Record> Find(const SongFingerprint& song, int analyses);
    // Keeps the entry's results with the final status, replacing older ones.
    void Store(const SongFingerprint& song, int analyses, int status, const SongEntry& entry);

    // The first failure's text, once; none before a failure and after it was
    // taken.
    std::optional<std::string> TakeWarning();

    const std::string& Path() const { return path; }

    // The blob of the entry's results, and its check (with into, also written
    // there). Public for the tests of the format.
    static std::string EncodeFields(const SongEntry& entry);
    static bool DecodeFields(std::string_view blob, SongEntry* into);

  private:
    // Under lock: opens the database on first use; false when it is not usable.
    bool Usable();
    enum class Failure {
        GiveUp,         // the database is closed for the rest of the process
        NoWrites,       // it is still read
        DamagedRecord,  // one record is not served; analysed again, it is replaced
    };
    // Under lock: keeps the first failure's text, and does what the failure asks.
    void Fail(const std::string& why, Failure failure = Failure::GiveUp);

    std::mutex lock;
    std::string path;
    int busyTimeoutMs;
    sqlite3* db = nullptr;
    bool opened = false;   // the open was tried
    bool broken = false;   // given up for this process
    bool writable = true;  // false once a write was refused
    bool warned = false;   // the first failure was kept
    std::optional<std::string> warning;
};
