// The analysis cache: what it keeps comes back bit for bit, songs are known by
// their audio whatever their name, and a database that fails in any way leaves
// the analysis as it is without it.

#include "analysis/AnalysisCache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/AnalysisWorker.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode keeps
// every byte, which the comparisons of whole files below depend on.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Truncates and rewrites the file in place, so it stays the same file on disk under the same name;
// only its contents and times change.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every field the cache keeps, the tempo as its bits.
std::string Kept(const SongEntry& entry) {
    // The doubles are copied into integers and printed in hex because a stream prints six
    // significant digits by default: 128 and the next double below it would both read as 128 and
    // compare equal.
    std::uint64_t bpm = 0, confidence = 0;
    std::memcpy(&bpm, &entry.bpm, 8);
    std::memcpy(&confidence, &entry.confidence, 8);
    std::ostringstream text;
    // std::hex stays in force on the stream until std::dec, so it is switched back before the
    // plain integers that follow.
    text << "length=" << entry.songLength << " bpm=" << std::hex << bpm << std::dec
         << " coverage=" << entry.coverage << " fades=" << entry.fadeInFound << entry.silenceInFound
         << entry.fadeOutFound << entry.silenceOutFound << " stage=" << entry.analysisStage
         << " confidence=" << std::hex << confidence << std::dec << " beats=";
    // The comma after each beat keeps lists apart that hold the same digits, such as 1,23, and
    // 12,3,.
    for (int beat : entry.beats) text << beat << ',';
    text << " bars=" << entry.beatsPerBar << " downbeats=";
    for (int beat : entry.downbeats) text << beat << ',';
    text << " phraseBars=" << entry.phraseBars << " phrases=";
    for (int beat : entry.phrases) text << beat << ',';
    text << " musicStart=" << entry.musicStart;
    std::uint64_t loudness = 0, peak = 0;
    std::memcpy(&loudness, &entry.loudness, 8);
    std::memcpy(&peak, &entry.loudnessPeak, 8);
    text << " loudness=" << std::hex << loudness << " peak=" << peak << std::dec;
    return text.str();
}

// A song's analysis as the player's worker runs it, with a cache.
class CachedHost : public AnalysisHost {
  public:
    // Entry and cache are held by reference and pointer, not owned: both must outlive the host.
    CachedHost(SongEntry& entry, AnalysisCache* cache) : entry(entry), cache(cache) {}
    bool ShouldStop() override { return false; }
    // With this flag left at 1 and ShouldStop always false, an analysis under this host is never
    // told to stop early.
    const std::atomic<int>* KeepRunning() override { return &keepRunning; }
    bool TempolinkAllowed() override { return true; }
    // The status reaches the entry only through this call, so the tests read tempolinkStatus from
    // the entry after AnalyseSong. Posts made here and by PostStatus go into one count.
    void SetStatus(int status, int, bool post) override {
        entry.tempolinkStatus = status;
        if (post) ++posts;
    }
    void PostStatus() override { ++posts; }
    AnalysisCache* Cache() override { return cache; }
    int posts = 0;

  private:
    SongEntry& entry;
    AnalysisCache* cache;
    std::atomic<int> keepRunning{1};
};

// The test framework builds a new fixture for every test, so each has its own folder, song and
// database path and no records carry over from another test.
class AnalysisCacheTest : public testing::Test {
  protected:
    // The defaults must be set before the first Entry call, which builds its entry from these
    // options. The song is 12 seconds at 120 beats a minute, two beats a second.
    void SetUp() override {
        options.SetDefaults();
        song = fixtures::WriteWav(dir.File("clicks.wav"), fixtures::ClickTrack(120.0, 12.0));
    }
    // The fixture does not make these two folders: the first cache that stores something has to
    // create them.
    std::string DatabasePath() const { return dir.File("cache/pulsadeck/analysis.sqlite"); }
    std::unique_ptr<SongEntry> Entry(const std::string& path) {
        return std::make_unique<SongEntry>(nullptr, path, options);
    }
    // An entry whose every kept field holds a value that a lossy store would
    // change: a tempo one bit below 128, beats at the ends of the range, a
    // negative coverage, a confidence that is no short decimal.
    std::unique_ptr<SongEntry> OddEntry() {
        // The entry names the real song, but the values below are set by hand and have nothing to
        // do with its audio.
        auto entry = Entry(song);
        entry->songLength = 123457;
        entry->bpm = std::nextafter(128.0, 0.0);
        // The two ends of the int range would be lost by a store that narrows the values, and the
        // negative ones by a store that takes them as unsigned.
        entry->beats = {INT_MIN, -3, 0, 7, INT_MAX};
        entry->coverage = -12;
        entry->fadeInFound = 1;
        entry->silenceInFound = 0;
        entry->fadeOutFound = 1;
        entry->silenceOutFound = 1;
        entry->analysisStage = kStageWholeSong;
        // In doubles this sum is 0.30000000000000004, not 0.3, so a store that goes through short
        // decimal text gives back another value.
        entry->confidence = 0.1 + 0.2;
        entry->beatsPerBar = 3;
        // The three lists have different lengths, five beats, two downbeats and one phrase, so a
        // mix-up between them shows in Kept.
        entry->downbeats = {INT_MIN, 7};
        entry->phraseBars = 16;
        entry->phrases = {7};
        entry->musicStart = INT_MAX;
        entry->loudness = -0.1 - 14.2;
        entry->loudnessPeak = std::nextafter(1.0, 0.0);
        return entry;
    }

    TempDir dir;
    Options options;
    std::string song;
};

TEST_F(AnalysisCacheTest, KeptFieldsComeBackBitForBitInAnotherProcessAlike) {
    const auto odd = OddEntry();
    // The hash has its top bit set, so it does not fit SQLite's signed 64-bit integers as a
    // positive number: the round trip also covers that conversion. The key need not belong to a
    // real file, as Store and Find take it as given.
    const SongFingerprint key{1000, 0xFEDCBA9876543210ull};
    {
        // The block destroys this cache before the second one is made, so the record can only come
        // from the file.
        AnalysisCache cache(DatabasePath());
        cache.Store(key, kCachedTempo | kCachedFades, kStatusOk, *odd);
        EXPECT_FALSE(cache.TakeWarning());
    }
    // A fresh connection reads what the first one wrote, as the next run would.
    AnalysisCache cache(DatabasePath());
    const auto record = cache.Find(key, kCachedTempo | kCachedFades);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, kStatusOk);
    // A fresh entry, so the odd values found in it afterwards were put there by ApplyTo.
    auto back = Entry(song);
    record->ApplyTo(*back);
    EXPECT_EQ(Kept(*back), Kept(*odd));
    EXPECT_FALSE(cache.TakeWarning());
    // The database's own folder was made private to the user.
    struct stat folder {};
    ASSERT_EQ(stat(dir.File("cache/pulsadeck").c_str(), &folder), 0);
    // The mask removes the file type bits from st_mode and leaves the permissions: everything for
    // the owner, nothing for group and others.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(AnalysisCacheTest, OnlyTheSameSongAndAnalysesFindARecord) {
    AnalysisCache cache(DatabasePath());
    const SongFingerprint key{1000, 42};
    cache.Store(key, kCachedTempo | kCachedFades, kStatusOk, *OddEntry());
    EXPECT_TRUE(cache.Find(key, kCachedTempo | kCachedFades));
    // The set of analyses must match exactly: a record of both does not serve a song that asks for
    // one of them.
    EXPECT_FALSE(cache.Find(key, kCachedTempo));  // no fades in what the song asks
    EXPECT_FALSE(cache.Find(key, kCachedFades));
    // Size and hash are each changed alone here and in the next check, so neither is enough
    // without the other.
    EXPECT_FALSE(cache.Find({1001, 42}, kCachedTempo | kCachedFades));
    EXPECT_FALSE(cache.Find({1000, 43}, kCachedTempo | kCachedFades));
    // Kept again, the newer results replace the older.
    auto failed = OddEntry();
    failed->beats.clear();
    cache.Store(key, kCachedTempo | kCachedFades, kStatusFailed, *failed);
    const auto record = cache.Find(key, kCachedTempo | kCachedFades);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, kStatusFailed);
    // The target starts with five beats, so finding none afterwards shows that ApplyTo replaces a
    // list, even by an empty one, instead of adding to it or skipping it.
    auto back = OddEntry();
    record->ApplyTo(*back);
    EXPECT_TRUE(back->beats.empty());
}

TEST_F(AnalysisCacheTest, ABlobThatIsNotWhatWasWrittenIsRefused) {
    // EncodeFields and DecodeFields work without a database. A null entry makes DecodeFields judge
    // the blob without writing the fields anywhere.
    const std::string blob = AnalysisCache::EncodeFields(*OddEntry());
    ASSERT_TRUE(AnalysisCache::DecodeFields(blob, nullptr));
    // Any one byte changed, anywhere, fails the check.
    for (std::size_t at = 0; at < blob.size(); ++at) {
        std::string damaged = blob;
        // The exclusive or flips one bit, so the byte is certain to differ from what it was. The
        // loop also runs over the last eight bytes, which hold the check itself.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        EXPECT_FALSE(AnalysisCache::DecodeFields(damaged, nullptr)) << "byte " << at;
    }
    // Nothing at all, just the length of the check with no room for a body, and a blob that lacks
    // its last byte.
    for (std::size_t size : {std::size_t{0}, std::size_t{8}, blob.size() - 1}) {
        EXPECT_FALSE(AnalysisCache::DecodeFields(blob.substr(0, size), nullptr)) << size;
    }
    // Refused blobs leave the entry as it was.
    auto entry = Entry(song);
    const std::string before = Kept(*entry);
    std::string damaged = blob;
    damaged[20] = static_cast<char>(damaged[20] ^ 1);
    EXPECT_FALSE(AnalysisCache::DecodeFields(damaged, entry.get()));
    EXPECT_EQ(Kept(*entry), before);
}

// A blob body with a correct check, for records of other builds.
std::string Sealed(std::string body) {
    // The check covers the body alone and is taken before the loop starts to lengthen it.
    const std::uint64_t check = AnalysisCache::Hash(body);
    // Lowest byte first, whatever the machine's own byte order: a check ending in 0x1234 appends
    // 0x34, then 0x12. This has to match what EncodeFields writes, or the blobs built here would
    // be refused for their check and not for their fields.
    for (int i = 0; i < 8; ++i) body += static_cast<char>((check >> (8 * i)) & 0xFF);
    return body;
}

TEST_F(AnalysisCacheTest, FieldsOfANewerBuildArePassedOverAndMissingOnesRefuse) {
    const auto odd = OddEntry();
    const std::string blob = AnalysisCache::EncodeFields(*odd);
    // The last eight bytes are the check of the old body. They come off so that a field can be
    // appended and the whole sealed again.
    std::string body = blob.substr(0, blob.size() - 8);
    // Tag 999, kind 2 (integers), three values.
    body += std::string("\xE7\x03\x02\x03\x00\x00\x00", 7) + std::string(12, '\x05');
    auto back = Entry(song);
    ASSERT_TRUE(AnalysisCache::DecodeFields(Sealed(body), back.get()));
    EXPECT_EQ(Kept(*back), Kept(*odd));
    // Only the format byte: every field this build keeps is missing.
    EXPECT_FALSE(AnalysisCache::DecodeFields(Sealed(std::string(1, '\x01')), nullptr));
    // An unknown kind of value cannot be passed over.
    EXPECT_FALSE(AnalysisCache::DecodeFields(
        Sealed(blob.substr(0, blob.size() - 8) + std::string("\xE7\x03\x09\x01\x00\x00\x00", 7)),
        nullptr));
}

TEST_F(AnalysisCacheTest, TheFingerprintFollowsTheAudioNotTheFile) {
    const std::string bytes = ReadBytes(song);
    const auto original = AnalysisCache::Fingerprint(song);
    ASSERT_TRUE(original);
    // A WAV file counts whole, header included, which is why a change to byte 0 below gives
    // another fingerprint.
    EXPECT_EQ(original->size, static_cast<std::int64_t>(bytes.size()));
    std::filesystem::create_directory(dir.File("moved"));
    const std::string copy = dir.File("moved/renamed copy.wav");
    std::filesystem::copy_file(song, copy);
    EXPECT_EQ(AnalysisCache::Fingerprint(copy), original);
    // The size stays the same in these three cases, so the difference has to come from the hash.
    for (std::size_t at : {std::size_t{0}, bytes.size() / 2, bytes.size() - 1}) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 1);
        WriteBytes(copy, changed);
        EXPECT_NE(AnalysisCache::Fingerprint(copy), original) << "byte " << at;
    }
    // One zero byte more at the end: the file is longer though the bytes before it are unchanged.
    WriteBytes(copy, bytes + '\0');
    EXPECT_NE(AnalysisCache::Fingerprint(copy), original);
    EXPECT_FALSE(AnalysisCache::Fingerprint(dir.File("missing.wav")));
    // A folder can be opened on some systems but is no song, so it gives no fingerprint either.
    EXPECT_FALSE(AnalysisCache::Fingerprint(dir.File("moved")));
    // A named pipe with nobody writing to it: at once, without waiting.
    ASSERT_EQ(mkfifo(dir.File("pipe.wav").c_str(), 0600), 0);
    EXPECT_FALSE(AnalysisCache::Fingerprint(dir.File("pipe.wav")));
}

TEST_F(AnalysisCacheTest, AnMp3sTagsAreNotItsAudio) {
    // An ID3v2 tag of 20 bytes (sizes seven bits a byte), the audio, an ID3v1 tag.
    const std::string audio(5000, '\x5A');
    auto tagged = [&](char title, char audioByte) {
        // The header takes 10 bytes and its size field, 0x14, counts the 20 after it, so the audio
        // starts at byte 30. The tag at the end is 3 + 125 = 128 bytes, which makes 5158 bytes in
        // all.
        std::string id3v2 =
            std::string("ID3\x03\x00\x00\x00\x00\x00\x14", 10) + std::string(20, title);
        std::string body = audio;
        body[2500] = audioByte;
        return id3v2 + body + "TAG" + std::string(125, title);
    };
    const std::string path = dir.File("tagged.mp3");
    WriteBytes(path, tagged('a', 'x'));
    const auto first = AnalysisCache::Fingerprint(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 5000);
    // Hashing bytes 30 to 5029 by hand shows that exactly the audio is taken, with neither tag
    // touching it.
    EXPECT_EQ(first->hash, AnalysisCache::Hash(tagged('a', 'x').substr(30, 5000)));
    WriteBytes(path, tagged('b', 'x'));
    // Both tags now hold another title while the audio is the same.
    EXPECT_EQ(AnalysisCache::Fingerprint(path), first);
    WriteBytes(path, tagged('a', 'y'));
    EXPECT_NE(AnalysisCache::Fingerprint(path), first);
}

TEST_F(AnalysisCacheTest, AFileReadOnceIsKnownUntilItChanges) {
    AnalysisCache cache(DatabasePath());
    const auto read = AnalysisCache::Fingerprint(song);
    ASSERT_TRUE(read);
    // The first call has to read the file. It also leaves a row in the files table, which the
    // marking below changes.
    EXPECT_EQ(cache.FingerprintOf(song), read);
    // What the cache keeps for the file, marked, so that a fingerprint taken
    // from it shows.
    auto mark = [&](const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    mark("UPDATE files SET hash = 7;");
    // Reading the song gives the hash in read, so a 7 can only come from the kept row: the file
    // was not read again.
    EXPECT_EQ(cache.FingerprintOf(song), (SongFingerprint{read->size, 7}));
    // Another name for the same file, a copy, the file rewritten with the same
    // bytes and its modification time set back: each is read again.
    const std::string link = dir.File("link.wav");
    // A hard link shares size, times and contents with the song, so the path is what tells them
    // apart. The leading :: is needed because the local variable link hides the function.
    ASSERT_EQ(::link(song.c_str(), link.c_str()), 0);
    EXPECT_EQ(cache.FingerprintOf(link), read);
    const std::string copy = dir.File("copy.wav");
    std::filesystem::copy_file(song, copy);
    EXPECT_EQ(cache.FingerprintOf(copy), read);
    // The rows are marked again because the next check needs a kept hash that differs from the
    // real one; otherwise a stale answer would look right.
    mark("UPDATE files SET hash = 7;");
    // After these three lines the path, size, contents and modification time are as before. What
    // has moved is the change time, which the system sets itself and last_write_time cannot put
    // back.
    const auto modified = std::filesystem::last_write_time(song);
    WriteBytes(song, ReadBytes(song));
    std::filesystem::last_write_time(song, modified);
    EXPECT_EQ(cache.FingerprintOf(song), read);
    // Gone, or not a file: nothing.
    EXPECT_FALSE(cache.FingerprintOf(dir.File("missing.wav")));
    EXPECT_FALSE(cache.FingerprintOf(dir.Path().string()));
    EXPECT_FALSE(cache.TakeWarning());
}

TEST_F(AnalysisCacheTest, ReadingInPiecesHashesAsTheWholeDoes) {
    // Around the size of one piece read, and not whole blocks of the hash.
    const std::size_t piece = 1 << 20;
    // An empty file, lengths on either side of 32, lengths around one piece, and one that needs a
    // fourth, short read.
    for (std::size_t size : {std::size_t{0}, std::size_t{31}, std::size_t{33}, piece - 1, piece,
                             piece + 1, piece + 33, 3 * piece + 17}) {
        std::string bytes(size, '\0');
        // Neighbouring bytes differ, starting 0, 16, 32, 49, so bytes lost or shifted where two
        // pieces meet change the hash.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
        const std::string path = dir.File("piece.wav");
        WriteBytes(path, bytes);
        const auto fingerprint = AnalysisCache::Fingerprint(path);
        ASSERT_TRUE(fingerprint);
        EXPECT_EQ(fingerprint->hash, AnalysisCache::Hash(bytes)) << size;
    }
}

TEST_F(AnalysisCacheTest, ASongInTheCacheIsNotAnalysedAgainAndAChangedOneIs) {
    AnalysisCache cache(DatabasePath());
    // Runs one song through the shared cache with a new entry and host. AnalyseSong's result goes
    // to the caller: 1 when the song was analysed, 2 when the cache supplied the results.
    auto analyse = [&](const std::string& path, int& result, int stopAt = -5000) {
        auto entry = Entry(path);
        entry->stopAt = stopAt;
        CachedHost host(*entry, &cache);
        result = AnalyseSong(*entry, host);
        // The host must hear of the status on both ways, from the cache as well as from an
        // analysis.
        EXPECT_EQ(host.posts > 0, true) << path;
        return entry;
    };
    int result = 0;
    const auto first = analyse(song, result);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(first->tempolinkStatus, kStatusOk);
    // stopAt starts at 0 here, so the check below that it equals the song's length shows it is set
    // on the cached way too.
    const auto second = analyse(song, result, 0);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(second->tempolinkStatus, kStatusOk);
    EXPECT_EQ(Kept(*second), Kept(*first));
    // The end of the song is brought inside it, as by an analysis.
    EXPECT_EQ(second->stopAt, second->songLength);

    std::filesystem::create_directory(dir.File("crate"));
    const std::string copy = dir.File("crate/another name.wav");
    std::filesystem::copy_file(song, copy);
    EXPECT_EQ(Kept(*analyse(copy, result)), Kept(*first));
    // This is the result of the call in the line above, so the two checks must stay in this order.
    EXPECT_EQ(result, 2);

    // The same path now holds other audio, so whatever the cache knew about the path must not lead
    // to the old record.
    fixtures::WriteWav(copy, fixtures::ClickTrack(126.0, 12.0));
    const auto changed = analyse(copy, result);
    EXPECT_EQ(result, 1);
    EXPECT_NE(Kept(*changed), Kept(*first));
    EXPECT_FALSE(cache.TakeWarning());
}

TEST_F(AnalysisCacheTest, WhatIsNotAnalysedToItsEndIsNotKept) {
    AnalysisCache cache(DatabasePath());
    auto entry = Entry(song);
    // With both analyses turned off the run still ends with 1, as a finished analysis does.
    entry->useTempolink = 0;
    entry->useFadeDetect = 0;
    CachedHost host(*entry, &cache);
    EXPECT_EQ(AnalyseSong(*entry, host), 1);
    EXPECT_EQ(entry->tempolinkStatus, kStatusNotUsed);
    // Nothing was looked at, so nothing was kept for either analysis.
    const auto fingerprint = AnalysisCache::Fingerprint(song);
    ASSERT_TRUE(fingerprint);
    // The empty set is asked for too: a run that did nothing must not leave a record under 0
    // either.
    for (int analyses : {0, kCachedTempo, kCachedFades, kCachedTempo | kCachedFades}) {
        EXPECT_FALSE(cache.Find(*fingerprint, analyses)) << analyses;
    }
}

// Sets up a database holding one record, for the failures below.
void FillDatabase(const std::string& path, const SongFingerprint& key, const SongEntry& entry) {
    // The cache is destroyed on return, before the caller opens or alters the file.
    AnalysisCache cache(path);
    cache.Store(key, kCachedTempo | kCachedFades, kStatusOk, entry);
}

// Each upgrade changes the version: the records of older ones would only fill
// the file. A newer build's records stay for it.
TEST_F(AnalysisCacheTest, RecordsOfAnOlderVersionAreDroppedOnFirstUse) {
    const SongFingerprint key{1000, 42};
    FillDatabase(DatabasePath(), key, *OddEntry());
    // Opens its own connection on each call, so it shows what is in the file and does not count as
    // a use of the cache under test.
    auto versions = [&] {
        sqlite3* db = nullptr;
        std::vector<int> found;
        EXPECT_EQ(sqlite3_open(DatabasePath().c_str(), &db), SQLITE_OK);
        // SQLite takes a plain function here, so the lambda captures nothing and gets the vector
        // through the void pointer. It returns 0 because any other value would stop the query.
        sqlite3_exec(
            db, "SELECT version FROM analysis ORDER BY version;",
            [](void* out, int, char** values, char**) {
                static_cast<std::vector<int>*>(out)->push_back(std::atoi(values[0]));
                return 0;
            },
            &found, nullptr);
        sqlite3_close(db);
        return found;
    };
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &db), SQLITE_OK);
    // The first statement copies the single record to size 1001. The other two name size 1000 so
    // that they copy the first record alone and not the new ones: the result is 1000 at the
    // current version, 1001 at one below, 1002 at seven below and 1003 at one above.
    const std::string copies =
        "INSERT INTO analysis SELECT size + 1, hash, version - 1, analyses,"
        " status, fields FROM analysis;"
        "INSERT INTO analysis SELECT size + 2, hash, version - 7, analyses,"
        " status, fields FROM analysis WHERE size = 1000;"
        "INSERT INTO analysis SELECT size + 3, hash, version + 1, analyses,"
        " status, fields FROM analysis WHERE size = 1000;";
    ASSERT_EQ(sqlite3_exec(db, copies.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    ASSERT_EQ(versions(), (std::vector<int>{kAnalysisVersion - 7, kAnalysisVersion - 1,
                                            kAnalysisVersion, kAnalysisVersion + 1}));
    AnalysisCache cache(DatabasePath());
    // Made, the cache has not touched the file yet.
    EXPECT_EQ(versions().size(), 4u);
    EXPECT_TRUE(cache.Find(key, kCachedTempo | kCachedFades));
    EXPECT_EQ(versions(), (std::vector<int>{kAnalysisVersion, kAnalysisVersion + 1}));
    EXPECT_FALSE(cache.TakeWarning());
}

// A path's kept fingerprint is worth keeping only while the file is there and
// its song has results: the others go at first use, after the old results.
TEST_F(AnalysisCacheTest, FingerprintsOfGoneFilesAndOfSongsWithoutResultsAreDroppedOnFirstUse) {
    // Four files, one for each outcome: kept has a file and results, gone will lose its file, bare
    // gets no results, and old gets results of an older version. Their different tempos give them
    // different audio and so separate keys.
    const std::string kept = song;
    const std::string gone = fixtures::WriteWav(dir.File("gone.wav"), fixtures::ClickTrack(90, 5));
    const std::string bare = fixtures::WriteWav(dir.File("bare.wav"), fixtures::ClickTrack(100, 5));
    const std::string old = fixtures::WriteWav(dir.File("old.wav"), fixtures::ClickTrack(110, 5));
    {
        AnalysisCache cache(DatabasePath());
        for (const std::string& file : {kept, gone, old}) {
            const auto key = cache.FingerprintOf(file);
            ASSERT_TRUE(key) << file;
            cache.Store(*key, kCachedTempo, kStatusOk, *Entry(file));
        }
        // Asking for the fingerprint alone leaves a row in files with no matching row in analysis.
        ASSERT_TRUE(cache.FingerprintOf(bare));
        ASSERT_FALSE(cache.TakeWarning());
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &db), SQLITE_OK);
    // The path is kept as a blob, and SQLite never finds a text equal to a blob, so the name has
    // to be cast before it is compared.
    const std::string older =
        "UPDATE analysis SET version = version - 1 WHERE (size, hash) IN"
        " (SELECT audioSize, hash FROM files WHERE path = CAST('" +
        old + "' AS BLOB));";
    ASSERT_EQ(sqlite3_exec(db, older.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    // One changed row shows that the path matched and that the other two songs kept their version.
    ASSERT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
    ASSERT_EQ(std::remove(gone.c_str()), 0);
    auto paths = [&] {
        std::vector<std::string> found;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(DatabasePath().c_str(), &db), SQLITE_OK);
        sqlite3_exec(
            db, "SELECT CAST(path AS TEXT) FROM files ORDER BY path;",
            [](void* out, int, char** values, char**) {
                static_cast<std::vector<std::string>*>(out)->push_back(values[0]);
                return 0;
            },
            &found, nullptr);
        sqlite3_close(db);
        return found;
    };
    std::vector<std::string> all = {kept, gone, bare, old};
    // Sorted by bytes, as SQLite orders blobs, so the two lists can be compared directly.
    std::sort(all.begin(), all.end());
    ASSERT_EQ(paths(), all);

    AnalysisCache cache(DatabasePath());
    EXPECT_EQ(paths(), all) << "made, the cache has not touched the file yet";
    EXPECT_EQ(cache.FingerprintOf(kept), AnalysisCache::Fingerprint(kept));
    // The file of gone is missing, bare had no results, and the results of old were dropped in the
    // same clean-up, which left its fingerprint without any.
    EXPECT_EQ(paths(), std::vector<std::string>{kept});
    EXPECT_FALSE(cache.TakeWarning());
}

TEST_F(AnalysisCacheTest, ADamagedDatabaseWarnsOnceAndIsLeftAlone) {
    const SongFingerprint key{1000, 42};
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
    };
    const Case cases[] = {
        {"not a database",
         [](const std::string& path) { WriteBytes(path, std::string(8192, '\x6B')); }},
        {"cut short",
         [](const std::string& path) {
             const std::string bytes = ReadBytes(path);
             // SQLite files are whole pages long, so half the length plus 100 bytes ends inside a
             // page.
             WriteBytes(path, bytes.substr(0, bytes.size() / 2 + 100));
         }},
        {"a page overwritten",
         [](const std::string& path) {
             std::string bytes = ReadBytes(path);
             // The first 4096 bytes stay, so the file still begins like a database and the damage
             // shows only further in.
             for (std::size_t i = 4096; i < bytes.size() && i < 8192; ++i) bytes[i] = '\x6B';
             WriteBytes(path, bytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.File("cache"));
        FillDatabase(DatabasePath(), key, *OddEntry());
        c.damage(DatabasePath());
        // Taken before the cache exists, so that anything the cache writes will show in the
        // comparison at the end.
        const std::string damaged = ReadBytes(DatabasePath());
        AnalysisCache cache(DatabasePath());
        const auto record = cache.Find(key, kCachedTempo | kCachedFades);
        // Never a record that is not what was kept.
        if (record) {
            // The damage may miss the record. Finding it is then allowed, but only with every
            // field as it was stored.
            auto back = Entry(song);
            record->ApplyTo(*back);
            EXPECT_EQ(Kept(*back), Kept(*OddEntry()));
        }
        // A write as well as a read, so damage that the Find did not meet has a second chance to
        // show.
        cache.Store({2000, 43}, kCachedTempo, kStatusOk, *OddEntry());
        const auto warning = cache.TakeWarning();
        if (!record) {
            ASSERT_TRUE(warning);
            EXPECT_NE(warning->find(DatabasePath()), std::string::npos) << *warning;
            EXPECT_NE(warning->find("cannot be used"), std::string::npos) << *warning;
        }
        // Once only, and the file is the user's to look at: left as it was.
        cache.Find(key, kCachedTempo | kCachedFades);
        EXPECT_FALSE(cache.TakeWarning());
        // Without a warning the cache was still in use and Store was free to change the file, so
        // the bytes are compared only after one.
        if (warning) {
            EXPECT_EQ(ReadBytes(DatabasePath()), damaged);
        }
    }
}

TEST_F(AnalysisCacheTest, ADamagedRecordIsAnalysedAgainAndReplaced) {
    const auto fingerprint = AnalysisCache::Fingerprint(song);
    ASSERT_TRUE(fingerprint);
    {
        AnalysisCache cache(DatabasePath());
        auto entry = Entry(song);
        CachedHost host(*entry, &cache);
        ASSERT_EQ(AnalyseSong(*entry, host), 1);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &db), SQLITE_OK);
    // There is no WHERE, so every record gets these ten bytes: longer than a check, but with a
    // check that does not fit.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE analysis SET fields = x'0102030405060708090a'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    AnalysisCache cache(DatabasePath());
    auto entry = Entry(song);
    CachedHost host(*entry, &cache);
    // The result is 1 although a record exists under this key: one that cannot be decoded counts
    // as not found.
    EXPECT_EQ(AnalyseSong(*entry, host), 1);
    EXPECT_EQ(entry->tempolinkStatus, kStatusOk);
    const auto warning = cache.TakeWarning();
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find("damaged"), std::string::npos) << *warning;
    auto again = Entry(song);
    CachedHost againHost(*again, &cache);
    // A 2 shows both that the new results replaced the damaged ones and that the cache stayed in
    // use after its warning, unlike with a damaged database.
    EXPECT_EQ(AnalyseSong(*again, againHost), 2);
    EXPECT_EQ(Kept(*again), Kept(*entry));
}

TEST_F(AnalysisCacheTest, AReadOnlyDatabaseGivesWhatItHoldsAndKeepsNothingNew) {
    const SongFingerprint kept{1000, 42};
    FillDatabase(DatabasePath(), kept, *OddEntry());
    struct Case {
        const char* name;
        bool folderReadOnly;
    };
    for (const Case& c : {Case{"the file read-only", false}, Case{"its folder too", true}}) {
        SCOPED_TRACE(c.name);
        chmod(DatabasePath().c_str(), 0444);
        // SQLite puts its journal files beside the database, so a read-only folder stops those too
        // and not just writes to the file.
        if (c.folderReadOnly) chmod(dir.File("cache/pulsadeck").c_str(), 0555);
        std::string complaint;
        // Root is not held back by permission bits, so the body has to run without those rights.
        // It returns an empty string when all went well and otherwise what went wrong, which ends
        // up in complaint.
        const int result = testing_support::RunUnprivileged(
            DatabasePath(),
            [&]() -> std::string {
                AnalysisCache cache(DatabasePath());
                auto record = cache.Find(kept, kCachedTempo | kCachedFades);
                if (!record) return "the kept record was not found";
                cache.Store({2000, 43}, kCachedTempo | kCachedFades, kStatusOk, *OddEntry());
                // The refused record must not be served from memory either.
                if (cache.Find({2000, 43}, kCachedTempo | kCachedFades))
                    return "a new record was kept";
                const auto warning = cache.TakeWarning();
                if (!warning) return "no warning";
                if (warning->find("cannot be written") == std::string::npos) return *warning;
                cache.Store({2001, 44}, kCachedTempo | kCachedFades, kStatusOk, *OddEntry());
                if (cache.TakeWarning()) return "a second warning";
                return "";
            },
            complaint);
        // The permissions come back before the skip and the checks, since a skip leaves the test
        // at once; the next round also starts from a writable folder.
        chmod(dir.File("cache/pulsadeck").c_str(), 0700);
        chmod(DatabasePath().c_str(), 0644);
        if (result == testing_support::kStillWritable) GTEST_SKIP() << "root keeps writing here";
        EXPECT_EQ(result, 0) << complaint;
    }
}

TEST_F(AnalysisCacheTest, ADatabaseLockedByAnotherProgramWarnsAndIsLeftAlone) {
    const SongFingerprint kept{1000, 42};
    FillDatabase(DatabasePath(), kept, *OddEntry());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &other), SQLITE_OK);
    // The exclusive transaction takes the write lock at once. No record has size 7, so the delete
    // changes nothing and the kept record is still there to be found.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; DELETE FROM analysis WHERE size = 7;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    AnalysisCache cache(DatabasePath(), 100);
    // Readers still read beside the writer.
    EXPECT_TRUE(cache.Find(kept, kCachedTempo | kCachedFades));
    cache.Store({2000, 43}, kCachedTempo | kCachedFades, kStatusOk, *OddEntry());
    const auto warning = cache.TakeWarning();
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find("locked"), std::string::npos) << *warning;
    EXPECT_FALSE(cache.Find(kept, kCachedTempo | kCachedFades));  // left alone from then on
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Leaving the database alone lasts as long as the cache object that met the lock. A new one,
    // made once the lock is gone, uses the file again.
    AnalysisCache later(DatabasePath());
    EXPECT_TRUE(later.Find(kept, kCachedTempo | kCachedFades));
}

TEST_F(AnalysisCacheTest, TwoProcessesWritingAtOnceLoseNothing) {
    // Each keeps 300 songs, 150 of them the other's too, as fast as it can.
    constexpr int kSongs = 300;
    const auto odd = OddEntry();
    // Output still in the buffers would be copied into both children by fork, so it is written out
    // first.
    std::fflush(nullptr);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // Opened after the fork, one in each child: an SQLite connection must not be carried
            // over into another process.
            AnalysisCache cache(DatabasePath());
            for (int i = 0; i < kSongs; ++i) {
                SongEntry& entry = *odd;
                // The first child writes songs 0 to 299, the second 150 to 449. They share 150 to
                // 299, and together they cover 450 songs, which is kSongs * 3 / 2.
                const int song = c * kSongs / 2 + i;
                // The length carries the song's number, so the parent can tell that a record holds
                // what belongs to its key. After the fork each child changes its own copy of the
                // entry.
                entry.songLength = song;
                cache.Store({song, static_cast<std::uint64_t>(song) * 7919}, kCachedTempo,
                            kStatusOk, entry);
            }
            if (auto warning = cache.TakeWarning()) {
                std::fprintf(stderr, "%s\n", warning->c_str());
                _exit(1);
            }
            // _exit runs no destructors, so the child does not tear down the fixture that the
            // parent still uses. The cache is not closed in order either: what was stored must be
            // in the file by now.
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        // A child ends with 1 if its cache gave a warning, for example because it met the other's
        // lock and gave up.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer was refused";
    }
    AnalysisCache cache(DatabasePath());
    int found = 0;
    for (int song = 0; song < kSongs * 3 / 2; ++song) {
        const auto record =
            cache.Find({song, static_cast<std::uint64_t>(song) * 7919}, kCachedTempo);
        if (!record) continue;
        // The loop variable hides the fixture's song, hence this->.
        auto back = Entry(this->song);
        record->ApplyTo(*back);
        // Being found is not enough: the record must also carry the length written for this
        // number.
        if (back->songLength == song) ++found;
    }
    EXPECT_EQ(found, kSongs * 3 / 2);
}

TEST(AnalysisCachePath, FollowsTheBaseDirectoryRule) {
    const char* before = std::getenv("XDG_CACHE_HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned. The
    // pointer itself is used later just to tell unset from set.
    const std::string saved = before != nullptr ? before : "";
    setenv("XDG_CACHE_HOME", "/somewhere/cache", 1);
    EXPECT_EQ(AnalysisCache::DefaultPath(), "/somewhere/cache/pulsadeck/analysis.sqlite");
    // A relative path does not count under the base directory rule, so the default folder under
    // the home directory applies instead.
    setenv("XDG_CACHE_HOME", "relative/cache", 1);
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    // Without an absolute home directory there is no fixed answer to expect, so the check is
    // passed over.
    if (!home.empty() && home[0] == '/') {
        EXPECT_EQ(AnalysisCache::DefaultPath(), home + "/.cache/pulsadeck/analysis.sqlite");
    }
    // The environment belongs to the whole process, so it is put back for later tests. An unset
    // variable is removed again and not left empty.
    if (before != nullptr) {
        setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CACHE_HOME");
    }
}

}  // namespace
