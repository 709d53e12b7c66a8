// fuzz-seeds FOLDER
//
// Writes the seed corpus of every fuzz target into FOLDER/TARGET/: small valid
// song files of each type and sample format the readers take, damaged copies of
// them (truncated, with junk inside, with a header that claims more), options
// files, command lines and playlists. Every file is made by the test fixtures,
// so the same files come out on every run; an MP3 seed needs the lame command.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/AudioFixtures.h"

namespace fs = std::filesystem;
using namespace fixtures;

namespace {

// A target's seed folder being filled. Text stores given bytes, while Add hands the full path to a
// fixture that makes the file. Both finish the file before they return, so a later seed can be
// made from an earlier one through Path.
struct Corpus {
    fs::path folder;
    int written = 0;

    std::string Path(const std::string& name) const { return (folder / name).string(); }
    void Text(const std::string& name, const std::string& text) {
        // Binary mode keeps line ends and NUL bytes as given, which the CRLF and NUL seeds rely
        // on. The temporary stream closes at the end of this statement.
        std::ofstream(Path(name), std::ios::binary) << text;
        ++written;
    }
    void Add(const std::string& name, const std::function<void(const std::string&)>& write) {
        write(Path(name));
        ++written;
    }
};

// A copy of an MP3 file whose Xing or Info header claims 2^31 - 1 frames,
// padded to a size the readers' fuzz targets read at 44100 Hz.
void WriteClaimingFrames(const std::string& source, const std::string& path) {
    // The header is the tag, four bytes of flags and a four-byte frame count, both big-endian, so
    // twelve bytes from the tag must exist before they are patched. The patch overwrites in place
    // and moves nothing behind it.
    std::string bytes = ReadFileBytes(source);
    std::size_t at = bytes.find("Info");
    if (at == std::string::npos) at = bytes.find("Xing");
    if (at == std::string::npos || at + 12 > bytes.size()) {
        throw std::runtime_error("no Xing or Info header in " + source);
    }
    bytes[at + 7] = static_cast<char>(bytes[at + 7] | 1);  // the frame count is there
    // 2^31 - 1 with its high byte first, the largest count a signed 32-bit integer holds.
    bytes.replace(at + 8, 4, "\x7F\xFF\xFF\xFF", 4);
    while (bytes.size() % 3 != 0) bytes += '\0';
    // A size divisible by 3 picks the first entry of PickOutFormat, 44100 Hz stereo in 16 bits. A
    // file of 1000 bytes, for example, grows to 1002.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The damaged forms of a song file, next to it.
void Damage(Corpus& corpus, const std::string& name, std::uint32_t seed) {
    // The source must already have been added under this name: file_size throws when it is
    // missing, which ends the whole run. The fixed seed keeps the junk the same from run to run.
    const std::string source = corpus.Path(name);
    const auto size = static_cast<std::size_t>(fs::file_size(source));
    corpus.Add("header-" + name, [&](auto& path) { WriteTruncatedCopy(source, path, 60); });
    corpus.Add("half-" + name, [&](auto& path) { WriteTruncatedCopy(source, path, size / 2); });
    corpus.Add("junk-" + name, [&](auto& path) { WriteWithGarbageBlock(source, path, 64, seed); });
}

// Fills a folder with the non-MP3 songs. The tones last a fraction of a second at low rates to
// keep the seeds small: mono is 0.25 s at 8000 Hz, or 2000 frames.
void SongFiles(Corpus& corpus, bool forAnalysis) {
    const Pcm tone = Tone(440.0, 0.2, 0.5, 11025, 2);
    const Pcm mono = Tone(1000.0, 0.25, 0.8, 8000, 1);
    corpus.Add("s16.wav", [&](auto& path) { WriteWav(path, tone, WavSample::Int16); });
    corpus.Add("u8.wav", [&](auto& path) { WriteWav(path, mono, WavSample::UInt8); });
    corpus.Add("s24.wav", [&](auto& path) { WriteWav(path, mono, WavSample::Int24); });
    corpus.Add("s32.wav", [&](auto& path) { WriteWav(path, mono, WavSample::Int32); });
    corpus.Add("f32.wav", [&](auto& path) { WriteWav(path, mono, WavSample::Float32); });
    corpus.Add("four-channels.wav", [&](auto& path) {
        std::vector<std::int32_t> samples;
        // 400 frames of four channels. The remainder less 32768 stays within 16 bits and jumps
        // about: i = 67 gives 32691, and i = 68 wraps round to -31868.
        for (int i = 0; i < 4 * 400; ++i) samples.push_back((i * 977) % 65536 - 32768);
        WriteWavInts(path, 8000, 4, 16, samples);
    });
    // The tone has 2000 frames, so 100000 is more than the file holds, whether taken as frames or
    // as bytes.
    corpus.Add("claims-more.wav", [&](auto& path) { WriteWavClaimingMore(path, mono, 100000); });
    corpus.Add("song.aiff", [&](auto& path) { WriteSoundFile(path, mono, SoundFile::Aiff); });
    corpus.Add("song.flac", [&](auto& path) { WriteSoundFile(path, tone, SoundFile::Flac); });
    corpus.Add("song.ogg", [&](auto& path) { WriteSoundFile(path, tone, SoundFile::OggVorbis); });
    corpus.Add("song.opus", [&](auto& path) {
        WriteSoundFile(path, Tone(440.0, 0.2, 0.5, 8000, 1), SoundFile::OggOpus);
    });
    // These copies are made from files added above, so they have to come after them.
    Damage(corpus, "s16.wav", 1);
    Damage(corpus, "song.flac", 2);
    Damage(corpus, "song.ogg", 3);
    // Noise compresses badly, so junk in the middle lands inside a frame.
    corpus.Add("noise.flac", [&](auto& path) {
        WriteSoundFile(path, WhiteNoise(2.0, 0.02, 9, 8000, 1), SoundFile::Flac);
    });
    // Reads noise.flac back from the folder, so that seed must be written first.
    corpus.Add("junk-noise.flac", [&](auto& path) {
        WriteWithGarbageBlock(corpus.Path("noise.flac"), path, 1024, 10);
    });
    // Songs no longer than the default start point, down to a few frames.
    corpus.Add("3ms.wav", [&](auto& path) { WriteWav(path, Tone(440.0, 0.003, 0.5, 8000, 1)); });
    corpus.Add("300ms.wav", [&](auto& path) { WriteWav(path, Tone(440.0, 0.3, 0.5, 8000, 1)); });
    corpus.Add("empty.wav", [&](auto& path) { WriteZeroLength(path); });
    corpus.Add("garbage.wav", [&](auto& path) { WriteGarbage(path, 512, 4); });
    if (forAnalysis) {
        // A beat to lock on and fades to find, in as few bytes as will do.
        Pcm clicks = ClickTrack(120.0, 4.0, {}, 8000, 1);
        // At 120 beats a minute a beat comes every 0.5 s, so each fade spans about one beat and
        // the middle three seconds keep their full level. Four seconds also stay under the
        // analysis target's limit of 20.
        FadeIn(clicks, 0.5);
        FadeOut(clicks, 0.5);
        corpus.Add("clicks.wav", [&](auto& path) { WriteWav(path, clicks, WavSample::UInt8); });
    }
}

void Mp3Files(Corpus& corpus, bool forAnalysis) {
    // Without lame the MP3 folders stay empty and the run still succeeds; the analysis folder
    // keeps its other songs.
    if (!LameAvailable()) {
        std::fprintf(stderr, "fuzz-seeds: no lame command, so no MP3 seeds\n");
        return;
    }
    // The rates of these three seeds, 44100, 22050 and 8000 Hz, belong to MPEG-1, MPEG-2 and
    // MPEG-2.5, whose frames differ in layout and size.
    corpus.Add("stereo.mp3",
               [&](auto& path) { WriteMp3(path, Tone(440.0, 0.3, 0.5, 44100, 2), {.kbps = 64}); });
    corpus.Add("mono.mp3",
               [&](auto& path) { WriteMp3(path, Tone(440.0, 0.3, 0.5, 22050, 1), {.kbps = 32}); });
    corpus.Add("low-rate.mp3",
               [&](auto& path) { WriteMp3(path, Tone(440.0, 0.3, 0.5, 8000, 1), {.kbps = 8}); });
    corpus.Add("tagged.mp3", [&](auto& path) {
        Mp3Options options{.kbps = 32, .tag = true};
        options.tagFields = {"Title", "Artist", "Album", "1999", "Comment", 17};
        WriteMp3(path, Tone(440.0, 0.2, 0.5, 22050, 1), options);
    });
    // Built from mono.mp3 above. An ID3v2 tag starts with "ID3", so the analysis target knows this
    // song by its tag instead of by a frame's sync bits.
    corpus.Add("id3v2.mp3",
               [&](auto& path) { WriteWithId3v2(corpus.Path("mono.mp3"), path, 300, 5); });
    Damage(corpus, "stereo.mp3", 6);
    Damage(corpus, "low-rate.mp3", 7);
    corpus.Add("garbage.mp3", [&](auto& path) { WriteGarbage(path, 512, 8); });
    // 32000 Hz, below the decks' rate, with an Info header that claims 2^31 - 1
    // MPEG frames: the length estimate it gives cannot be delivered at 44100 Hz.
    corpus.Add("rate32k.mp3",
               [&](auto& path) { WriteMp3(path, Tone(440.0, 0.3, 0.5, 32000, 2), {.kbps = 64}); });
    // An MPEG-1 Layer III frame holds 1152 samples per channel, so the claim stands for about 2.47
    // million million samples, far more than a 32-bit integer can count.
    corpus.Add("claims-more.mp3",
               [&](auto& path) { WriteClaimingFrames(corpus.Path("rate32k.mp3"), path); });
    if (forAnalysis) {
        corpus.Add("clicks.mp3", [&](auto& path) {
            WriteMp3(path, ClickTrack(120.0, 4.0, {}, 8000, 1), {.kbps = 8});
        });
    }
}

void OptionsFiles(Corpus& corpus) {
    const std::string defaults =
        "useTempolink=1\nuseFadingDetection=1\nmainShowSignal=1\nmainShowAnalyzer=1\n"
        "partnerShowSignal=1\npartnerShowAnalyzer=1\nuseFadeIn=1\nuseFadeOut=1\n"
        "defaultMixingLen=12000\ndefaultFadingLen=5000\ndefaultPitchingLen=15000\n"
        "defaultStartAt=5000\ndefaultStopAt=-5000\nnumLevelBuffers=6\nupdatesPerSecond=10\n"
        "splitPitching=0\nendConfig=1\n\n";
    corpus.Text("defaults.ini", defaults);
    std::string crlf;
    // Puts a carriage return before each newline, so the same settings are also tried with CRLF
    // line ends.
    for (char c : defaults) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    corpus.Text("crlf.ini", crlf);
    corpus.Text("old.ini", "allowMusicMatch=yes\nuseFadeIn=0\nendConfig=1\n");
    corpus.Text("no-end.ini", "useFadeIn=0\nuseFadeOut=0\n");
    corpus.Text("twice.ini", "useFadeIn=1\nuseFadeIn=1\nendConfig=1\n");
    // One number with a letter after it and one with no digits at all.
    corpus.Text("bad-number.ini", "useFadeIn=1x\ndefaultMixingLen=\nendConfig=1\n");
    // The values sit at both ends of a 32-bit integer, at zero, and, with twenty nines, beyond
    // even 64 bits. The options target accepts either a refusal or a stored value that
    // BringIntoRange then corrects.
    corpus.Text("huge.ini",
                "numLevelBuffers=2147483647\nupdatesPerSecond=0\ndefaultMixingLen=-2147483648\n"
                "defaultStartAt=99999999999999999999\nendConfig=1\n");
}

void CommandLines(Corpus& corpus) {
    corpus.Text("plain.txt", "pulsadeck");
    corpus.Text("quoted.txt", "\"/home/dj/my tools/pulsadeck\" set.m3v \"\"");
    corpus.Text("single.txt", "'it''s' \"a \\\" b\"\ttab\nline");
    // Ends inside an open quote, with a backslash that has nothing after it.
    corpus.Text("open-quote.txt", "pulsadeck \"never closed \\");
    // The length is given because a plain literal would stop at the first NUL. The 17 bytes
    // include the literal's own terminator, so the target splits them into five arguments:
    // "pulsadeck", "a b", an empty one, "c" and another empty one.
    corpus.Text("arguments.txt", std::string("pulsadeck\0a b\0\0c", 17));
}

void M3uFiles(Corpus& corpus) {
    // Two relative paths and an absolute one: with the target's folder, a.mp3 must become
    // /music/sets/a.mp3, while /music/c.flac stays as it is.
    corpus.Text("plain.m3u", "a.mp3\nsub/b.wav\n/music/c.flac\n");
    corpus.Text("extended.m3u", "#EXTM3U\r\n#EXTINF:215,Artist - Title\r\nsong.mp3\r\n\r\n");
    // A byte order mark stands before the first comment, a line holds nothing but blanks, and the
    // last line has no newline.
    corpus.Text("bom.m3u8", "\xEF\xBB\xBF#EXTM3U\nch\xC3\xA9rie.mp3\n   \nlast");
    // The 17 bytes are counted out so that the NUL inside the first line is kept.
    corpus.Text("nul.m3u", std::string("a.mp3\0b.mp3\n\r\r\n#\n", 17));
}

void M3vFiles(Corpus& corpus) {
    const std::string block =
        "filename=/music/a.mp3\nmixingLen=12000\nfadingInLen=5000\nfadingOutLen=5000\n"
        "pitchingLen=15000\nuseFadeIn=1\nuseFadeOut=1\nstartAt=5000\nstopAt=-5000\n"
        "useFadeDetect=1\nuseTempolink=1\nsplitPitching=0\nendSong=yes\n\n";
    corpus.Text("two.m3v", block + block);
    std::string crlf;
    for (char c : block) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    corpus.Text("crlf.m3v", crlf);
    corpus.Text("bare.m3v", "filename=x.mp3\nendSong=yes\n");
    // A setting given twice, with a good block after it.
    corpus.Text("twice.m3v", "filename=a.wav\nmixingLen=1\nmixingLen=2\nendSong=yes\n" + block);
    // The second block has no endSong line, and its stopAt is too large for 32 bits.
    corpus.Text("damaged.m3v",
                "filename=a.wav\nallowMusicMatch=1\nstartAt=x\nuseHalfDouble=1\n"
                "endSong=yes\nfilename=b.wav\nstopAt=99999999999999\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds FOLDER\n");
        return 2;
    }
    const fs::path root = argv[1];
    auto corpus = [&](const char* target) {
        Corpus made{root / target};
        // Clears out seeds of earlier runs, along with anything else stored in this target's
        // folder, such as inputs a fuzzing run has added.
        fs::remove_all(made.folder);
        fs::create_directories(made.folder);
        return made;
    };
    try {
        Corpus avifile = corpus("avifile");
        SongFiles(avifile, false);
        Corpus wavreader = corpus("wavreader");
        SongFiles(wavreader, false);
        Corpus mp3decoder = corpus("mp3decoder");
        Mp3Files(mp3decoder, false);
        Corpus mp3reader = corpus("mp3reader");
        Mp3Files(mp3reader, false);
        Corpus analysis = corpus("analysis");
        // Both calls fill the same folder; their file names differ at least in the extension, so
        // neither overwrites the other's seeds.
        SongFiles(analysis, true);
        Mp3Files(analysis, true);
        Corpus options = corpus("options");
        OptionsFiles(options);
        Corpus commandline = corpus("commandline");
        CommandLines(commandline);
        Corpus m3u = corpus("m3u");
        M3uFiles(m3u);
        Corpus m3v = corpus("m3v");
        M3vFiles(m3v);
    } catch (const std::exception& error) {
        // A failing fixture or file operation stops the run here, and the folders filled so far
        // stay on disk.
        std::fprintf(stderr, "fuzz-seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
