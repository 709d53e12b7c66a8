#pragma once

// Deterministic audio fixtures for the tests: signals made in memory as 16-bit
// PCM, and writers that store them as WAV (our own RIFF writer, so the song-file
// service is tested against files it did not write), AIFF, FLAC and Ogg (through
// libsndfile) or MP3 (through the lame command), plus damaged files.
//
// Every generator gives the same samples on every run; noise takes a seed. Writers
// throw std::runtime_error when they cannot write the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// Interleaved signed 16-bit PCM in memory.
struct Pcm {
    int rate = 44100;
    int channels = 2;
    std::vector<std::int16_t> samples;
    // Frames at which a generator placed an onset (a click, a kick drum), in
    // increasing order; what a beat tracker should find.
    std::vector<std::int64_t> beats;

    std::int64_t Frames() const {
        return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0;
    }
    std::int16_t At(std::int64_t frame, int channel) const {
        return samples[static_cast<std::size_t>(frame * channels + channel)];
    }
};

// The click of a click track: a tone burst of the given frequency whose amplitude
// (0..1 of full scale) decays exponentially, by 60 dB over its length.
struct ClickSound {
    double frequency = 1000.0;
    double milliseconds = 30.0;
    double amplitude = 0.8;
};

// Amplitudes are fractions of full scale (0..1); every channel gets the same
// signal unless said otherwise.
Pcm Silence(double seconds, int rate = 44100, int channels = 2);
Pcm Tone(double frequency, double seconds, double amplitude = 0.5, int rate = 44100,
         int channels = 2);
// Uniform white noise from a fixed generator: the same seed gives the same
// samples. Each channel gets its own noise.
Pcm WhiteNoise(double seconds, double amplitude, std::uint32_t seed, int rate = 44100,
               int channels = 2);
// A constant sample value.
Pcm DcOffset(std::int16_t level, double seconds, int rate = 44100, int channels = 2);
// Clicks at the given tempo, the first one at firstBeatSeconds; beats lists them.
Pcm ClickTrack(double bpm, double seconds, const ClickSound& click = {}, int rate = 44100,
               int channels = 2, double firstBeatSeconds = 0.0);
// A click track at bpmBefore for secondsEach, then at bpmAfter for secondsEach;
// the first click of the second half falls one beat of the old tempo after the
// last click of the first half.
Pcm TempoChange(double bpmBefore, double bpmAfter, double secondsEach, const ClickSound& click = {},
                int rate = 44100, int channels = 2);
// A dance pattern: a kick drum on every beat (listed in beats), a noise snare on
// beats 2 and 4, noise hi-hats on the off-beats, a bass line of sawtooth notes
// and a little background noise, all from the seed.
Pcm DrumPattern(double bpm, double seconds, std::uint32_t seed, int rate = 44100, int channels = 2);

// A song of known bars and phrases: bars of four beats (or beatsPerBar) at the tempo, after
// quietSeconds of a soft held chord (about 30 dB below the rest; 0 for none).
// A kick on every beat, twice as loud on each bar's first; one chord per bar
// (a bass note and a triad above it) from a progression of four, so the harmony
// changes on every bar line; hi-hats on the off-beats that come in for 16 bars
// and leave for 16, so the texture changes with every phrase of 16 bars. beats
// lists every kick, downbeats the first beat of each bar, phrases the first
// beat of every 16th bar from the first.
struct BarsSong {
    Pcm pcm;
    std::vector<std::int64_t> downbeats;
    std::vector<std::int64_t> phrases;
};
BarsSong MakeBarsSong(double bpm, int bars, double quietSeconds, std::uint32_t seed,
                      int rate = 44100, int channels = 2, int beatsPerBar = 4);
// The song with its first quietBars bars 20 dB softer, all but bar loudBar: a
// quiet lead with one loud bar in it, as a hit or a fill in an intro.
BarsSong WithQuietLead(BarsSong song, int quietBars, int loudBar);

// MakeDrumSong: bars of four at bpm after two beats of lead, each bar with a
// chord of its own held to the next chord, kicks and a snare as the pattern
// says. beats lists every beat; phrases stays empty.
struct BarPattern {
    // Every n-th bar's chord (n this, 0 none) arrives a beat early, on the last
    // beat of the bar before: harmony ahead of the bar line, as in blues.
    int earlyChordEvery = 0;
    bool snareOnTwoAndFour = true;  // else on one and three
    double kickOnOne = 0.6;         // loudness of each kick, 0 none
    double kickOnThree = 0.15;
    double kickOnTwoAndFour = 0.0;
};
BarsSong MakeDrumSong(const BarPattern& pattern, double bpm, int bars, std::uint32_t seed,
                      int rate = 44100, int channels = 2);

// Material without a steady beat, on which no tempo should be locked:
// Pad: a held chord of a few detuned tones whose loudness swells and ebbs
// slowly (every few seconds), chords changing at irregular times.
Pcm Pad(double seconds, std::uint32_t seed, int rate = 44100, int channels = 2);
// NoiseSwells: filtered noise rising and falling over irregular spans of 2 to 7 s.
Pcm NoiseSwells(double seconds, std::uint32_t seed, int rate = 44100, int channels = 2);
// RubatoNotes: plucked notes at irregular times (gaps of 0.25 to 1.6 s drawn
// from the seed, no two alike), as a free-time solo.
Pcm RubatoNotes(double seconds, std::uint32_t seed, int rate = 44100, int channels = 2);

// Linear fades over the first / last seconds of the signal (from and to silence).
void FadeIn(Pcm& pcm, double seconds);
void FadeOut(Pcm& pcm, double seconds);
// Adds other (same rate and channels) times gain into pcm from the given frame
// on, saturating; pcm grows when other reaches past its end. Beats are merged.
void MixInto(Pcm& pcm, const Pcm& other, double gain = 1.0, std::int64_t atFrame = 0);
// b after a (same rate and channels); b's beats are shifted.
Pcm Concatenate(const Pcm& a, const Pcm& b);

// Sample formats of the WAV writer.
enum class WavSample { UInt8, Int16, Int24, Int32, Float32 };

// Writes the PCM as a canonical WAV file in the given sample format. Wider
// formats hold the 16-bit value exactly (value << 8, value << 16, value / 32768);
// 8-bit holds (value >> 8) + 128. Returns the path.
std::string WriteWav(const std::string& path, const Pcm& pcm, WavSample format = WavSample::Int16);
// Writes samples given in the format's own range: bits 8 (0..255), 16, 24 or 32
// (signed). For tests of the conversion of exact sample values.
std::string WriteWavInts(const std::string& path, int rate, int channels, int bits,
                         const std::vector<std::int32_t>& samples);
std::string WriteWavFloats(const std::string& path, int rate, int channels,
                           const std::vector<float>& samples);
// A WAV file whose header claims extraFrames more frames than follow.
std::string WriteWavClaimingMore(const std::string& path, const Pcm& pcm, std::int64_t extraFrames);

// Containers written through libsndfile: AIFF 16-bit, FLAC 16-bit, Ogg Vorbis,
// Ogg Opus (Opus needs 8000, 12000, 16000, 24000 or 48000 Hz).
enum class SoundFile { Aiff, Flac, OggVorbis, OggOpus };
std::string WriteSoundFile(const std::string& path, const Pcm& pcm, SoundFile type);

// An ID3v1 tag as lame writes it.
struct Id3v1 {
    std::string title, artist, album, year, comment;
    int genre = 12;  // "Other"
};

struct Mp3Options {
    int kbps = 128;    // constant bit rate
    bool tag = false;  // append an ID3v1 tag (and only that)
    Id3v1 tagFields;
};

// Encodes the PCM (1 or 2 channels) with lame at the PCM's rate. lame runs with
// a fixed argument list, without a shell. Returns the path.
std::string WriteMp3(const std::string& path, const Pcm& pcm, const Mp3Options& options = {});
// True when the lame command is available.
bool LameAvailable();

// A copy of an MP3 file with an ID3v2 tag of about `bytes` bytes in front (a
// private frame of seeded bytes, as large cover art would be).
std::string WriteWithId3v2(const std::string& source, const std::string& path, std::size_t bytes,
                           std::uint32_t seed);

// Damaged files.
std::string WriteZeroLength(const std::string& path);
std::string WriteGarbage(const std::string& path, std::size_t bytes, std::uint32_t seed);
// A copy of source holding only its first keepBytes bytes.
std::string WriteTruncatedCopy(const std::string& source, const std::string& path,
                               std::size_t keepBytes);
// A copy of source with `bytes` bytes of seeded garbage inserted at the given
// offset (the middle of the file for an offset of -1).
std::string WriteWithGarbageBlock(const std::string& source, const std::string& path,
                                  std::size_t bytes, std::uint32_t seed, std::int64_t offset = -1);

// Reads a whole file into memory (for tests that look at bytes).
std::string ReadFileBytes(const std::string& path);

}  // namespace fixtures
