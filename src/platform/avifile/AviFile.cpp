#include "platform/avifile/AviFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/kernel/Kernel.h"

namespace platform {

namespace {

constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr WORD kFormatTagPcm = 1;
// Frames converted per libsndfile call: bounds the scratch buffers.
constexpr sf_count_t kChunkFrames = 4096;

// How samples come from libsndfile: as shorts where that is exact (8- and 16-bit
// sources), as left-aligned ints for other integers, as floats for 24-bit and
// floating-point sources (libsndfile's float-to-short read does not scale).
enum class SampleRead { Short, Int, Float };

// One opened sound file, shared by the file handle and its streams.
struct SoundFile {
    SNDFILE* file = nullptr;
    SF_INFO info{};
    SampleRead read = SampleRead::Int;
    int outChannels = 2;
    int outBits = 16;
    LONG frames = 0;
    sf_count_t position = 0;  // libsndfile's read position, in frames
    std::string typeName;
    // The file's descriptor (libsndfile's, -1 when unknown) and its size when it
    // was opened: a file smaller now was cut short.
    int fd = -1;
    off_t openedSize = 0;
    // Streams of one file may be read from different threads.
    std::mutex mutex;

    bool CutShort() const {
        struct stat status {};
        return fd >= 0 && fstat(fd, &status) == 0 && status.st_size < openedSize;
    }

    ~SoundFile() {
        if (file != nullptr) sf_close(file);
    }
    int BlockAlign() const { return outChannels * outBits / 8; }
};

}  // namespace

struct AviFileObject {
    std::shared_ptr<SoundFile> sound;
};

struct AviStreamObject {
    std::shared_ptr<SoundFile> sound;
    std::vector<short> shorts;
    std::vector<int> ints;
    std::vector<float> floats;
};

namespace {

std::atomic<int> initCount{0};

// Every live handle; a handle not in here is refused.
std::mutex registryMutex;
std::unordered_set<const void*> liveHandles;

void Register(const void* handle) {
    std::lock_guard lock(registryMutex);
    liveHandles.insert(handle);
}

bool Unregister(const void* handle) {
    std::lock_guard lock(registryMutex);
    return liveHandles.erase(handle) == 1;
}

bool IsLive(const void* handle) {
    if (handle == nullptr) return false;
    std::lock_guard lock(registryMutex);
    return liveHandles.count(handle) == 1;
}

HRESULT Fail(HRESULT result, DWORD lastError) {
    SetLastError(lastError);
    return result;
}

SampleRead ReadKind(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
            return SampleRead::Short;
        // libsndfile reads 24-bit samples faster as floats than as ints, and
        // exactly: they fit the float's mantissa and are scaled by a power of 2.
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return SampleRead::Float;
        default:
            return SampleRead::Int;
    }
}

bool IsEightBit(int format) {
    int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8;
}

template <typename Sample>
sf_count_t ReadInto(std::vector<Sample>& scratch, std::size_t samples, SNDFILE* file,
                    sf_count_t frames, sf_count_t (*read)(SNDFILE*, Sample*, sf_count_t)) {
    if (scratch.size() < samples) scratch.resize(samples);
    return read(file, scratch.data(), frames);
}

// Reads up to `frames` frames at the current position into the stream's scratch
// buffer; returns the frames read.
sf_count_t ReadRaw(SoundFile& sound, AviStreamObject& stream, sf_count_t frames) {
    const auto samples = static_cast<std::size_t>(frames * sound.info.channels);
    sf_count_t got = 0;
    switch (sound.read) {
        case SampleRead::Short:
            got = ReadInto(stream.shorts, samples, sound.file, frames, sf_readf_short);
            break;
        case SampleRead::Int:
            got = ReadInto(stream.ints, samples, sound.file, frames, sf_readf_int);
            break;
        case SampleRead::Float:
            got = ReadInto(stream.floats, samples, sound.file, frames, sf_readf_float);
            break;
    }
    got = std::max<sf_count_t>(got, 0);
    sound.position += got;
    return got;
}

// Whether libsndfile's frame count holds: its last frame can be read.
bool LastFrameReads(SoundFile& sound) {
    const sf_count_t claimed = sound.info.frames;
    if (claimed == 0) return true;
    if (claimed < 0 || claimed == SF_COUNT_MAX) return false;
    if (sf_seek(sound.file, claimed - 1, SEEK_SET) != claimed - 1) return false;
    std::vector<float> frame(static_cast<std::size_t>(sound.info.channels));
    return sf_readf_float(sound.file, frame.data(), 1) == 1;
}

// libsndfile writes the text of a failed open into one buffer of its own,
// shared by every thread, so opens are made one at a time: the tools open
// songs from several threads at once.
std::mutex openGuard;

SNDFILE* OpenSound(const char* path, SF_INFO* info) {
    std::lock_guard lock(openGuard);
    return sf_open(path, SFM_READ, info);
}

SNDFILE* OpenSound(int fd, SF_INFO* info) {
    std::lock_guard lock(openGuard);
    return sf_open_fd(fd, SFM_READ, info, SF_TRUE);
}

// The frames a read from the start delivers, on a handle of its own (a failed
// seek can leave a decoder unable to go back).
sf_count_t CountFrames(const char* path) {
    SF_INFO info{};
    SNDFILE* file = OpenSound(path, &info);
    if (file == nullptr) return 0;
    std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames * info.channels));
    sf_count_t total = 0;
    for (;;) {
        sf_count_t got = sf_readf_float(file, chunk.data(), kChunkFrames);
        if (got <= 0) break;
        total += got;
    }
    sf_close(file);
    return total;
}

// Rounds half up and clips to the output's range; a NaN is silence. Branch-free,
// as it runs for every sample: once clipped, x - low is not negative, so
// truncating it is flooring it.
int RoundClip(double value, int low, int high) {
    double x = value + 0.5;
    x = x == x ? x : 0.5;
    x = x < low ? low : x;
    x = x > high ? high : x;
    return static_cast<int>(x - low) + low;
}

// value / 2^shift rounded half up, at most `high` (the lower end cannot be passed).
int ShiftRound(std::int32_t value, int shift, int high) {
    const auto rounded = static_cast<int>(
        (static_cast<std::int64_t>(value) + (std::int64_t{1} << (shift - 1))) >> shift);
    return std::min(rounded, high);
}

void Put(std::uint8_t*& out, int value, bool eightBit) {
    if (eightBit) {
        *out++ = static_cast<std::uint8_t>(value + 128);
    } else {
        const auto word = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
        *out++ = static_cast<std::uint8_t>(word & 0xFF);
        *out++ = static_cast<std::uint8_t>(word >> 8);
    }
}

// Stores count samples, each toValue(in[i]) already in the output's range.
template <typename Source, typename ToValue>
void Store(const Source* __restrict in, std::size_t count, std::uint8_t* __restrict out,
           bool eightBit, ToValue toValue) {
    if (eightBit) {
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = static_cast<std::uint8_t>(toValue(in[i]) + 128);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            auto word = static_cast<std::uint16_t>(static_cast<std::int16_t>(toValue(in[i])));
            if constexpr (std::endian::native == std::endian::big) {
                word = static_cast<std::uint16_t>((word << 8) | (word >> 8));
            }
            std::memcpy(out + 2 * i, &word, 2);
        }
    }
}

// Converts `frames` scratch frames to the stream's format at `out`.
void Convert(const SoundFile& sound, const AviStreamObject& stream, sf_count_t frames,
             std::uint8_t* out) {
    // Nothing read (damage where the read began): the scratch buffer may not
    // even exist yet.
    if (frames <= 0) return;
    const int channels = sound.info.channels;
    const bool eightBit = sound.outBits == 8;
    const int low = eightBit ? -128 : -32768;
    const int high = eightBit ? 127 : 32767;
    const auto count = static_cast<std::size_t>(frames * channels);
    if (channels <= 2) {
        switch (sound.read) {
            case SampleRead::Short:
                if (!eightBit && std::endian::native == std::endian::little) {
                    std::memcpy(out, stream.shorts.data(), count * 2);
                } else {
                    Store(stream.shorts.data(), count, out, eightBit,
                          [eightBit](short v) { return eightBit ? v >> 8 : v; });
                }
                return;
            case SampleRead::Int: {
                const int shift = eightBit ? 24 : 16;
                Store(stream.ints.data(), count, out, eightBit,
                      [shift, high](std::int32_t v) { return ShiftRound(v, shift, high); });
                return;
            }
            case SampleRead::Float: {
                const double scale = eightBit ? 128.0 : 32768.0;
                Store(stream.floats.data(), count, out, eightBit,
                      [scale, low, high](float v) { return RoundClip(v * scale, low, high); });
                return;
            }
        }
    }
    // Mixing down: source samples in units of the output's least significant bit.
    auto sample = [&](sf_count_t frame, int channel) -> double {
        const auto index = static_cast<std::size_t>(frame * channels + channel);
        switch (sound.read) {
            case SampleRead::Short:
                return stream.shorts[index] / (eightBit ? 256.0 : 1.0);
            case SampleRead::Int:
                return stream.ints[index] / (eightBit ? 16777216.0 : 65536.0);
            case SampleRead::Float:
                break;
        }
        return stream.floats[index] * (eightBit ? 128.0 : 32768.0);
    };
    const double sides = channels - 1;
    for (sf_count_t f = 0; f < frames; ++f) {
        double shared = 0.0;
        for (int c = 2; c < channels; ++c) shared += sample(f, c);
        Put(out, RoundClip((sample(f, 0) + shared) / sides, low, high), eightBit);
        Put(out, RoundClip((sample(f, 1) + shared) / sides, low, high), eightBit);
    }
}

std::string TypeName(int format) {
    SF_FORMAT_INFO formatInfo{};
    formatInfo.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &formatInfo, sizeof formatInfo) == 0 &&
        formatInfo.name != nullptr) {
        return formatInfo.name;
    }
    return "Audio";
}

}  // namespace

void AVIFileInit() {
    initCount.fetch_add(1);
}

void AVIFileExit() {
    int count = initCount.load();
    while (count > 0 && !initCount.compare_exchange_weak(count, count - 1)) {
    }
}

HRESULT AVIFileOpen(PAVIFILE* file, const char* path, UINT mode, void* handler) {
    if (file == nullptr) return Fail(AVIERR_BADPARAM, ERROR_INVALID_PARAMETER);
    *file = nullptr;
    if (path == nullptr || handler != nullptr) {
        return Fail(AVIERR_BADPARAM, ERROR_INVALID_PARAMETER);
    }
    if ((mode & (OF_WRITE | OF_READWRITE | OF_CREATE)) != 0) {
        return Fail(AVIERR_READONLY, ERROR_ACCESS_DENIED);
    }
    // Without O_NONBLOCK, opening a named pipe would wait for a writer.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return Fail(AVIERR_FILEOPEN,
                    errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return Fail(AVIERR_FILEOPEN, ERROR_ACCESS_DENIED);
    }
    auto sound = std::make_shared<SoundFile>();
    sound->file = OpenSound(fd, &sound->info);
    if (sound->file == nullptr) return Fail(AVIERR_BADFORMAT, ERROR_BAD_FORMAT);
    sound->fd = fd;
    sound->openedSize = status.st_size;
    if (sound->info.channels < 1 || sound->info.samplerate < 1) {
        return Fail(AVIERR_NODATA, ERROR_BAD_FORMAT);
    }
    sound->read = ReadKind(sound->info.format);
    sound->outBits = IsEightBit(sound->info.format) ? 8 : 16;
    sound->outChannels = std::min(sound->info.channels, 2);
    sf_count_t frames = sound->info.frames;
    if (!LastFrameReads(*sound)) {
        // The file holds less than it says (a truncated compressed file): count
        // what can be decoded, and start afresh for reading.
        sf_close(sound->file);
        sound->file = nullptr;
        sound->fd = -1;
        frames = CountFrames(path);
        sound->file = OpenSound(path, &sound->info);
        if (sound->file == nullptr) return Fail(AVIERR_FILEREAD, ERROR_BAD_FORMAT);
    }
    sound->frames = static_cast<LONG>(std::min<sf_count_t>(frames, INT32_MAX));
    sound->position = sf_seek(sound->file, 0, SEEK_SET) == 0 ? 0 : -1;
    sound->typeName = TypeName(sound->info.format);

    auto* object = new AviFileObject{std::move(sound)};
    Register(object);
    *file = object;
    return AVIERR_OK;
}

ULONG AVIFileRelease(PAVIFILE file) {
    if (!Unregister(file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    delete file;
    return 0;
}

HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD fccType, LONG number) {
    if (stream == nullptr) return Fail(AVIERR_BADPARAM, ERROR_INVALID_PARAMETER);
    *stream = nullptr;
    std::shared_ptr<SoundFile> sound;
    {
        std::lock_guard lock(registryMutex);
        if (file == nullptr || liveHandles.count(file) == 0) {
            return Fail(AVIERR_BADHANDLE, ERROR_INVALID_HANDLE);
        }
        sound = file->sound;
    }
    if ((fccType != 0 && fccType != streamtypeAUDIO) || number != 0) return AVIERR_NODATA;
    auto* object = new AviStreamObject{std::move(sound), {}, {}, {}};
    Register(object);
    *stream = object;
    return AVIERR_OK;
}

ULONG AVIStreamRelease(PAVISTREAM stream) {
    if (!Unregister(stream)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    delete stream;
    return 0;
}

HRESULT AVIStreamInfo(PAVISTREAM stream, AVISTREAMINFO* info, LONG size) {
    if (!IsLive(stream)) return Fail(AVIERR_BADHANDLE, ERROR_INVALID_HANDLE);
    if (info == nullptr || size < 0) return Fail(AVIERR_BADPARAM, ERROR_INVALID_PARAMETER);
    const SoundFile& sound = *stream->sound;
    AVISTREAMINFO full{};
    full.fccType = streamtypeAUDIO;
    full.dwScale = static_cast<DWORD>(sound.BlockAlign());
    full.dwRate = static_cast<DWORD>(sound.info.samplerate) * full.dwScale;
    full.dwStart = 0;
    full.dwLength = static_cast<DWORD>(sound.frames);
    full.dwSuggestedBufferSize = full.dwRate;
    full.dwQuality = 0xFFFFFFFF;
    full.dwSampleSize = full.dwScale;
    std::snprintf(full.szName, sizeof full.szName, "%s", sound.typeName.c_str());
    std::memcpy(info, &full, std::min<std::size_t>(static_cast<std::size_t>(size), sizeof full));
    return AVIERR_OK;
}

LONG AVIStreamStart(PAVISTREAM stream) {
    if (!IsLive(stream)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return 0;
}

LONG AVIStreamLength(PAVISTREAM stream) {
    if (!IsLive(stream)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return stream->sound->frames;
}

HRESULT AVIStreamReadFormat(PAVISTREAM stream, LONG position, void* format, LONG* size) {
    if (!IsLive(stream)) return Fail(AVIERR_BADHANDLE, ERROR_INVALID_HANDLE);
    if (size == nullptr || (format != nullptr && *size < 0)) {
        return Fail(AVIERR_BADPARAM, ERROR_INVALID_PARAMETER);
    }
    const SoundFile& sound = *stream->sound;
    PCMWAVEFORMAT pcm{};
    pcm.wFormatTag = kFormatTagPcm;
    pcm.nChannels = static_cast<WORD>(sound.outChannels);
    pcm.nSamplesPerSec = static_cast<DWORD>(sound.info.samplerate);
    pcm.nBlockAlign = static_cast<WORD>(sound.BlockAlign());
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    pcm.wBitsPerSample = static_cast<WORD>(sound.outBits);
    if (format == nullptr) {
        *size = sizeof pcm;
        return AVIERR_OK;
    }
    const auto copied = std::min<std::size_t>(static_cast<std::size_t>(*size), sizeof pcm);
    std::memcpy(format, &pcm, copied);
    *size = static_cast<LONG>(copied);
    return AVIERR_OK;
}

HRESULT AVIStreamRead(PAVISTREAM stream, LONG start, LONG samples, void* buffer, LONG bufferSize,
                      LONG* bytesRead, LONG* samplesRead) {
    if (bytesRead != nullptr) *bytesRead = 0;
    if (samplesRead != nullptr) *samplesRead = 0;
    if (!IsLive(stream)) return Fail(AVIERR_BADHANDLE, ERROR_INVALID_HANDLE);
    if (start < 0 || samples < AVISTREAMREAD_CONVENIENT || (buffer != nullptr && bufferSize < 0)) {
        return Fail(AVIERR_BADPARAM, ERROR_INVALID_PARAMETER);
    }
    SoundFile& sound = *stream->sound;
    const LONG blockAlign = sound.BlockAlign();
    const LONG available = start < sound.frames ? sound.frames - start : 0;
    LONG count = samples == AVISTREAMREAD_CONVENIENT
                     ? (buffer == nullptr ? available : bufferSize / blockAlign)
                     : samples;
    count = std::min(count, available);
    if (buffer != nullptr) {
        const LONG fit = bufferSize / blockAlign;
        if (fit == 0 && count > 0) return AVIERR_BUFFERTOOSMALL;
        count = std::min(count, fit);
    }
    if (buffer != nullptr && count > 0) {
        std::lock_guard lock(sound.mutex);
        auto* out = static_cast<std::uint8_t*>(buffer);
        sf_count_t done = 0;
        if (sound.position != start) {
            sound.position = sf_seek(sound.file, start, SEEK_SET);
        }
        // Frames the file cannot deliver inside its verified length (damage in
        // the middle) come out as silence, so the stream is as long as it says.
        while (done < count) {
            sf_count_t want = std::min<sf_count_t>(kChunkFrames, count - done);
            sf_count_t got = sound.position == start + done ? ReadRaw(sound, *stream, want) : 0;
            Convert(sound, *stream, got, out + done * blockAlign);
            if (got < want && sound.CutShort()) {
                // Cut short since it was opened: the stream ends where its data
                // ends, and the read delivers fewer samples.
                count = static_cast<LONG>(done + got);
                sound.position = start + count;
                break;
            }
            if (got < want) {
                std::memset(out + (done + got) * blockAlign, sound.outBits == 8 ? 0x80 : 0,
                            static_cast<std::size_t>((want - got) * blockAlign));
                sound.position = sf_seek(sound.file, start + done + want, SEEK_SET);
            }
            done += want;
        }
    }
    if (bytesRead != nullptr) *bytesRead = count * blockAlign;
    if (samplesRead != nullptr) *samplesRead = count;
    return AVIERR_OK;
}

HRESULT AVIBuildFilter(char* filter, LONG size, BOOL saving) {
    if (filter == nullptr || size < 1) return Fail(AVIERR_BADPARAM, ERROR_INVALID_PARAMETER);
    if (saving) {
        filter[0] = '\0';
        if (size > 1) filter[1] = '\0';
        return AVIERR_UNSUPPORTED;
    }
    // (description, patterns) pairs: all types first, then one per type.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> all;
    auto addPattern = [&all](const std::string& extension) {
        std::string pattern = "*." + extension;
        if (std::find(all.begin(), all.end(), pattern) == all.end()) all.push_back(pattern);
    };
    int majorCount = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majorCount, sizeof majorCount);
    for (int i = 0; i < majorCount; ++i) {
        SF_FORMAT_INFO formatInfo{};
        formatInfo.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &formatInfo, sizeof formatInfo) != 0 ||
            formatInfo.extension == nullptr || formatInfo.name == nullptr) {
            continue;
        }
        // Header-less files cannot be opened without being told their format.
        const int major = formatInfo.format & SF_FORMAT_TYPEMASK;
        if (major == SF_FORMAT_RAW) continue;
        std::vector<std::string> extensions = {formatInfo.extension};
        // libsndfile names one extension per type; these types have common others.
        if (major == SF_FORMAT_AIFF) extensions.push_back("aif");
        if (major == SF_FORMAT_OGG) {
            extensions.push_back("ogg");
            extensions.push_back("opus");
        }
        std::string patterns;
        for (const std::string& extension : extensions) {
            addPattern(extension);
            patterns += (patterns.empty() ? "*." : ";*.") + extension;
        }
        pairs.emplace_back(std::string(formatInfo.name) + " (" + patterns + ")", patterns);
    }
    std::string allPatterns;
    for (const std::string& pattern : all)
        allPatterns += (allPatterns.empty() ? "" : ";") + pattern;
    pairs.insert(pairs.begin(), {"All sound files", allPatterns});

    // Whole pairs only, and always the closing zero byte.
    std::size_t used = 0;
    const auto capacity = static_cast<std::size_t>(size) - 1;
    bool complete = true;
    for (const auto& [description, patterns] : pairs) {
        const std::size_t need = description.size() + 1 + patterns.size() + 1;
        if (used + need > capacity) {
            complete = false;
            break;
        }
        std::memcpy(filter + used, description.c_str(), description.size() + 1);
        used += description.size() + 1;
        std::memcpy(filter + used, patterns.c_str(), patterns.size() + 1);
        used += patterns.size() + 1;
    }
    filter[used] = '\0';
    if (used == 0 && size > 1) filter[1] = '\0';
    return complete ? AVIERR_OK : AVIERR_BUFFERTOOSMALL;
}

}  // namespace platform
