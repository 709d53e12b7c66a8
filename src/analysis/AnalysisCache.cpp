#include "analysis/AnalysisCache.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <variant>
#include <vector>

#include "analysis/AnalysisWorker.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"

namespace {

// ---------------------------------------------------------------------------
// The results kept per song

using CachedMember =
    std::variant<int SongEntry::*, double SongEntry::*, std::vector<int> SongEntry::*>;

struct CachedField {
    std::uint16_t tag;  // keeps its meaning for good; a field that goes leaves its tag unused
    CachedMember member;
};

// Every result of the analysis that a song's record keeps. A new result is one
// more line here, with a new tag; bump kAnalysisVersion with it. The status is
// kept beside the blob, as the key of what the record says.
const CachedField kCachedFields[] = {
    {1, &SongEntry::songLength},    {2, &SongEntry::bpm},
    {3, &SongEntry::beats},         {4, &SongEntry::coverage},
    {5, &SongEntry::fadeInFound},   {6, &SongEntry::silenceInFound},
    {7, &SongEntry::fadeOutFound},  {8, &SongEntry::silenceOutFound},
    {9, &SongEntry::analysisStage}, {10, &SongEntry::confidence},
    {11, &SongEntry::beatsPerBar},  {12, &SongEntry::downbeats},
    {13, &SongEntry::phraseBars},   {14, &SongEntry::phrases},
    {15, &SongEntry::musicStart},   {16, &SongEntry::loudness},
    {17, &SongEntry::loudnessPeak},
};

// A tripwire for a new field of the song entry: when the analysis writes it,
// it gets its line above (and kAnalysisVersion its bump), or a song from the
// cache would lack it; a setting does not. Either way, then set the size here.
static_assert(sizeof(SongEntry) == 352,
              "SongEntry changed: does the analysis write the new field? Then keep it in "
              "kCachedFields and bump kAnalysisVersion; then update this size");

// The blob: a format byte, then per field its tag (2 bytes), its kind (1 byte:
// the index of its member's type in CachedMember), its count of values (4
// bytes) and the values (4-byte integers, 8-byte doubles as their bits), all
// little-endian; then the hash of everything before it (8 bytes).
constexpr std::uint8_t kBlobFormat = 1;
// Far more beats than a song of hours holds; a larger count is damage.
constexpr std::uint32_t kMostValues = 1u << 24;

void PutBytes(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads little-endian values from a blob, failing for good at its end.
class BlobReader {
  public:
    explicit BlobReader(std::string_view bytes) : bytes(bytes) {}
    bool Get(std::uint64_t& value, int size) {
        if (bytes.size() - at < static_cast<std::size_t>(size)) return false;
        value = 0;
        for (int i = 0; i < size; ++i) {
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i]))
                     << (8 * i);
        }
        at += size;
        return true;
    }
    bool Skip(std::size_t size) {
        if (bytes.size() - at < size) return false;
        at += size;
        return true;
    }
    bool AtEnd() const { return at == bytes.size(); }

  private:
    std::string_view bytes;
    std::size_t at = 0;
};

constexpr std::size_t kValueSizes[] = {4, 8, 4};

// ---------------------------------------------------------------------------
// The fingerprint

// The span of a song file that holds its audio: an ID3v2 tag at the start
// (with its footer) and an ID3v1 tag at the end are left out.
struct AudioSpan {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

AudioSpan AudioSpanOf(int file, std::int64_t size) {
    AudioSpan span{0, size};
    unsigned char head[10];
    if (size >= 10 && ::pread(file, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
        std::memcmp(head, "ID3", 3) == 0 && (head[6] | head[7] | head[8] | head[9]) < 0x80) {
        // The tag's size is written seven bits a byte.
        std::int64_t tag =
            (std::int64_t{head[6]} << 21) | (head[7] << 14) | (head[8] << 7) | head[9];
        tag += 10 + ((head[5] & 0x10) != 0 ? 10 : 0);
        span.begin = std::min(tag, size);
    }
    char tail[3];
    if (size - span.begin >= 128 &&
        ::pread(file, tail, sizeof tail, size - 128) == static_cast<ssize_t>(sizeof tail) &&
        std::memcmp(tail, "TAG", 3) == 0) {
        span.end = size - 128;
    }
    return span;
}

// The hash: four lanes of 64-bit words, each step a bijection (xor, multiply
// by an odd constant, rotate), so that a single changed word always changes
// the result; the lanes, the tail and the length are then mixed together.
constexpr std::uint64_t kLaneSeeds[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull,
                                         0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

std::uint64_t Mix(std::uint64_t value) {
    value ^= value >> 31;
    value *= 0xD6E8FEB86659FD93ull;
    value ^= value >> 32;
    value *= 0xD6E8FEB86659FD93ull;
    return value ^ (value >> 32);
}

class SongHasher {
  public:
    // Whole words of 32 bytes at a time; the caller keeps the rest for Finish.
    void Blocks(const unsigned char* data, std::size_t blocks) {
        for (std::size_t b = 0; b < blocks; ++b, data += 32) {
            for (int lane = 0; lane < 4; ++lane) {
                std::uint64_t word;
                std::memcpy(&word, data + 8 * lane, 8);
                if constexpr (std::endian::native == std::endian::big)
                    word = __builtin_bswap64(word);
                lanes[lane] = std::rotl((lanes[lane] ^ word) * kMultiplier, 29);
            }
        }
        length += 32 * blocks;
    }
    std::uint64_t Finish(const unsigned char* rest, std::size_t size) {
        std::uint64_t tail = 0;
        std::uint64_t result = Mix(length + size);
        for (std::size_t i = 0; i < size; ++i) {
            tail = (tail << 8) | rest[i];
            if (i % 8 == 7 || i + 1 == size) {
                result = Mix(result ^ tail);
                tail = 0;
            }
        }
        for (std::uint64_t lane : lanes) result = Mix(result ^ lane) * kMultiplier;
        return Mix(result);
    }

  private:
    std::uint64_t lanes[4] = {kLaneSeeds[0], kLaneSeeds[1], kLaneSeeds[2], kLaneSeeds[3]};
    std::uint64_t length = 0;
};

// Runs step again while another connection holds the lock it needs, for up
// to timeoutMs: SQLite gives up at once, without waiting, where waiting
// could deadlock (two connections setting up a new database, a read that
// would have to become a write), and the two connections are then in no
// real deadlock, only a race that the one that waits a moment wins.
template <typename Step>
int Retrying(int timeoutMs, Step step) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int result = step();
        const int primary = result & 0xFF;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() >= giveUp) {
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// gone(path): 1 when no file is at the path any more. A file that cannot be
// looked at for another reason (a folder without access) is not gone: its
// record may serve again.
void FileGone(sqlite3_context* context, int, sqlite3_value** arguments) {
    const void* bytes = sqlite3_value_blob(arguments[0]);
    const std::string path(bytes != nullptr ? static_cast<const char*>(bytes) : "",
                           static_cast<std::size_t>(sqlite3_value_bytes(arguments[0])));
    struct stat status {};
    const bool gone = ::stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
    sqlite3_result_int(context, gone ? 1 : 0);
}

// An SQL statement, finalised with its scope.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        result = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    }
    ~Statement() { sqlite3_finalize(s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* s = nullptr;
    int result;
};

}  // namespace

AnalysisCache::AnalysisCache(std::string path, int busyTimeoutMs)
    : path(std::move(path)), busyTimeoutMs(busyTimeoutMs) {}

AnalysisCache::~AnalysisCache() {
    if (db != nullptr) sqlite3_close_v2(db);
}

std::string AnalysisCache::DefaultPath() {
    const std::string base = UserBaseFolder("XDG_CACHE_HOME", ".cache");
    return base.empty() ? base : base + "/pulsadeck/analysis.sqlite";
}

std::uint64_t AnalysisCache::Hash(std::string_view bytes) {
    SongHasher hasher;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t blocks = bytes.size() / 32;
    hasher.Blocks(data, blocks);
    return hasher.Finish(data + 32 * blocks, bytes.size() - 32 * blocks);
}

std::optional<SongFingerprint> AnalysisCache::Fingerprint(const std::string& file) {
    // Without waiting: a pipe named like a song would hold the open forever.
    const int handle = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) return std::nullopt;
    struct stat status {};
    std::optional<SongFingerprint> result;
    if (::fstat(handle, &status) == 0 && S_ISREG(status.st_mode)) {
        const AudioSpan span = AudioSpanOf(handle, status.st_size);
        // Read a piece at a time, keeping the bytes short of a whole block for
        // the next piece.
        constexpr std::size_t kPiece = 1 << 20;
        std::vector<unsigned char> buffer(kPiece + 32);
        SongHasher hasher;
        std::size_t kept = 0;
        std::int64_t at = span.begin;
        bool read = true;
        while (at < span.end) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::int64_t>(kPiece, span.end - at));
            const ssize_t got = ::pread(handle, buffer.data() + kept, want, at);
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                read = false;
                break;
            }
            at += got;
            const std::size_t have = kept + static_cast<std::size_t>(got);
            const std::size_t blocks = have / 32;
            hasher.Blocks(buffer.data(), blocks);
            kept = have - 32 * blocks;
            std::memmove(buffer.data(), buffer.data() + 32 * blocks, kept);
        }
        if (read)
            result = SongFingerprint{span.end - span.begin, hasher.Finish(buffer.data(), kept)};
    }
    ::close(handle);
    return result;
}

std::string AnalysisCache::EncodeFields(const SongEntry& entry) {
    std::string blob;
    blob += static_cast<char>(kBlobFormat);
    for (const CachedField& field : kCachedFields) {
        PutBytes(blob, field.tag, 2);
        PutBytes(blob, field.member.index(), 1);
        std::visit(
            [&](auto member) {
                using Value = std::remove_cvref_t<decltype(entry.*member)>;
                if constexpr (std::is_same_v<Value, int>) {
                    PutBytes(blob, 1, 4);
                    PutBytes(blob, static_cast<std::uint32_t>(entry.*member), 4);
                } else if constexpr (std::is_same_v<Value, double>) {
                    PutBytes(blob, 1, 4);
                    PutBytes(blob, std::bit_cast<std::uint64_t>(entry.*member), 8);
                } else {
                    PutBytes(blob, (entry.*member).size(), 4);
                    for (int value : entry.*member)
                        PutBytes(blob, static_cast<std::uint32_t>(value), 4);
                }
            },
            field.member);
    }
    PutBytes(blob, Hash(blob), 8);
    return blob;
}

bool AnalysisCache::DecodeFields(std::string_view blob, SongEntry* into) {
    if (blob.size() < 9) return false;
    const std::string_view body = blob.substr(0, blob.size() - 8);
    std::uint64_t check = 0;
    BlobReader tail(blob.substr(body.size()));
    if (!tail.Get(check, 8) || check != Hash(body)) return false;
    BlobReader reader(body);
    std::uint64_t format = 0;
    if (!reader.Get(format, 1) || format != kBlobFormat) return false;
    std::array<bool, std::size(kCachedFields)> seen{};
    while (!reader.AtEnd()) {
        std::uint64_t tag = 0, kind = 0, count = 0;
        if (!reader.Get(tag, 2) || !reader.Get(kind, 1) || !reader.Get(count, 4)) return false;
        if (kind >= std::size(kValueSizes) || count > kMostValues) return false;
        std::size_t index = 0;
        while (index < std::size(kCachedFields) && kCachedFields[index].tag != tag) ++index;
        // A field this build does not know (written by a newer one) is passed over.
        if (index == std::size(kCachedFields)) {
            if (!reader.Skip(count * kValueSizes[kind])) return false;
            continue;
        }
        const CachedField& field = kCachedFields[index];
        if (seen[index] || kind != field.member.index()) return false;
        seen[index] = true;
        const bool fits = std::visit(
            [&](auto member) {
                using Value = std::remove_cvref_t<decltype(into->*member)>;
                std::uint64_t value = 0;
                if constexpr (std::is_same_v<Value, std::vector<int>>) {
                    std::vector<int> values;
                    values.reserve(count);
                    for (std::uint64_t i = 0; i < count; ++i) {
                        if (!reader.Get(value, 4)) return false;
                        values.push_back(static_cast<int>(static_cast<std::uint32_t>(value)));
                    }
                    if (into != nullptr) into->*member = std::move(values);
                } else {
                    if (count != 1 || !reader.Get(value, static_cast<int>(kValueSizes[kind]))) {
                        return false;
                    }
                    if (into == nullptr) return true;
                    if constexpr (std::is_same_v<Value, int>) {
                        into->*member = static_cast<int>(static_cast<std::uint32_t>(value));
                    } else {
                        into->*member = std::bit_cast<double>(value);
                    }
                }
                return true;
            },
            field.member);
        if (!fits) return false;
    }
    // A record without a field this build keeps is one it cannot trust.
    for (bool found : seen) {
        if (!found) return false;
    }
    return true;
}

void AnalysisCache::Record::ApplyTo(SongEntry& entry) const {
    DecodeFields(fields, &entry);
}

void AnalysisCache::Fail(const std::string& why, Failure failure) {
    if (!warned) {
        warned = true;
        switch (failure) {
            case Failure::NoWrites:
                warning = "The analysis cache " + path + " cannot be written (" + why +
                          "): the results kept in it are used, new ones are not kept.";
                break;
            case Failure::DamagedRecord:
                warning = "The analysis cache " + path + " holds damaged results (" + why +
                          "): those songs are analysed again.";
                break;
            case Failure::GiveUp:
                warning = "The analysis cache " + path + " cannot be used (" + why +
                          "): songs are analysed without it.";
                break;
        }
    }
    if (failure == Failure::NoWrites) writable = false;
    if (failure != Failure::GiveUp) return;
    broken = true;
    // The statement of the caller may still be open: the connection then
    // closes as soon as it is finalised.
    if (db != nullptr) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
}

bool AnalysisCache::Usable() {
    if (broken) return false;
    if (opened) return db != nullptr;
    opened = true;
    if (path.empty()) {
        Fail("no home folder is known");
        return false;
    }
    // The folders above it, private to the user as the base-directory rule asks.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
    int result =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK) {
        Fail(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result));
        return false;
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    const bool readOnly = sqlite3_db_readonly(db, "main") == 1;
    // The write-ahead log lets readers and one writer work at once; a
    // read-only database keeps the journal it has. The table answers whether
    // this is a database at all, and a damaged one fails its quick check.
    const char* setUp =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS analysis("
        " size INTEGER NOT NULL, hash INTEGER NOT NULL, version INTEGER NOT NULL,"
        " analyses INTEGER NOT NULL, status INTEGER NOT NULL, fields BLOB NOT NULL,"
        " PRIMARY KEY(size, hash, version, analyses)) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS files("
        " path BLOB NOT NULL PRIMARY KEY, device INTEGER NOT NULL, inode INTEGER NOT NULL,"
        " size INTEGER NOT NULL, modified INTEGER NOT NULL, changed INTEGER NOT NULL,"
        " audioSize INTEGER NOT NULL, hash INTEGER NOT NULL) WITHOUT ROWID;";
    if (!readOnly) {
        result = Retrying(busyTimeoutMs,
                          [&] { return sqlite3_exec(db, setUp, nullptr, nullptr, nullptr); });
    }
    std::string verdict;
    if (result == SQLITE_OK) {
        result = Retrying(busyTimeoutMs, [&] {
            verdict.clear();
            return sqlite3_exec(
                db, "SELECT count(*) FROM analysis WHERE 0; PRAGMA quick_check;",
                [](void* out, int columns, char** values, char**) {
                    if (columns == 1 && values[0] != nullptr && std::strcmp(values[0], "0") != 0) {
                        *static_cast<std::string*>(out) += values[0];
                    }
                    return 0;
                },
                &verdict, nullptr);
        });
    }
    if (result != SQLITE_OK) {
        Fail(sqlite3_errmsg(db));
        return false;
    }
    // The quick check reads every page once: a file cut short or overwritten
    // in part is found here, before any song is looked up in it.
    if (verdict != "ok") {
        Fail("the database is damaged: " + verdict.substr(0, 200));
        return false;
    }
    if (readOnly) {
        Fail("the file is read-only", Failure::NoWrites);
        return true;
    }
    // Results of an older analysis are never served again: dropped, so that the
    // file does not grow with every upgrade (their pages are reused). A newer
    // build's are kept for it. One statement, one short transaction; should it
    // fail, the next open tries again.
    Statement drop(db, "DELETE FROM analysis WHERE version < ?1;");
    if (drop.result == SQLITE_OK) {
        sqlite3_bind_int64(drop.s, 1, kAnalysisVersion);
        const int dropped = Retrying(busyTimeoutMs, [&] {
            sqlite3_reset(drop.s);
            return sqlite3_step(drop.s);
        });
        if (dropped == SQLITE_READONLY) Fail(sqlite3_errmsg(db), Failure::NoWrites);
    }
    // A path's fingerprint only saves reading a song whose results are kept:
    // those of files that are gone, and those whose song has no results left
    // (analysed by an older version, or never to its end), would only grow
    // the table. One statement again, after the results were dropped.
    if (writable && sqlite3_create_function(db, "gone", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                            FileGone, nullptr, nullptr) == SQLITE_OK) {
        Statement prune(db,
                        "DELETE FROM files WHERE gone(path) OR NOT EXISTS (SELECT 1 FROM analysis"
                        " WHERE analysis.size = files.audioSize AND analysis.hash = files.hash);");
        if (prune.result == SQLITE_OK) {
            const int pruned = Retrying(busyTimeoutMs, [&] {
                sqlite3_reset(prune.s);
                return sqlite3_step(prune.s);
            });
            if (pruned == SQLITE_READONLY) Fail(sqlite3_errmsg(db), Failure::NoWrites);
        }
    }
    return true;
}

std::optional<SongFingerprint> AnalysisCache::FingerprintOf(const std::string& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const std::int64_t identity[] = {
        static_cast<std::int64_t>(status.st_dev),
        static_cast<std::int64_t>(status.st_ino),
        static_cast<std::int64_t>(status.st_size),
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
        static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec,
    };
    {
        std::lock_guard hold(lock);
        if (!Usable()) return Fingerprint(file);
        Statement find(db,
                       "SELECT audioSize, hash FROM files WHERE path = ?1 AND device = ?2 AND"
                       " inode = ?3 AND size = ?4 AND modified = ?5 AND changed = ?6;");
        if (find.result != SQLITE_OK) {
            Fail(sqlite3_errmsg(db));
            return Fingerprint(file);
        }
        sqlite3_bind_blob(find.s, 1, file.data(), static_cast<int>(file.size()), SQLITE_STATIC);
        for (int i = 0; i < 5; ++i) sqlite3_bind_int64(find.s, i + 2, identity[i]);
        const int result = Retrying(busyTimeoutMs, [&] {
            sqlite3_reset(find.s);
            return sqlite3_step(find.s);
        });
        if (result == SQLITE_ROW) {
            return SongFingerprint{sqlite3_column_int64(find.s, 0),
                                   static_cast<std::uint64_t>(sqlite3_column_int64(find.s, 1))};
        }
        if (result != SQLITE_DONE) {
            Fail(sqlite3_errmsg(db));
            return Fingerprint(file);
        }
    }
    const std::optional<SongFingerprint> song = Fingerprint(file);
    std::lock_guard hold(lock);
    if (!song || !Usable() || !writable) return song;
    Statement keep(db,
                   "INSERT OR REPLACE INTO files(path, device, inode, size, modified, changed,"
                   " audioSize, hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);");
    if (keep.result != SQLITE_OK) {
        Fail(sqlite3_errmsg(db));
        return song;
    }
    sqlite3_bind_blob(keep.s, 1, file.data(), static_cast<int>(file.size()), SQLITE_STATIC);
    for (int i = 0; i < 5; ++i) sqlite3_bind_int64(keep.s, i + 2, identity[i]);
    sqlite3_bind_int64(keep.s, 7, song->size);
    sqlite3_bind_int64(keep.s, 8, static_cast<sqlite3_int64>(song->hash));
    const int result = Retrying(busyTimeoutMs, [&] {
        sqlite3_reset(keep.s);
        return sqlite3_step(keep.s);
    });
    if (result == SQLITE_READONLY) {
        Fail(sqlite3_errmsg(db), Failure::NoWrites);
    } else if (result != SQLITE_DONE) {
        Fail(sqlite3_errmsg(db));
    }
    return song;
}

std::optional<AnalysisCache::Record> AnalysisCache::Find(const SongFingerprint& song,
                                                         int analyses) {
    std::lock_guard hold(lock);
    if (!Usable()) return std::nullopt;
    Statement find(db,
                   "SELECT status, fields FROM analysis"
                   " WHERE size = ?1 AND hash = ?2 AND version = ?3 AND analyses = ?4;");
    if (find.result != SQLITE_OK) {
        Fail(sqlite3_errmsg(db));
        return std::nullopt;
    }
    sqlite3_bind_int64(find.s, 1, song.size);
    sqlite3_bind_int64(find.s, 2, static_cast<sqlite3_int64>(song.hash));
    sqlite3_bind_int64(find.s, 3, kAnalysisVersion);
    sqlite3_bind_int64(find.s, 4, analyses);
    const int result = Retrying(busyTimeoutMs, [&] {
        sqlite3_reset(find.s);
        return sqlite3_step(find.s);
    });
    if (result == SQLITE_DONE) return std::nullopt;
    if (result != SQLITE_ROW) {
        Fail(sqlite3_errmsg(db));
        return std::nullopt;
    }
    Record record;
    record.status = sqlite3_column_int(find.s, 0);
    const void* bytes = sqlite3_column_blob(find.s, 1);
    const int size = sqlite3_column_bytes(find.s, 1);
    if (bytes != nullptr) record.fields.assign(static_cast<const char*>(bytes), size);
    const bool finalStatus = record.status == kStatusNotUsed || record.status == kStatusOk ||
                             record.status == kStatusFailed;
    if (!finalStatus || !DecodeFields(record.fields, nullptr)) {
        // Analysed again, and stored over it.
        Fail("a record does not match its check", Failure::DamagedRecord);
        return std::nullopt;
    }
    return record;
}

void AnalysisCache::Store(const SongFingerprint& song, int analyses, int status,
                          const SongEntry& entry) {
    const std::string fields = EncodeFields(entry);
    std::lock_guard hold(lock);
    if (!Usable() || !writable) return;
    Statement store(db,
                    "INSERT OR REPLACE INTO analysis(size, hash, version, analyses, status, fields)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6);");
    if (store.result != SQLITE_OK) {
        Fail(sqlite3_errmsg(db));
        return;
    }
    sqlite3_bind_int64(store.s, 1, song.size);
    sqlite3_bind_int64(store.s, 2, static_cast<sqlite3_int64>(song.hash));
    sqlite3_bind_int64(store.s, 3, kAnalysisVersion);
    sqlite3_bind_int64(store.s, 4, analyses);
    sqlite3_bind_int(store.s, 5, status);
    sqlite3_bind_blob(store.s, 6, fields.data(), static_cast<int>(fields.size()), SQLITE_STATIC);
    const int result = Retrying(busyTimeoutMs, [&] {
        sqlite3_reset(store.s);
        return sqlite3_step(store.s);
    });
    if (result == SQLITE_READONLY) {
        Fail(sqlite3_errmsg(db), Failure::NoWrites);
    } else if (result != SQLITE_DONE) {
        Fail(sqlite3_errmsg(db));
    }
}

std::optional<std::string> AnalysisCache::TakeWarning() {
    std::lock_guard hold(lock);
    std::optional<std::string> text = std::move(warning);
    warning.reset();
    return text;
}
