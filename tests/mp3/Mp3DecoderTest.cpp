// The decoder library as the program uses it: loaded at run time from beside the
// program, called only through the decoder interface.

#include "sources/Mp3Decoder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/globals.h"
#include "support/AudioFixtures.h"
#include "support/PlainDecode.h"
#include "support/TempDir.h"

namespace {

Mp3InitializeFunction LoadDecoderLibrary() {
    static Mp3InitializeFunction initialize = [] {
        const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        void* library = dlopen((folder / "mp3.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return static_cast<Mp3InitializeFunction>(nullptr);
        return reinterpret_cast<Mp3InitializeFunction>(dlsym(library, kMp3InitializeExport));
    }();
    return initialize;
}

std::unique_ptr<Mp3Decoder> NewDecoder() {
    Mp3InitializeFunction initialize = LoadDecoderLibrary();
    if (initialize == nullptr) return nullptr;
    int reader = 0;
    return std::unique_ptr<Mp3Decoder>(initialize(&reader));
}

// One decoded or scanned MPEG frame.
struct Frame {
    std::int32_t consumed = 0;
    std::int32_t written = 0;
    std::vector<std::uint8_t> bytes;
};

constexpr std::int32_t kBufferSize = 1536000;

// Layer III: MPEG-1 (32000 Hz and up) has 1152 samples per frame, MPEG-2 576.
std::int32_t SamplesPerFrame(int rate) {
    return rate >= 32000 ? 1152 : 576;
}

std::vector<Frame> Walk(Mp3Decoder& decoder, int mode, std::int32_t from = 0,
                        std::int32_t count = INT32_MAX) {
    decoder.SetMode(mode);
    decoder.SeekFrame(from);
    std::vector<std::uint8_t> buffer(kBufferSize);
    std::vector<Frame> frames;
    while (static_cast<std::int32_t>(frames.size()) < count) {
        Frame frame;
        decoder.Decode(buffer.data(), kBufferSize, &frame.consumed, &frame.written);
        if (frame.consumed == 0) {
            EXPECT_EQ(frame.written, 0);
            break;
        }
        if (mode == 1) frame.bytes.assign(buffer.begin(), buffer.begin() + frame.written);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The whole song decoded by plain libmpg123 with its gapless trimming.
std::vector<std::uint8_t> PlainDecode(const std::string& path) {
    std::vector<std::uint8_t> out;
    PlainDecodeTrimmed(path, [&out](const unsigned char* audio, std::size_t bytes) {
        out.insert(out.end(), audio, audio + bytes);
    });
    return out;
}

std::vector<std::uint8_t> Concatenated(const std::vector<Frame>& frames) {
    std::vector<std::uint8_t> out;
    for (const Frame& frame : frames) out.insert(out.end(), frame.bytes.begin(), frame.bytes.end());
    return out;
}

// Songs encoded once for the whole suite.
class Mp3DecoderTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        fixtures::Pcm music = fixtures::DrumPattern(124.0, 3.0, 11, 44100, 2);
        fixtures::Mp3Options tagged;
        tagged.tag = true;
        tagged.tagFields = {"Dance Title", "Some Artist", "The Album", "1999", "A comment", 17};
        stereo = fixtures::WriteMp3(dir->File("stereo.mp3"), music);
        stereoTagged = fixtures::WriteMp3(dir->File("tagged.mp3"), music, tagged);
        fixtures::Pcm mono48 = fixtures::DrumPattern(128.0, 2.0, 12, 48000, 1);
        fixtures::Mp3Options monoOptions;
        monoOptions.kbps = 96;
        mono = fixtures::WriteMp3(dir->File("mono48.mp3"), mono48, monoOptions);
        monoTagged = fixtures::WriteMp3(dir->File("mono48tagged.mp3"), mono48, tagged);
        // 22050 Hz is MPEG-2: 576 samples per frame.
        fixtures::Mp3Options lowRate;
        lowRate.kbps = 64;
        mpeg2 = fixtures::WriteMp3(dir->File("stereo22.mp3"),
                                   fixtures::DrumPattern(120.0, 2.0, 13, 22050, 2), lowRate);
        // A tag larger than the search for the first frame may cover.
        id3v2 = fixtures::WriteWithId3v2(stereo, dir->File("id3v2.mp3"), 300000, 21);
        damaged = fixtures::WriteWithGarbageBlock(stereo, dir->File("damaged.mp3"), 5000, 99);
        const std::size_t size = fixtures::ReadFileBytes(stereo).size();
        truncated = fixtures::WriteTruncatedCopy(stereo, dir->File("truncated.mp3"), size * 2 / 3);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        decoder = NewDecoder();
        ASSERT_NE(decoder, nullptr) << "mp3.so beside the test program: " << dlerror();
    }

    static TempDir* dir;
    static std::string stereo, stereoTagged, mono, monoTagged, mpeg2, id3v2, damaged, truncated;
    std::unique_ptr<Mp3Decoder> decoder;
};

TempDir* Mp3DecoderTest::dir = nullptr;
std::string Mp3DecoderTest::stereo, Mp3DecoderTest::stereoTagged, Mp3DecoderTest::mono,
    Mp3DecoderTest::monoTagged, Mp3DecoderTest::mpeg2, Mp3DecoderTest::id3v2,
    Mp3DecoderTest::damaged, Mp3DecoderTest::truncated;

TEST_F(Mp3DecoderTest, OpenErrorsAreErrorTextsCaughtInTheProgram) {
    std::filesystem::create_directory(dir->File("folder.mp3"));
    ASSERT_EQ(mkfifo(dir->File("pipe.mp3").c_str(), 0600), 0);
    const std::vector<std::string> bad = {
        dir->File("missing.mp3"),
        fixtures::WriteZeroLength(dir->File("empty.mp3")),
        fixtures::WriteGarbage(dir->File("garbage.mp3"), 20000, 5),
        fixtures::WriteWav(dir->File("song.wav.mp3"), fixtures::Tone(440, 0.5)),
        dir->File("folder.mp3"),
        dir->File("pipe.mp3"),  // refused without waiting for a writer
    };
    for (const std::string& path : bad) {
        auto fresh = NewDecoder();
        bool caught = false;
        try {
            fresh->Open(path.c_str());
        } catch (const ErrorText& error) {
            caught = true;
            EXPECT_NE(error.Text().find(path), std::string::npos) << error.Text();
        } catch (...) {
            ADD_FAILURE() << "not an ErrorText for " << path;
        }
        EXPECT_TRUE(caught) << path;
    }
    // A decoder whose Open failed is still a decoder: it can open another song.
    auto fresh = NewDecoder();
    EXPECT_THROW(fresh->Open(dir->File("missing.mp3").c_str()), ErrorText);
    EXPECT_NO_THROW(fresh->Open(stereo.c_str()));
    EXPECT_GT(fresh->GetFrameCount(), 0);
}

struct InfoCase {
    const char* name;
    int rate;
    int channels;
    bool tagged;
    double seconds;
};

TEST_F(Mp3DecoderTest, InfoRecordGivesFormatLengthAndTag) {
    const std::vector<std::pair<std::string, InfoCase>> cases = {
        {stereo, {"stereo", 44100, 2, false, 3.0}},
        {stereoTagged, {"stereo tagged", 44100, 2, true, 3.0}},
        {mono, {"mono", 48000, 1, false, 2.0}},
        {monoTagged, {"mono tagged", 48000, 1, true, 2.0}},
        {mpeg2, {"MPEG-2", 22050, 2, false, 2.0}},
        {id3v2, {"ID3v2 in front", 44100, 2, false, 3.0}},
    };
    for (const auto& [path, c] : cases) {
        auto d = NewDecoder();
        d->Open(path.c_str());
        Mp3Info info;
        std::memset(&info, 0x55, sizeof info);
        d->GetInfo(&info, sizeof info);
        EXPECT_EQ(info.sampleRate, c.rate) << c.name;
        EXPECT_EQ(info.channels, c.channels) << c.name;
        EXPECT_EQ(info.bitsPerSample, 16) << c.name;
        // lame's header gives the length before the scan already: the song
        // without the encoder's delay and padding.
        const auto length = static_cast<std::int32_t>(c.seconds * c.rate);
        EXPECT_EQ(info.length, length) << c.name;
        EXPECT_EQ(info.hasTag != 0, c.tagged) << c.name;
        const std::string file = fixtures::ReadFileBytes(path);
        if (c.tagged) {
            EXPECT_EQ(std::memcmp(info.tag, file.data() + file.size() - 128, 128), 0) << c.name;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.tag + 3)), "Dance Title");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.tag + 33)), "Some Artist");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.tag + 63)), "The Album");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.tag + 93), 4), "1999");
            EXPECT_EQ(info.tag[127], 17);
        } else {
            EXPECT_EQ(std::vector<std::uint8_t>(info.tag, info.tag + 128),
                      std::vector<std::uint8_t>(128, 0));
        }
        // After the scan the length is what decoding delivers.
        std::int64_t delivered = 0;
        for (const Frame& frame : Walk(*d, 0)) delivered += frame.written;
        d->GetInfo(&info, sizeof info);
        EXPECT_EQ(info.length, length) << c.name;
        EXPECT_EQ(delivered, std::int64_t{length} * c.channels * 2) << c.name;
        // A short record gets only what fits.
        Mp3Info partial;
        std::memset(&partial, 0x55, sizeof partial);
        d->GetInfo(&partial, 6);
        EXPECT_EQ(partial.sampleRate, c.rate);
        EXPECT_EQ(partial.bitsPerSample, 0x5555);
    }
}

TEST_F(Mp3DecoderTest, ScanAndDecodeAgreeFrameForFrame) {
    for (const std::string& path : {stereo, mono, stereoTagged, mpeg2, id3v2}) {
        auto d = NewDecoder();
        d->Open(path.c_str());
        Mp3Info info;
        d->GetInfo(&info, sizeof info);
        const std::int32_t total = d->GetFrameCount();
        ASSERT_GT(total, 10);
        std::vector<Frame> scanned = Walk(*d, 0);
        std::vector<Frame> decoded = Walk(*d, 1);
        ASSERT_EQ(static_cast<std::int32_t>(scanned.size()), total) << path;
        ASSERT_EQ(decoded.size(), scanned.size()) << path;
        const std::int32_t full = SamplesPerFrame(info.sampleRate) * info.channels * 2;
        std::size_t trimmed = 0;
        for (std::size_t i = 0; i < scanned.size(); ++i) {
            ASSERT_EQ(scanned[i].consumed, 1);
            ASSERT_EQ(decoded[i].consumed, 1);
            // Frames at their full size (mono stays mono) but for the trimmed
            // ends: the first frames, the last ones.
            ASSERT_LE(scanned[i].written, full) << path << " frame " << i;
            if (scanned[i].written < full) {
                ++trimmed;
                EXPECT_TRUE(i < 3 || i + 2 >= scanned.size()) << path << " frame " << i;
            }
            ASSERT_EQ(decoded[i].written, scanned[i].written) << path << " frame " << i;
        }
        EXPECT_GE(trimmed, 2u) << path;
        // The decoding and its trimming are libmpg123's own.
        EXPECT_EQ(Concatenated(decoded), PlainDecode(path)) << path;
    }
}

TEST_F(Mp3DecoderTest, SeekThenDecodeGivesTheSameBytesAsDecodingFromTheStart) {
    decoder->Open(stereo.c_str());
    const std::int32_t total = decoder->GetFrameCount();
    std::vector<Frame> all = Walk(*decoder, 1);
    ASSERT_EQ(static_cast<std::int32_t>(all.size()), total);
    for (std::int32_t target : {total / 2, 1, total - 1, 7, 0, total - 3, total / 3}) {
        std::vector<Frame> some = Walk(*decoder, 1, target, 3);
        ASSERT_EQ(some.size(), static_cast<std::size_t>(std::min(3, total - target))) << target;
        for (std::size_t i = 0; i < some.size(); ++i) {
            EXPECT_EQ(some[i].bytes, all[static_cast<std::size_t>(target) + i].bytes)
                << "frame " << target + static_cast<std::int32_t>(i);
        }
    }
    // A decoder that has not scanned the song yet seeks as exactly.
    auto unscanned = NewDecoder();
    unscanned->Open(stereo.c_str());
    std::vector<Frame> late = Walk(*unscanned, 1, total - 10, 2);
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late[0].bytes, all[static_cast<std::size_t>(total - 10)].bytes);
    EXPECT_EQ(late[1].bytes, all[static_cast<std::size_t>(total - 9)].bytes);

    // A seek to the end gives nothing more; beyond it is clipped to the end.
    EXPECT_TRUE(Walk(*decoder, 1, total).empty());
    EXPECT_TRUE(Walk(*decoder, 1, total + 100).empty());
    // A scan in the middle of decoding does not disturb the next decode.
    std::vector<Frame> head = Walk(*decoder, 1, 0, 5);
    Walk(*decoder, 0, 20, 10);
    std::vector<Frame> after = Walk(*decoder, 1, 5, 1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].bytes, all[5].bytes);
}

TEST_F(Mp3DecoderTest, DamagedSongsDecodeThroughTheDamage) {
    auto intact = NewDecoder();
    intact->Open(stereo.c_str());
    const std::int32_t intactFrames = intact->GetFrameCount();

    for (const std::string& path : {damaged, truncated}) {
        auto d = NewDecoder();
        ASSERT_NO_THROW(d->Open(path.c_str())) << path;
        const std::int32_t total = d->GetFrameCount();
        std::vector<Frame> scanned;
        std::vector<Frame> decoded;
        ASSERT_NO_THROW(scanned = Walk(*d, 0)) << path;
        ASSERT_NO_THROW(decoded = Walk(*d, 1)) << path;
        ASSERT_EQ(static_cast<std::int32_t>(scanned.size()), total) << path;
        ASSERT_EQ(decoded.size(), scanned.size()) << path;
        for (std::size_t i = 0; i < scanned.size(); ++i) {
            ASSERT_EQ(decoded[i].written, scanned[i].written) << path << " frame " << i;
        }
        if (path == damaged) {
            // The junk is skipped; at most the frame it cut into is lost.
            EXPECT_GE(total, intactFrames - 1);
            EXPECT_LE(total, intactFrames);
        } else {
            EXPECT_GT(total, intactFrames / 2);
            EXPECT_LT(total, intactFrames);
        }
    }
}

// Frames of several streams run together (found by fuzzing): libmpg123 parses
// 12 frames, but once they are parsed, a decode from the start stops with a
// read error at frame 9, and one from a seek elsewhere too. The table's frames still all come, the
// ones it cannot decode as silence, for the reader takes a decoding error of a scanned song as
// fatal.
TEST_F(Mp3DecoderTest, AFrameTheScanFoundButLibmpg123CannotDecodeIsSilence) {
    const std::string path = PD_FUZZ_CORPUS "/mp3decoder/scanned-but-undecodable.mp3";
    decoder->Open(path.c_str());
    const std::int32_t total = decoder->GetFrameCount();
    ASSERT_GT(total, 9);
    std::vector<Frame> scanned = Walk(*decoder, 0);
    for (std::int32_t from : {0, total / 2, 8}) {
        std::vector<Frame> decoded;
        ASSERT_NO_THROW(decoded = Walk(*decoder, 1, from)) << "from frame " << from;
        ASSERT_EQ(decoded.size(), scanned.size() - static_cast<std::size_t>(from));
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            ASSERT_EQ(decoded[i].written, scanned[from + i].written) << "frame " << from + i;
        }
    }
    // The frames before the damage are decoded, not silenced.
    std::vector<Frame> head = Walk(*decoder, 1, 0, 5);
    const std::vector<std::uint8_t> sound = Concatenated(head);
    EXPECT_TRUE(
        std::any_of(sound.begin(), sound.end(), [](std::uint8_t byte) { return byte != 0; }));
}

TEST_F(Mp3DecoderTest, ABufferTooSmallForAFrameIsAnErrorText) {
    decoder->Open(stereo.c_str());
    std::vector<std::uint8_t> small(1000);
    std::int32_t consumed = -1;
    std::int32_t written = -1;
    for (int mode : {0, 1}) {
        decoder->SetMode(mode);
        // A whole frame (the first is trimmed to a few samples).
        decoder->SeekFrame(10);
        EXPECT_THROW(decoder->Decode(small.data(), 1000, &consumed, &written), ErrorText);
        EXPECT_EQ(consumed, 0);
        EXPECT_EQ(written, 0);
    }
    // Calls before Open are errors too, not crashes.
    auto fresh = NewDecoder();
    EXPECT_THROW(fresh->GetFrameCount(), ErrorText);
    EXPECT_THROW(fresh->Decode(small.data(), 1000, &consumed, &written), ErrorText);
}

}  // namespace
