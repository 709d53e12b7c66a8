/*
 * Turns an MP3 song into PCM frames with a decoder object that comes from a factory set beforehand
 * or else from mp3.dll. LoadInternal fills rawBuffer through repeated ReadInternal calls, each
 * yielding the output of a decoding step, and keeps the surplus in a carry buffer for the next
 * load. Reading on from where the decoder stands needs no table. A jump needs the pairs of decoder
 * frame and output byte position that BuildFrameTable collects by decoding the song once, so that
 * call must come before the first jump. decodedBytes has to match the decoder's place, because it
 * alone decides whether a read seeks.
 */
#include "sources/MP3FileReader.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "shell/globals.h"

static constexpr const char* kModule = "MP3FileReader";

namespace {

// Guards the three pointers below. The library stays loaded once both it and its entry point are
// found.
std::mutex libraryMutex;
platform::HMODULE decoderLibrary = nullptr;
Mp3InitializeFunction initializeDecoder = nullptr;
Mp3InitializeFunction decoderFactory = nullptr;

// Each lead byte sets the number of continuation bytes and the smallest code that form may carry.
// For C3 A9, follow is 1, the mask 3F >> 1 leaves 3, and (3 << 6) | 29 gives E9, which is at least
// 80 and so accepted.
bool ValidUtf8(const std::uint8_t* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        std::uint8_t c = text[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int follow = 0;
        std::uint32_t smallest = 0;
        if ((c & 0xE0) == 0xC0) {
            follow = 1;
            smallest = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            follow = 2;
            smallest = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            follow = 3;
            smallest = 0x10000;
        } else {
            return false;
        }
        // Keeps the loop below from reading past the field when a sequence is cut off at its end.
        if (length - i < static_cast<std::size_t>(follow) + 1) return false;
        std::uint32_t code = c & (0x3F >> follow);
        for (int k = 1; k <= follow; ++k) {
            if ((text[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (text[i + k] & 0x3F);
        }
        // Refuses overlong forms (C0 80 gives 0, below 80), codes beyond Unicode's range and
        // surrogate halves.
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += follow + 1;
    }
    return true;
}

// A tag field up to its first zero byte, as UTF-8.
std::string TagText(const std::uint8_t* field, std::size_t size) {
    std::size_t length = 0;
    while (length < size && field[length] != 0) ++length;
    if (ValidUtf8(field, length)) {
        return std::string(reinterpret_cast<const char*>(field), length);
    }
    // Text that is not valid UTF-8 is taken as Latin-1, where each byte is its own code point: E9
    // becomes C3 A9.
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t c = field[i];
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

}  // namespace

namespace MP3Decoder {

FrameHandler::FrameHandler() {
    pairs.reserve(1000);
}

void FrameHandler::Add(std::int32_t frame, std::int64_t position) {
    if (pairs.size() == pairs.capacity()) {
        pairs.reserve(pairs.capacity() + 1000);
    }
    pairs.push_back({frame, position});
}

// clear alone would keep the capacity, so shrink_to_fit asks for the memory back. The table must
// get a pair again before the next search.
void FrameHandler::Clear() {
    pairs.clear();
    pairs.shrink_to_fit();
}

// Needs at least one pair. With pairs (0, 0), (1, 0), (2, 4608), (3, 9216), position 5000 gives
// frame 2 and offset 392, and position 0 gives frame 1 and offset 0.
void FrameHandler::FindByOutPos(std::int64_t bytePosition, std::int32_t* frame,
                                std::int64_t* offset) const {
    // The last pair at or before the position: positions never decrease, so
    // pairs of frames that decode to nothing share a position and the last of
    // them is the one whose frame produces the byte.
    auto after = std::upper_bound(
        pairs.begin(), pairs.end(), bytePosition,
        [](std::int64_t position, const Pair& pair) { return position < pair.position; });
    const Pair& found = after == pairs.begin() ? pairs.front() : *(after - 1);
    *frame = found.frame;
    *offset = bytePosition - found.position;
}

}  // namespace MP3Decoder

bool MP3FileReader::LoadDecoderLibrary() {
    std::lock_guard<std::mutex> hold(libraryMutex);
    if (decoderLibrary != nullptr) {
        return true;
    }
    platform::HMODULE library = platform::LoadLibrary("mp3.dll");
    if (library == nullptr) {
        return false;
    }
    platform::FARPROC entry = platform::GetProcAddress(library, kMp3InitializeExport);
    if (entry == nullptr) {
        // The constructor reports this error after the return, and FreeLibrary could overwrite it.
        platform::DWORD error = platform::GetLastError();
        platform::FreeLibrary(library);
        platform::SetLastError(error);
        return false;
    }
    // Stored only once the entry point is found too, so a failed attempt leaves nothing behind and
    // the next call tries again.
    decoderLibrary = library;
    // The export is looked up as a generic entry point and called with its real
    // signature.
    initializeDecoder = reinterpret_cast<Mp3InitializeFunction>(reinterpret_cast<void*>(entry));
    return true;
}

// Affects readers made from now on; null sends them back to mp3.dll.
void MP3FileReader::UseDecoderFactory(Mp3InitializeFunction factory) {
    std::lock_guard<std::mutex> hold(libraryMutex);
    decoderFactory = factory;
}

MP3FileReader::MP3FileReader(std::string_view path, int outRate, int outChannels,
                             int outBytesPerSample)
    : FileReader(path, outRate, outChannels, outBytesPerSample) {
    Mp3InitializeFunction initialize = nullptr;
    {
        // The lock covers just this copy: LoadDecoderLibrary takes the same mutex, which is not
        // recursive, so holding it on would deadlock.
        std::lock_guard<std::mutex> hold(libraryMutex);
        initialize = decoderFactory;
    }
    if (initialize == nullptr) {
        if (!LoadDecoderLibrary()) {
            FATAL("mp3.dll not found", platform::GetLastError());
        }
        initialize = initializeDecoder;
    }
    decoder.reset(initialize(this));
    if (decoder == nullptr) {
        FATAL("Initialize", 0);
    }
    // A string_view need not end in a zero byte, which the C string given to Open must.
    const std::string name(path);
    decoder->Open(name.c_str());
    Mp3Info info{};
    decoder->GetInfo(&info, sizeof info);
    SetSourceFormat(info.sampleRate, info.channels, info.bitsPerSample, info.length);
    // Not cleared, as the reader's own buffers: carryCount says what it holds.
    carryBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(kCarryBufferBytes);
    carryStart = carryCount = 0;
    decoderFrame = 0;
    decodedBytes = 0;
    if (info.hasTag != 0) {
        CopyTag(info);
    }
}

MP3FileReader::~MP3FileReader() = default;

// Splits the 128-byte tag at fixed offsets. A field that fills its full width has no terminator,
// which is why TagText gets the sizes.
void MP3FileReader::CopyTag(const Mp3Info& info) {
    hasTag = 1;
    const std::uint8_t* tag = info.tag;
    title = TagText(tag + 3, 30);
    artist = TagText(tag + 33, 30);
    album = TagText(tag + 63, 30);
    year = TagText(tag + 93, 4);
    comment = TagText(tag + 97, 30);
    genre = static_cast<std::int8_t>(tag[127]);
}

void MP3FileReader::AddFrame(std::int32_t frame, std::int64_t position) {
    frameHandler->Add(frame, position);
}

// Scans only while the reader holds no table. Afterwards srcLength is the exact decoded length
// instead of the one the decoder reported at opening.
void MP3FileReader::BuildFrameTable(MP3Decoder::FrameHandler** table) {
    if (frameHandler == nullptr) {
        frameHandler = std::make_unique<MP3Decoder::FrameHandler>();
        std::int64_t bytes = 0;
        // Calls the decoder directly instead of through the Decode wrapper, so that an error
        // reaches the caller as an ErrorText and is not fatal. The partial table is dropped, and a
        // later call scans afresh.
        try {
            decoder->SeekFrame(0);
            decoder->SetMode(0);
            const std::int32_t total = decoder->GetFrameCount();
            // A pair holds the next frame to decode and the bytes put out before it, hence the
            // start at (0, 0). Each step overwrites the last one's samples, as only the byte
            // counts matter.
            AddFrame(0, 0);
            std::int32_t frames = 0;
            // The walk goes into rawBuffer, or into the carry for an information-only
            // reader, which has no work buffers.
            std::uint8_t* scratch = rawBuffer != nullptr ? rawBuffer : carryBuffer.get();
            while (frames < total) {
                std::int32_t consumed = 0;
                std::int32_t written = 0;
                decoder->Decode(scratch, kWorkBufferBytes, &consumed, &written);
                if (consumed <= 0) {
                    break;  // the song ends before the count said
                }
                frames += consumed;
                bytes += written;
                AddFrame(frames, bytes);
            }
        } catch (const ErrorText& error) {
            frameHandler.reset();
            throw ErrorText::Format("Read internal failed : %s\n", error.what());
        }
        // Bytes to frames: 4608 bytes of 16-bit stereo are 4608 / 2 / 2 = 1152 frames. The result
        // must fit the int srcLength.
        std::int64_t length = bytes / srcBytesPerSample / srcChannels;
        if (length <= 0 || length > 0x7FFFFFFF) {
            frameHandler.reset();
            throw ErrorText::Format(
                length <= 0 ? "The song %s holds no audio" : "The song %s is too long to be played",
                FileName().c_str());
        }
        srcLength = static_cast<int>(length);
        UpdateOutLength();
        // The scan left the decoder at the end and may have overwritten the carry, so the decoder,
        // its position fields and the carry all go back to the start together.
        decoder->SetMode(1);
        decoder->SeekFrame(0);
        decoderFrame = 0;
        decodedBytes = 0;
        decoderAtEnd = false;
        carryCount = 0;
    }
    if (table != nullptr && *table != nullptr) {
        *table = frameHandler.release();
    }
}

void MP3FileReader::Decode(std::uint8_t* destination, int size, std::int32_t* consumed,
                           std::int32_t* written) {
    *consumed = 0;
    *written = 0;
    try {
        decoder->Decode(destination, size, consumed, written);
    } catch (const ErrorText& error) {
        std::string text = ErrorText::Format("Read internal failed : %s\n", error.what()).Text();
        FATAL(text.c_str(), 0);
    }
}

// Returns the output of one decoding step, less what precedes firstFrame. A count of 0 means the
// song has ended, since steps that write nothing are passed over.
int MP3FileReader::ReadInternal(int firstFrame, int* count, std::uint8_t* destination,
                                int destinationBytes) {
    const int frameBytes = SourceFrameBytes();
    // Computed in 64 bits: at four bytes per frame an int would overflow from frame 536870912 on.
    const std::int64_t wanted = static_cast<std::int64_t>(frameBytes) * firstFrame;
    std::int64_t skip = 0;
    if (wanted != decodedBytes) {
        if (decoderAtEnd && wanted > decodedBytes) {
            // Past what the decoder yields: nothing, which the load turns into
            // silence.
            *count = 0;
            return 0;
        }
        // Without the table there is no way to find the frame to seek to, so a jump fails here.
        if (frameHandler == nullptr) {
            return -1;
        }
        std::int32_t frame = 0;
        frameHandler->FindByOutPos(wanted, &frame, &skip);
        decoder->SeekFrame(frame);
        decoderAtEnd = false;
        // Set to the wanted byte although the decoder stands skip bytes before it; the loop below
        // discards those bytes, and only what follows them is added later.
        decodedBytes = wanted;
        decoderFrame = frame;
    }
    std::int32_t consumed = 0;
    std::int32_t written = 0;
    for (;;) {
        Decode(destination, destinationBytes, &consumed, &written);
        decoderFrame += consumed;
        if (consumed <= 0) {
            decoderAtEnd = true;
        }
        // A step that consumes nothing may still write output, so the loop ends there but the
        // bytes are judged below.
        if (skip < written || consumed <= 0) {
            break;
        }
        // The wanted byte lies beyond this step's output.
        skip -= written;
    }
    if (written <= skip) {
        *count = 0;
        return 0;
    }
    // With skip 392 and 4608 bytes written, 4216 bytes count as delivered, which is 1054 frames of
    // 16-bit stereo.
    decodedBytes += written - skip;
    if (skip > 0) {
        std::memmove(destination, destination + skip, static_cast<std::size_t>(written - skip));
    }
    *count = static_cast<int>((written - skip) / srcBytesPerSample / srcChannels);
    return *count;
}

int MP3FileReader::LoadInternal(int firstFrame, int* count) {
    const int frameBytes = SourceFrameBytes();
    const int wanted = *count;
    int done = 0;
    int next = firstFrame;
    // The carry serves only a load that starts exactly at its first frame. The decoder already
    // stands behind the carried frames, so taking them first lets a sequential load go on without
    // a seek.
    if (carryCount > 0 && carryStart == firstFrame) {
        int taken = std::min(wanted, carryCount);
        std::memcpy(rawBuffer, carryBuffer.get(), static_cast<std::size_t>(taken) * frameBytes);
        done = taken;
        next = firstFrame + taken;
        if (taken < carryCount) {
            std::memmove(carryBuffer.get(), carryBuffer.get() + taken * frameBytes,
                         static_cast<std::size_t>(carryCount - taken) * frameBytes);
            carryCount -= taken;
            carryStart += taken;
        } else {
            carryCount = 0;
        }
    }
    while (done < wanted) {
        int room = kWorkBufferBytes - done * frameBytes;
        int produced = 0;
        if (room >= kMaxDecodeBytes) {
            int rc = ReadInternal(next, &produced, rawBuffer + done * frameBytes, room);
            if (rc < 0) return rc;
        } else {
            // Too little room left for one decoding step: decode into the carry and
            // take from there what is missing.
            int rc = ReadInternal(next, &produced, carryBuffer.get(), kCarryBufferBytes);
            if (rc < 0) return rc;
            // If 100 frames are missing and the step gave 1152, 100 are copied and 1052 stay in
            // the carry, starting at next + 100.
            int taken = std::min(produced, wanted - done);
            std::memcpy(rawBuffer + done * frameBytes, carryBuffer.get(),
                        static_cast<std::size_t>(taken) * frameBytes);
            std::memmove(carryBuffer.get(), carryBuffer.get() + taken * frameBytes,
                         static_cast<std::size_t>(produced - taken) * frameBytes);
            carryStart = next + taken;
            carryCount = produced - taken;
            produced = taken;
        }
        if (produced <= 0) {
            // The decoder yields nothing more (the estimate of an unscanned song was
            // too long, or the file was cut short): the rest is silence.
            NoteSourceEnd(next);
            FillSourceSilence(rawBuffer + done * frameBytes, wanted - done);
            done = wanted;
            break;
        }
        done += produced;
        next += produced;
    }
    // The last step decoded straight into rawBuffer may overshoot: with 1000 frames wanted and
    // 1152 done, 152 move to the carry for a load starting at firstFrame + 1000.
    if (done > wanted) {
        carryStart = firstFrame + wanted;
        carryCount = done - wanted;
        std::memcpy(carryBuffer.get(), rawBuffer + wanted * frameBytes,
                    static_cast<std::size_t>(carryCount) * frameBytes);
    }
    return 0;
}

// True means that the song has a tag, even if its title or artist is empty.
bool MP3FileReader::TagTitle(std::string& tagTitle, std::string& tagArtist) const {
    if (!hasTag) return false;
    tagTitle = title;
    tagArtist = artist;
    return true;
}
