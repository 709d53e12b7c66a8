/*
 * Makes test signals in memory and writes them as sound files, intact or deliberately damaged.
 * Most generators add their voices to a mono Track of doubles, which FromTrack rounds to 16 bits
 * and copies to each channel; those with a known beat store its frames beside the samples. WAV
 * files are put together byte by byte, other formats go through libsndfile or the lame program,
 * and the damaging functions rework the bytes of a file already written. Everything random comes
 * from a seeded Noise, so a seed gives the same signal again. The public writers return the path
 * they were given, which lets calls be nested, and throw when writing fails.
 */
#include "support/AudioFixtures.h"

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <stdexcept>

// POSIX leaves this declaration to the program. Run passes it on, so the child gets the
// environment of the tests.
extern char** environ;

namespace fixtures {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// xorshift32: the same sequence on every machine, unlike the standard
// distributions.
class Noise {
  public:
    // A state of 0 would stay 0 through every shift, so seed 0 is replaced by a fixed value.
    explicit Noise(std::uint32_t seed) : state(seed != 0 ? seed : 0x9E3779B9u) {}
    // Uniform in [-1, 1).
    double Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The state is never 0 and stays below 2^32, so the result lies strictly between -1 and 1.
        // Callers that turn it into an array index or a byte rely on 1 never being reached.
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }

  private:
    std::uint32_t state;
};

std::int16_t Clip16(double value) {
    // Halves round upwards: 2.5 gives 3 and -2.5 gives -2. The clamp must come before the cast, as
    // casting a double outside the 16-bit range is undefined; 40000 becomes 32767.
    double rounded = std::floor(value + 0.5);
    return static_cast<std::int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

std::int64_t FramesOf(double seconds, int rate) {
    // Rounds to the nearest frame, and negative times give 0. For example, 0.15 s at 44100 Hz are
    // 6615 frames.
    return std::max<std::int64_t>(0, std::llround(seconds * rate));
}

// A signal under construction, in full-scale units (1.0 = 32767), mono.
struct Track {
    std::vector<double> values;
    explicit Track(std::int64_t frames) : values(static_cast<std::size_t>(frames), 0.0) {}
    // Frames outside the track are dropped, so a voice may start near the end and ring past it
    // without a check of its own.
    void Add(std::int64_t frame, double value) {
        if (frame >= 0 && frame < static_cast<std::int64_t>(values.size())) {
            values[static_cast<std::size_t>(frame)] += value;
        }
    }
};

Pcm FromTrack(const Track& track, int rate, int channels) {
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    pcm.samples.reserve(track.values.size() * static_cast<std::size_t>(channels));
    for (double value : track.values) {
        // 1.0 becomes 32767 and -1.0 becomes -32767. Voices that add up to more are cut off by
        // Clip16 instead of wrapping around.
        std::int16_t sample = Clip16(value * 32767.0);
        for (int c = 0; c < channels; ++c) pcm.samples.push_back(sample);
    }
    return pcm;
}

void AddClick(Track& track, std::int64_t at, const ClickSound& click, int rate) {
    std::int64_t length = std::max<std::int64_t>(1, FramesOf(click.milliseconds / 1000.0, rate));
    // Chosen so that the envelope falls to a thousandth, 60 dB down, over the click's length: with
    // 441 frames it is 6.908 / 441, about 0.0157 per frame. The minimum length of 1 keeps the
    // divisor above 0.
    const double decay = std::log(1000.0) / static_cast<double>(length);
    for (std::int64_t i = 0; i < length; ++i) {
        double envelope = click.amplitude * std::exp(-decay * static_cast<double>(i));
        track.Add(at + i,
                  envelope * std::sin(kTwoPi * click.frequency * static_cast<double>(i) / rate));
    }
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check below also sees a disk error that only shows then.
    // A file that could not be opened ends there too.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

void PutLe(std::string& out, std::uint64_t value, int bytes) {
    // The lowest byte goes first whatever the machine's own order, and bits above the given width
    // are dropped: -2 in two bytes is FE FF.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A canonical RIFF WAVE file around the given sample bytes. dataBytesClaimed is
// what the header says the data chunk holds.
std::string WavFile(int rate, int channels, int bits, int formatTag, const std::string& data,
                    std::uint64_t dataBytesClaimed) {
    const int blockAlign = channels * bits / 8;
    std::string out = "RIFF";
    // The RIFF size counts everything after its own field: 4 bytes of "WAVE", 24 of the format
    // chunk, 8 of the data chunk's head, then the data and its pad byte.
    PutLe(out, 36 + dataBytesClaimed + (dataBytesClaimed & 1), 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);
    PutLe(out, static_cast<std::uint64_t>(formatTag), 2);
    PutLe(out, static_cast<std::uint64_t>(channels), 2);
    PutLe(out, static_cast<std::uint64_t>(rate), 4);
    PutLe(out, static_cast<std::uint64_t>(rate) * static_cast<std::uint64_t>(blockAlign), 4);
    PutLe(out, static_cast<std::uint64_t>(blockAlign), 2);
    PutLe(out, static_cast<std::uint64_t>(bits), 2);
    out += "data";
    // The claimed size, not data.size(), so the header can promise more than follows.
    PutLe(out, dataBytesClaimed, 4);
    out += data;
    // RIFF chunks start at even offsets. The pad byte belongs to the file but is not counted in
    // the data chunk's size.
    if (data.size() & 1) out.push_back('\0');
    return out;
}

std::string IntSampleBytes(int bits, const std::vector<std::int32_t>& samples) {
    std::string data;
    data.reserve(samples.size() * static_cast<std::size_t>(bits / 8));
    for (std::int32_t sample : samples) {
        PutLe(data, static_cast<std::uint32_t>(sample), bits / 8);
    }
    return data;
}

std::string PcmSampleBytes(const Pcm& pcm, WavSample format, int& bits, int& formatTag) {
    std::vector<std::int32_t> values;
    values.reserve(pcm.samples.size());
    // In a WAV header, 1 stands for integer PCM and 3 for IEEE floats.
    formatTag = 1;
    switch (format) {
        case WavSample::UInt8:
            bits = 8;
            // 8-bit WAV is unsigned: -32768 becomes 0, 0 becomes 128 and 32767 becomes 255. The
            // lower 8 bits are lost.
            for (std::int16_t s : pcm.samples) values.push_back((s >> 8) + 128);
            break;
        case WavSample::Int16:
            bits = 16;
            values.assign(pcm.samples.begin(), pcm.samples.end());
            break;
        case WavSample::Int24:
            bits = 24;
            for (std::int16_t s : pcm.samples) values.push_back(s * 256);
            break;
        case WavSample::Int32:
            bits = 32;
            // The 16 bits move to the top of the 32. The extreme, -32768 * 65536 = -2147483648,
            // just fits an int.
            for (std::int16_t s : pcm.samples) values.push_back(s * 65536);
            break;
        case WavSample::Float32: {
            bits = 32;
            formatTag = 3;
            std::string data;
            for (std::int16_t s : pcm.samples) {
                // Dividing by a power of two is exact, so no precision is lost: -32768 becomes
                // -1.0 and 16384 becomes 0.5. This case builds its bytes itself and returns
                // without IntSampleBytes.
                float f = static_cast<float>(s) / 32768.0f;
                std::uint32_t word;
                std::memcpy(&word, &f, 4);
                PutLe(data, word, 4);
            }
            return data;
        }
    }
    return IntSampleBytes(bits, values);
}

// Runs the program with the arguments, no shell involved; true when it exits 0.
bool Run(const std::vector<std::string>& arguments) {
    // Holds pointers into the strings of arguments, which must stay unchanged until the spawn. The
    // list must not be empty, as its first entry is the program, and the spawn call needs the null
    // at the end.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input and output go to /dev/null, while the error stream is inherited, so the program's
    // complaints still reach the test log.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    int status = 0;
    // A signal can interrupt the wait; giving up then would report a failure and leave the child
    // uncollected.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // A program ended by a signal has no exit code and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// lame knows no "--": a path that starts like an option is made relative.
std::string NotAnOption(const std::string& path) {
    return !path.empty() && path[0] == '-' ? "./" + path : path;
}

// A major triad an octave over a chord's root.
constexpr double kBarTriad[3] = {2.0, 2.5198, 2.9966};

// A bar's chord: the root and the triad over it, dying away over frames.
void AddBarChord(Track& track, std::int64_t from, std::int64_t frames, double root, int rate) {
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        double value = 0.25 * std::sin(kTwoPi * root * t);
        // Over a root of 110 Hz these are about 220, 277 and 330 Hz. Root and triad together peak
        // below 0.25 + 3 * 0.06 = 0.43, which leaves room for the drums.
        for (double ratio : kBarTriad) value += 0.06 * std::sin(kTwoPi * root * ratio * t);
        track.Add(from + i, value * std::exp(-t * 0.5));
    }
}

// A kick: a sine falling from 150 Hz to 50 Hz over 150 ms.
void AddKick(Track& track, std::int64_t at, double loud, int rate) {
    double phase = 0.0;
    for (std::int64_t i = 0; i < FramesOf(0.15, rate); ++i) {
        const double t = static_cast<double>(i) / rate;
        // The phase is summed frame by frame because the frequency changes; sin(2 pi f t) with a
        // moving f would sweep wrongly. After 150 ms the pitch is near 51 Hz and the envelope near
        // 0.02.
        phase += kTwoPi * (50.0 + 100.0 * std::exp(-t * 30.0)) / rate;
        track.Add(at + i, loud * std::exp(-t * 25.0) * std::sin(phase));
    }
}

// A bright noise burst (differentiated noise, so its energy sits high): a hat or a snare.
void AddNoiseBurst(Track& track, Noise& noise, std::int64_t at, double seconds, double loud,
                   double decay, int rate) {
    double previous = 0.0;
    for (std::int64_t i = 0; i < FramesOf(seconds, rate); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double value = noise.Next();
        // The difference of two noise values can approach 2, so the peak can approach twice loud.
        // A value is drawn even for frames that Add drops, so the noise that follows does not
        // depend on where the track ends.
        track.Add(at + i, loud * std::exp(-t * decay) * (value - previous));
        previous = value;
    }
}

}  // namespace

Pcm Silence(double seconds, int rate, int channels) {
    return FromTrack(Track(FramesOf(seconds, rate)), rate, channels);
}

Pcm Tone(double frequency, double seconds, double amplitude, int rate, int channels) {
    Track track(FramesOf(seconds, rate));
    for (std::size_t i = 0; i < track.values.size(); ++i) {
        track.values[i] = amplitude * std::sin(kTwoPi * frequency * static_cast<double>(i) / rate);
    }
    return FromTrack(track, rate, channels);
}

Pcm WhiteNoise(double seconds, double amplitude, std::uint32_t seed, int rate, int channels) {
    Noise noise(seed);
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    pcm.samples.resize(static_cast<std::size_t>(FramesOf(seconds, rate) * channels));
    // Each sample of each channel gets its own value, so the channels differ, unlike the signals
    // that pass through FromTrack.
    for (std::int16_t& sample : pcm.samples) sample = Clip16(amplitude * noise.Next() * 32767.0);
    return pcm;
}

Pcm DcOffset(std::int16_t level, double seconds, int rate, int channels) {
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    pcm.samples.assign(static_cast<std::size_t>(FramesOf(seconds, rate) * channels), level);
    return pcm;
}

Pcm ClickTrack(double bpm, double seconds, const ClickSound& click, int rate, int channels,
               double firstBeatSeconds) {
    Track track(FramesOf(seconds, rate));
    std::vector<std::int64_t> beats;
    const double period = 60.0 / bpm;
    for (int k = 0;; ++k) {
        // Each beat is computed from its number, so rounding does not add up: at 130 bpm and 44100
        // Hz with the first beat at 0, the next fall on 20354, 40708 and 61062. The tempo must be
        // above 0, or the end is never reached.
        std::int64_t at = FramesOf(firstBeatSeconds + k * period, rate);
        if (at >= static_cast<std::int64_t>(track.values.size())) break;
        AddClick(track, at, click, rate);
        beats.push_back(at);
    }
    Pcm pcm = FromTrack(track, rate, channels);
    pcm.beats = std::move(beats);
    return pcm;
}

Pcm TempoChange(double bpmBefore, double bpmAfter, double secondsEach, const ClickSound& click,
                int rate, int channels) {
    Track track(FramesOf(2.0 * secondsEach, rate));
    std::vector<std::int64_t> beats;
    double time = 0.0;
    for (; time < secondsEach; time += 60.0 / bpmBefore) {
        std::int64_t at = FramesOf(time, rate);
        AddClick(track, at, click, rate);
        beats.push_back(at);
    }
    // Goes on from the time the first loop stopped at, so the last gap before the change still has
    // the old length. From 120 to 100 bpm with 10 s each, the beats run 9.5, 10.0, 10.6.
    for (; time < 2.0 * secondsEach; time += 60.0 / bpmAfter) {
        std::int64_t at = FramesOf(time, rate);
        // A time just below the end can still round to the frame after the last one; such a beat
        // would be listed without being heard.
        if (at >= static_cast<std::int64_t>(track.values.size())) break;
        AddClick(track, at, click, rate);
        beats.push_back(at);
    }
    Pcm pcm = FromTrack(track, rate, channels);
    pcm.beats = std::move(beats);
    return pcm;
}

Pcm DrumPattern(double bpm, double seconds, std::uint32_t seed, int rate, int channels) {
    Track track(FramesOf(seconds, rate));
    const auto total = static_cast<std::int64_t>(track.values.size());
    // Snare, hats and the final noise floor draw from this one sequence, so an added or moved draw
    // changes all the noise after it.
    Noise noise(seed);
    const double beat = 60.0 / bpm;
    const double bassNotes[4] = {55.0, 55.0, 65.41, 73.42};
    std::vector<std::int64_t> beats;
    for (int k = 0;; ++k) {
        const std::int64_t at = FramesOf(k * beat, rate);
        if (at >= total) break;
        beats.push_back(at);
        // Kick: a sine sweeping down from 150 Hz to 50 Hz, decaying over 150 ms.
        const std::int64_t kick = FramesOf(0.15, rate);
        double phase = 0.0;
        for (std::int64_t i = 0; i < kick; ++i) {
            double t = static_cast<double>(i) / rate;
            double frequency = 50.0 + 100.0 * std::exp(-t * 30.0);
            phase += kTwoPi * frequency / rate;
            track.Add(at + i, 0.7 * std::exp(-t * 25.0) * std::sin(phase));
        }
        // Snare on beats 2 and 4: noise with a 200 Hz body, decaying over 120 ms.
        if (k % 4 == 1 || k % 4 == 3) {
            const std::int64_t snare = FramesOf(0.12, rate);
            for (std::int64_t i = 0; i < snare; ++i) {
                double t = static_cast<double>(i) / rate;
                double body = 0.15 * std::sin(kTwoPi * 200.0 * t);
                track.Add(at + i, std::exp(-t * 35.0) * (0.3 * noise.Next() + body));
            }
        }
        // Hi-hat on the off-beat: 30 ms of differentiated (bright) noise.
        AddNoiseBurst(track, noise, FramesOf((k + 0.5) * beat, rate), 0.03, 0.12, 120.0, rate);
        // Bass: a sawtooth note per beat, for 90 % of the beat.
        const double frequency = bassNotes[k % 4];
        const std::int64_t note = FramesOf(0.9 * beat, rate);
        for (std::int64_t i = 0; i < note; ++i) {
            double t = static_cast<double>(i) / rate;
            // The distance to the nearest whole number of periods, doubled: a ramp from -1 to 1 in
            // each period.
            double saw = 2.0 * (t * frequency - std::floor(t * frequency + 0.5));
            track.Add(at + i, 0.2 * std::exp(-t * 3.0) * saw);
        }
    }
    // A faint noise over the whole track, so the gaps between the drums are not digital silence.
    for (double& value : track.values) value += 0.01 * noise.Next();
    Pcm pcm = FromTrack(track, rate, channels);
    pcm.beats = std::move(beats);
    return pcm;
}

BarsSong MakeBarsSong(double bpm, int bars, double quietSeconds, std::uint32_t seed, int rate,
                      int channels, int beatsPerBar) {
    const double beat = 60.0 / bpm;
    // The song runs two beats past its last bar. At 120 bpm, 8 bars of 4 beats after 2 s of quiet
    // make 2 + 34 * 0.5 = 19 s.
    const double length = quietSeconds + (bars * beatsPerBar + 2) * beat;
    Track track(FramesOf(length, rate));
    Noise noise(seed);
    // Roots of the four chords, Hz.
    const double roots[4] = {110.0, 87.31, 130.81, 98.0};
    BarsSong song;
    // The quiet lead: the first chord held, soft.
    const std::int64_t lead = FramesOf(quietSeconds, rate);
    for (std::int64_t i = 0; i < lead; ++i) {
        const double t = static_cast<double>(i) / rate;
        double value = 0.0;
        for (double ratio : kBarTriad) value += std::sin(kTwoPi * roots[0] * ratio * t);
        // Three sines at 0.006 stay below 0.018, far under the bars that follow.
        track.Add(i, 0.006 * value);
    }
    for (int bar = 0; bar < bars; ++bar) {
        const double barAt = quietSeconds + bar * beatsPerBar * beat;
        const double root = roots[bar % 4];
        // Hats play in bars 0-15, rest in 16-31 and so on. The change falls on the same bars that
        // are listed as phrase starts below.
        const bool hats = (bar / 16) % 2 == 0;
        // The chord of the bar, held over it.
        const std::int64_t from = FramesOf(barAt, rate);
        AddBarChord(track, from, FramesOf(beatsPerBar * beat, rate), root, rate);
        for (int b = 0; b < beatsPerBar; ++b) {
            const std::int64_t at = FramesOf(barAt + b * beat, rate);
            song.pcm.beats.push_back(at);
            if (b == 0) song.downbeats.push_back(at);
            if (b == 0 && bar % 16 == 0) song.phrases.push_back(at);
            // The first beat's kick is twice as loud as the others, which together with the chord
            // change marks where the bar begins.
            AddKick(track, at, b == 0 ? 0.6 : 0.3, rate);
            if (!hats) continue;
            AddNoiseBurst(track, noise, FramesOf(barAt + (b + 0.5) * beat, rate), 0.03, 0.2, 120.0,
                          rate);
        }
    }
    // The beats were gathered in song.pcm itself. The lambda runs to its end before the
    // assignment, so they are moved out before the new Pcm replaces the old.
    song.pcm = [&] {
        Pcm pcm = FromTrack(track, rate, channels);
        pcm.beats = std::move(song.pcm.beats);
        return pcm;
    }();
    return song;
}

BarsSong MakeDrumSong(const BarPattern& pattern, double bpm, int bars, std::uint32_t seed, int rate,
                      int channels) {
    const double beat = 60.0 / bpm;
    // Two beats lie in front of the first bar and none behind the last: at 120 bpm the first
    // downbeat is at 1.0 s.
    Track track(FramesOf((bars * 4 + 2) * beat, rate));
    Noise noise(seed);
    const double roots[4] = {110.0, 87.31, 130.81, 98.0};
    // Where each bar's chord starts; the first from the song's start.
    const auto chordAt = [&](int bar) {
        const double barAt = 2 * beat + bar * 4 * beat;
        if (bar == 0) return 0.0;
        // With earlyChordEvery at 4, the chords of bars 4, 8, 12 and so on enter one beat before
        // their downbeat, while drums and listed downbeats stay in place. 0 turns this off.
        const bool early = pattern.earlyChordEvery > 0 && bar % pattern.earlyChordEvery == 0;
        return early ? barAt - beat : barAt;
    };
    BarsSong song;
    for (int bar = 0; bar < bars; ++bar) {
        const double barAt = 2 * beat + bar * 4 * beat;
        const std::int64_t from = FramesOf(chordAt(bar), rate);
        // Each chord lasts until the next one starts, even an early one, so chords never overlap.
        // For the last bar this asks for the start of a bar that is not played.
        AddBarChord(track, from, FramesOf(chordAt(bar + 1), rate) - from, roots[bar % 4], rate);
        const double kicks[4] = {pattern.kickOnOne, pattern.kickOnTwoAndFour, pattern.kickOnThree,
                                 pattern.kickOnTwoAndFour};
        for (int b = 0; b < 4; ++b) {
            const std::int64_t at = FramesOf(barAt + b * beat, rate);
            song.pcm.beats.push_back(at);
            if (b == 0) song.downbeats.push_back(at);
            if (kicks[b] > 0.0) AddKick(track, at, kicks[b], rate);
            // With snareOnTwoAndFour the odd b, beats 2 and 4, get the burst; without it beats 1
            // and 3 do. Beat and kick are already placed, so only the burst is skipped.
            if ((b % 2 == 1) != pattern.snareOnTwoAndFour) continue;
            AddNoiseBurst(track, noise, at, 0.12, 0.4, 30.0, rate);
        }
    }
    Pcm pcm = FromTrack(track, rate, channels);
    pcm.beats = std::move(song.pcm.beats);
    song.pcm = std::move(pcm);
    return song;
}

// Works on its own copy of the song and leaves the beat lists as they are. Each quiet bar ends at
// the next downbeat, so quietBars must be smaller than the number of downbeats. A loudBar outside
// the quiet bars exempts none.
BarsSong WithQuietLead(BarsSong song, int quietBars, int loudBar) {
    const auto bar = [&](int n) { return song.downbeats[static_cast<std::size_t>(n)]; };
    for (int n = 0; n < quietBars; ++n) {
        if (n == loudBar) continue;
        // Bar 0 is taken from the start of the song, so whatever sounds before the first downbeat
        // becomes quiet too.
        const std::int64_t from = n == 0 ? 0 : bar(n);
        for (std::int64_t f = from * song.pcm.channels; f < bar(n + 1) * song.pcm.channels; ++f) {
            auto& sample = song.pcm.samples[static_cast<std::size_t>(f)];
            // A tenth of the level, 20 dB down. The division cuts towards zero, so samples from -9
            // to 9 become silent.
            sample = static_cast<std::int16_t>(sample / 10);
        }
    }
    return song;
}

Pcm Pad(double seconds, std::uint32_t seed, int rate, int channels) {
    Track track(FramesOf(seconds, rate));
    Noise noise(seed);
    const double roots[5] = {220.0, 246.94, 196.0, 174.61, 261.63};
    const double ratios[3] = {1.0, 1.2599, 1.4983};  // a major triad
    // One running phase for each of the six voices. It carries on through a chord change, so the
    // wave bends to the new pitch without a jump that would sound like an onset.
    double phases[3][2] = {};
    std::int64_t next = 0;
    int chord = 0;
    const auto total = static_cast<std::int64_t>(track.values.size());
    for (std::int64_t i = 0; i < total; ++i) {
        if (i == next) {
            // The random part is 0 to 3, so the step is 1 to 4 of 5 chords and the same chord
            // never follows itself. The first change comes at frame 0, since next starts there.
            chord = (chord + 1 + static_cast<int>((noise.Next() + 1.0) * 2.0)) % 5;
            // Chords last between 3 and 8 seconds.
            next += FramesOf(3.0 + 2.5 * (noise.Next() + 1.0), rate);
        }
        const double t = static_cast<double>(i) / rate;
        // Two slow swells of unrelated periods.
        const double swell =
            0.55 + 0.25 * std::sin(kTwoPi * t / 5.3) + 0.2 * std::sin(kTwoPi * t / 8.9);
        double value = 0.0;
        for (int n = 0; n < 3; ++n) {
            for (int d = 0; d < 2; ++d) {
                // The second voice of each note is 0.3 % sharp and beats slowly against the first:
                // at 220 Hz about 0.66 times a second.
                const double frequency = roots[chord] * ratios[n] * (d == 0 ? 1.0 : 1.003);
                phases[n][d] += kTwoPi * frequency / rate;
                value += std::sin(phases[n][d]);
            }
        }
        // The swell moves between 0.1 and 1.0 and six sines reach at most 6, so the peak stays
        // below 0.36.
        track.Add(i, 0.06 * swell * value);
    }
    return FromTrack(track, rate, channels);
}

Pcm NoiseSwells(double seconds, std::uint32_t seed, int rate, int channels) {
    Track track(FramesOf(seconds, rate));
    Noise noise(seed);
    const auto total = static_cast<std::int64_t>(track.values.size());
    std::int64_t spanStart = 0;
    // A first span of a single frame, silent because its sine is 0. The first random span is drawn
    // at frame 1.
    std::int64_t spanLength = 1;
    double low = 0.0;
    for (std::int64_t i = 0; i < total; ++i) {
        if (i == spanStart + spanLength) {
            spanStart = i;
            // Spans last 2 to 7 seconds.
            spanLength = FramesOf(2.0 + 2.5 * (noise.Next() + 1.0), rate);
        }
        const double x = static_cast<double>(i - spanStart) / static_cast<double>(spanLength);
        // Half a sine wave over the span, squared below: the level rises from 0 and returns to it,
        // so neighbouring spans meet in silence without a click.
        const double level = std::sin(std::numbers::pi * x);
        low += 0.05 * (noise.Next() - low);  // a gentle low-pass
        track.Add(i, 0.5 * level * level * low * 3.0);
    }
    return FromTrack(track, rate, channels);
}

Pcm RubatoNotes(double seconds, std::uint32_t seed, int rate, int channels) {
    Track track(FramesOf(seconds, rate));
    Noise noise(seed);
    const double scale[7] = {261.63, 293.66, 329.63, 349.23, 392.0, 440.0, 493.88};
    double time = 0.2;
    while (time < seconds) {
        // The product stays below 6.98, so the index is 0 to 6.
        const double frequency = scale[static_cast<int>((noise.Next() + 1.0) * 3.49)];
        const std::int64_t at = FramesOf(time, rate);
        const std::int64_t length = FramesOf(0.8, rate);
        for (std::int64_t i = 0; i < length; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double value =
                std::sin(kTwoPi * frequency * t) + 0.4 * std::sin(kTwoPi * 2.0 * frequency * t);
            track.Add(at + i, 0.3 * std::exp(-t * 6.0) * value);
        }
        // The next note comes 0.25 to 1.6 seconds later, with no common pulse. Notes last 0.8
        // seconds, so close ones overlap.
        time += 0.25 + 0.675 * (noise.Next() + 1.0);
    }
    // The beat list stays empty, as this music has no beat to find.
    return FromTrack(track, rate, channels);
}

void FadeIn(Pcm& pcm, double seconds) {
    const std::int64_t length = std::min(FramesOf(seconds, pcm.rate), pcm.Frames());
    for (std::int64_t f = 0; f < length; ++f) {
        // The first frame gets gain 0 and the last one of the fade just under 1. With a length of
        // 0 the loop does not run, so nothing is divided by 0.
        double gain = static_cast<double>(f) / static_cast<double>(length);
        for (int c = 0; c < pcm.channels; ++c) {
            auto& sample = pcm.samples[static_cast<std::size_t>(f * pcm.channels + c)];
            sample = Clip16(sample * gain);
        }
    }
}

void FadeOut(Pcm& pcm, double seconds) {
    const std::int64_t frames = pcm.Frames();
    const std::int64_t length = std::min(FramesOf(seconds, pcm.rate), frames);
    for (std::int64_t i = 0; i < length; ++i) {
        const std::int64_t f = frames - length + i;
        // The mirror of FadeIn, reaching exactly 0 on the last frame: a fade over 4 frames has the
        // gains 0.75, 0.5, 0.25 and 0.
        double gain = static_cast<double>(length - 1 - i) / static_cast<double>(length);
        for (int c = 0; c < pcm.channels; ++c) {
            auto& sample = pcm.samples[static_cast<std::size_t>(f * pcm.channels + c)];
            sample = Clip16(sample * gain);
        }
    }
}

void MixInto(Pcm& pcm, const Pcm& other, double gain, std::int64_t atFrame) {
    if (other.rate != pcm.rate || other.channels != pcm.channels) {
        throw std::invalid_argument("MixInto: rate or channels differ");
    }
    const std::int64_t end = atFrame + other.Frames();
    // The target grows with silence when the other signal reaches past its end, but never shrinks.
    // atFrame must not be negative, as it becomes an index below.
    if (end > pcm.Frames()) pcm.samples.resize(static_cast<std::size_t>(end * pcm.channels), 0);
    for (std::size_t i = 0; i < other.samples.size(); ++i) {
        auto& sample = pcm.samples[static_cast<std::size_t>(atFrame * pcm.channels) + i];
        sample = Clip16(sample + gain * other.samples[i]);
    }
    for (std::int64_t b : other.beats) pcm.beats.push_back(b + atFrame);
    // The added beats may lie between those already there. Sorting restores the order; beats on
    // the same frame are both kept.
    std::sort(pcm.beats.begin(), pcm.beats.end());
}

Pcm Concatenate(const Pcm& a, const Pcm& b) {
    if (a.rate != b.rate || a.channels != b.channels) {
        throw std::invalid_argument("Concatenate: rate or channels differ");
    }
    Pcm out = a;
    out.samples.insert(out.samples.end(), b.samples.begin(), b.samples.end());
    // Shifted by the length of the first part, so two ordered lists give an ordered one.
    for (std::int64_t beat : b.beats) out.beats.push_back(beat + a.Frames());
    return out;
}

std::string WriteWav(const std::string& path, const Pcm& pcm, WavSample format) {
    int bits = 16;
    int formatTag = 1;
    std::string data = PcmSampleBytes(pcm, format, bits, formatTag);
    WriteBytes(path, WavFile(pcm.rate, pcm.channels, bits, formatTag, data, data.size()));
    return path;
}

std::string WriteWavInts(const std::string& path, int rate, int channels, int bits,
                         const std::vector<std::int32_t>& samples) {
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        throw std::invalid_argument("WriteWavInts: bits must be 8, 16, 24 or 32");
    }
    // The values are stored as given, without an offset: for 8 bits the caller passes 0 to 255
    // with silence at 128. Channels are interleaved.
    std::string data = IntSampleBytes(bits, samples);
    WriteBytes(path, WavFile(rate, channels, bits, 1, data, data.size()));
    return path;
}

std::string WriteWavFloats(const std::string& path, int rate, int channels,
                           const std::vector<float>& samples) {
    std::string data;
    for (float f : samples) {
        std::uint32_t word;
        std::memcpy(&word, &f, 4);
        PutLe(data, word, 4);
    }
    // Floats are written unclipped, so a test can store values beyond full scale.
    WriteBytes(path, WavFile(rate, channels, 32, 3, data, data.size()));
    return path;
}

std::string WriteWavClaimingMore(const std::string& path, const Pcm& pcm,
                                 std::int64_t extraFrames) {
    int bits = 16;
    int formatTag = 1;
    std::string data = PcmSampleBytes(pcm, WavSample::Int16, bits, formatTag);
    // A frame has 2 bytes per channel: 50000 extra stereo frames add 200000 bytes to the claim,
    // and none to the file.
    std::uint64_t claimed = data.size() + static_cast<std::uint64_t>(extraFrames) *
                                              static_cast<std::uint64_t>(pcm.channels) * 2;
    WriteBytes(path, WavFile(pcm.rate, pcm.channels, bits, formatTag, data, claimed));
    return path;
}

std::string WriteSoundFile(const std::string& path, const Pcm& pcm, SoundFile type) {
    SF_INFO info{};
    info.samplerate = pcm.rate;
    info.channels = pcm.channels;
    switch (type) {
        case SoundFile::Aiff:
            info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
            break;
        case SoundFile::Flac:
            info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
            break;
        case SoundFile::OggVorbis:
            info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
            break;
        case SoundFile::OggOpus:
            info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
            break;
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        // Without an open file there is no handle to ask, and libsndfile reports the last failed
        // open for a null one.
        throw std::runtime_error("libsndfile cannot write " + path + ": " + sf_strerror(nullptr));
    }
    // This call counts frames, not single samples, and so does the result compared below. The file
    // is closed before that check, so a short write does not leave it open.
    sf_count_t written = sf_writef_short(file, pcm.samples.data(), pcm.Frames());
    sf_close(file);
    if (written != pcm.Frames()) throw std::runtime_error("short write to " + path);
    return path;
}

bool LameAvailable() {
    // The program is started once per test process, and later calls reuse the answer.
    static const bool available = Run({"lame", "--version"});
    return available;
}

std::string WriteMp3(const std::string& path, const Pcm& pcm, const Mp3Options& options) {
    if (pcm.channels != 1 && pcm.channels != 2) {
        throw std::invalid_argument("WriteMp3: lame takes 1 or 2 channels");
    }
    const std::string wav = path + ".source.wav";
    WriteWav(wav, pcm, WavSample::Int16);
    char resample[32];
    // lame takes the rate in kHz: 44100 becomes "44.1" and 11025 becomes "11.025". Naming the
    // source's own rate keeps lame from choosing a lower one at small bit rates.
    std::snprintf(resample, sizeof resample, "%g", pcm.rate / 1000.0);
    std::vector<std::string> arguments = {"lame",
                                          "--quiet",
                                          "--cbr",
                                          "-b",
                                          std::to_string(options.kbps),
                                          "-m",
                                          pcm.channels == 1 ? "m" : "j",
                                          "--resample",
                                          resample,
                                          "--noreplaygain"};
    if (options.tag) {
        const Id3v1& t = options.tagFields;
        for (const char* field :
             {"--id3v1-only", "--tt", t.title.c_str(), "--ta", t.artist.c_str(), "--tl",
              t.album.c_str(), "--ty", t.year.c_str(), "--tc", t.comment.c_str()}) {
            arguments.push_back(field);
        }
        arguments.push_back("--tg");
        arguments.push_back(std::to_string(t.genre));
    }
    arguments.push_back(NotAnOption(wav));
    arguments.push_back(NotAnOption(path));
    const bool ok = Run(arguments);
    // The intermediate WAV goes away before the result is checked, so a failed run does not leave
    // it behind.
    std::remove(wav.c_str());
    if (!ok) throw std::runtime_error("lame failed to write " + path);
    return path;
}

std::string WriteWithId3v2(const std::string& source, const std::string& path, std::size_t bytes,
                           std::uint32_t seed) {
    // ID3v2.3: "ID3", version 3.0, no flags, the tag size in 7-bit bytes; then one
    // PRIV frame: id, 32-bit size, flags, owner text with its zero, the data.
    const std::string owner = std::string("pulsadeck-fixture") + '\0';
    Noise noise(seed);
    std::string body;
    for (std::size_t i = 0; i < bytes; ++i) {
        // The product lies above 0 and below 256, so each byte value from 0 to 255 can occur.
        body.push_back(static_cast<char>(static_cast<int>((noise.Next() + 1.0) * 128.0)));
    }
    const std::size_t frameSize = owner.size() + body.size();
    std::string frame = "PRIV";
    // The frame size is a plain big-endian number without the frame's own 10-byte head. For 1000
    // data bytes it is 1018, as the owner text with its zero takes 18.
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame.push_back(static_cast<char>((frameSize >> shift) & 0xFF));
    }
    frame += std::string(2, '\0') + owner + body;
    std::string tag = "ID3";
    tag += std::string{'\3', '\0', '\0'};
    // The tag size uses 7 bits per byte, highest first, so no byte of it can look like an MPEG
    // sync. It counts the whole frame but not the tag's 10-byte head: 1000 would be 0, 0, 7, 104.
    for (int shift = 21; shift >= 0; shift -= 7) {
        tag.push_back(static_cast<char>((frame.size() >> shift) & 0x7F));
    }
    // The source is read completely before the target is opened, so both may be the same path.
    WriteBytes(path, tag + frame + ReadFileBytes(source));
    return path;
}

std::string WriteZeroLength(const std::string& path) {
    WriteBytes(path, std::string());
    return path;
}

std::string WriteGarbage(const std::string& path, std::size_t bytes, std::uint32_t seed) {
    Noise noise(seed);
    std::string data(bytes, '\0');
    for (char& c : data) c = static_cast<char>(static_cast<int>((noise.Next() + 1.0) * 128.0));
    WriteBytes(path, data);
    return path;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // Takes the bytes straight from the stream buffer, so white space and zero bytes are kept. An
    // empty file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WriteTruncatedCopy(const std::string& source, const std::string& path,
                               std::size_t keepBytes) {
    std::string data = ReadFileBytes(source);
    // The minimum matters: resize would otherwise lengthen a shorter file with zero bytes.
    data.resize(std::min(keepBytes, data.size()));
    WriteBytes(path, data);
    return path;
}

std::string WriteWithGarbageBlock(const std::string& source, const std::string& path,
                                  std::size_t bytes, std::uint32_t seed, std::int64_t offset) {
    std::string data = ReadFileBytes(source);
    // A negative offset means the middle of the file, and one past the end appends.
    std::size_t at =
        offset < 0 ? data.size() / 2 : std::min(static_cast<std::size_t>(offset), data.size());
    Noise noise(seed);
    std::string garbage(bytes, '\0');
    for (char& c : garbage) c = static_cast<char>(static_cast<int>((noise.Next() + 1.0) * 128.0));
    // Inserted, not written over: the file grows by the garbage and all of its own bytes remain,
    // the later ones moved back.
    data.insert(at, garbage);
    WriteBytes(path, data);
    return path;
}

}  // namespace fixtures
