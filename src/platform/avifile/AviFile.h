#pragma once

// Song-file service: opens a sound file and presents its audio as one PCM
// stream. Every format that libsndfile reads (WAV, AIFF, FLAC, Ogg Vorbis, Opus,
// ...) appears as a single audio stream of type streamtypeAUDIO.
//
// The stream's format is what the program can play without further decoding:
// 8-bit unsigned samples for 8-bit sources, 16-bit signed little-endian samples
// for every other source; one or two channels. Sources with more than two
// channels are mixed down to two: left is the mean of channel 0 and every
// channel from 2 on, right the mean of channel 1 and every channel from 2 on.
// Wider and floating-point samples are converted to 16 bits by rounding half up
// (value / 2^(bits - 16), or value x 32768 for floating point) and clipping to
// -32768..32767, so the same signal gives the same 16-bit samples in any format.
//
// A stream's length is the number of frames the file really holds: a truncated
// file or a header that claims more data than follows reports what can be read.
//
// Results are HRESULTs: AVIERR_OK (0) on success, a negative AVIERR_* code on
// failure. Handles are opaque; a null, released or foreign handle makes a call
// fail with AVIERR_BADHANDLE (or -1 for the calls that return a position), never
// crash. A file and its streams may be used from any thread, one thread at a time
// per stream; a stream keeps its file's data alive until the stream is released.

#include "platform/Types.h"

namespace platform {

using HRESULT = LONG;
using ULONG = std::uint32_t;

struct AviFileObject;
struct AviStreamObject;
using PAVIFILE = AviFileObject*;
using PAVISTREAM = AviStreamObject*;

// Result codes.
constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_UNSUPPORTED = static_cast<HRESULT>(0x80044065);
constexpr HRESULT AVIERR_BADFORMAT = static_cast<HRESULT>(0x80044066);
constexpr HRESULT AVIERR_MEMORY = static_cast<HRESULT>(0x80044067);
constexpr HRESULT AVIERR_INTERNAL = static_cast<HRESULT>(0x80044068);
constexpr HRESULT AVIERR_BADFLAGS = static_cast<HRESULT>(0x80044069);
constexpr HRESULT AVIERR_BADPARAM = static_cast<HRESULT>(0x8004406A);
constexpr HRESULT AVIERR_BADSIZE = static_cast<HRESULT>(0x8004406B);
constexpr HRESULT AVIERR_BADHANDLE = static_cast<HRESULT>(0x8004406C);
constexpr HRESULT AVIERR_FILEREAD = static_cast<HRESULT>(0x8004406D);
constexpr HRESULT AVIERR_FILEWRITE = static_cast<HRESULT>(0x8004406E);
constexpr HRESULT AVIERR_FILEOPEN = static_cast<HRESULT>(0x8004406F);
constexpr HRESULT AVIERR_READONLY = static_cast<HRESULT>(0x80044072);
constexpr HRESULT AVIERR_NODATA = static_cast<HRESULT>(0x80044073);
constexpr HRESULT AVIERR_BUFFERTOOSMALL = static_cast<HRESULT>(0x80044074);
constexpr HRESULT AVIERR_ERROR = static_cast<HRESULT>(0x800440C7);

// Open modes. Only reading is supported; the share bits are accepted and have no
// effect here.
constexpr UINT OF_READ = 0x0000;
constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_READWRITE = 0x0002;
constexpr UINT OF_SHARE_DENY_WRITE = 0x0020;
constexpr UINT OF_CREATE = 0x1000;

// The stream type code "auds", its four characters in memory order.
constexpr DWORD streamtypeAUDIO = 0x73647561;

// AVIStreamRead's sample count meaning "as many as fit into the buffer".
constexpr LONG AVISTREAMREAD_CONVENIENT = -1;

// The stream information record (140 bytes). For an audio stream: fccType is
// streamtypeAUDIO, dwScale the bytes per frame and dwRate the bytes per second
// (so dwRate / dwScale is the sample rate), dwStart 0, dwLength the length in
// frames, dwSampleSize the bytes per frame, dwQuality 0xFFFFFFFF (default), and
// szName the file type's name.
struct AVISTREAMINFO {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwCaps;
    WORD wPriority;
    WORD wLanguage;
    DWORD dwScale;
    DWORD dwRate;
    DWORD dwStart;
    DWORD dwLength;
    DWORD dwInitialFrames;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;
    DWORD dwSampleSize;
    struct {
        LONG left;
        LONG top;
        LONG right;
        LONG bottom;
    } rcFrame;
    DWORD dwEditCount;
    DWORD dwFormatChangeCount;
    char szName[64];
};
static_assert(sizeof(AVISTREAMINFO) == 140);

// The 16-byte PCM format record of an audio stream. wFormatTag is 1 (PCM).
struct PCMWAVEFORMAT {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
};
static_assert(sizeof(PCMWAVEFORMAT) == 16);

// Start-up and shut-down of the service; calls nest. Files may be opened without
// them; AVIFileExit does not close files that are still open.
void AVIFileInit();
void AVIFileExit();

// Opens the file for reading. handler must be null. On failure *file is null, the
// result is AVIERR_FILEOPEN (cannot be opened or read), AVIERR_BADFORMAT (not a
// sound file), AVIERR_NODATA (no audio in it) or AVIERR_BADPARAM/AVIERR_READONLY
// (bad arguments, a writing mode), and the thread's last error says why
// (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER, ...).
HRESULT AVIFileOpen(PAVIFILE* file, const char* path, UINT mode, void* handler);
// Releases the file; its streams stay usable until they are released. Returns the
// remaining reference count (0), or 0 for an invalid handle.
ULONG AVIFileRelease(PAVIFILE file);

// Gets stream number `number` of the given type (streamtypeAUDIO, or 0 for any).
// Every readable file has exactly one stream, number 0; any other number gives
// AVIERR_NODATA and a null *stream. Each successful call must be matched by one
// AVIStreamRelease.
HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD fccType, LONG number);
ULONG AVIStreamRelease(PAVISTREAM stream);

// Fills at most size bytes of the record.
HRESULT AVIStreamInfo(PAVISTREAM stream, AVISTREAMINFO* info, LONG size);
// First frame (0) and length in frames; -1 for an invalid handle.
LONG AVIStreamStart(PAVISTREAM stream);
LONG AVIStreamLength(PAVISTREAM stream);

// With a null format, stores the format's size (16) in *size. Otherwise copies at
// most *size bytes of the PCMWAVEFORMAT and stores the bytes copied in *size. The
// format does not change along the stream, so position is not used.
HRESULT AVIStreamReadFormat(PAVISTREAM stream, LONG position, void* format, LONG* size);

// Reads up to `samples` frames starting at frame `start` (AVISTREAMREAD_CONVENIENT:
// as many as the buffer holds), never more than fit into bufferSize bytes and
// never past the end. bytesRead and samplesRead may be null. With a null buffer
// nothing is read and the counts say what a read of `samples` frames would give.
// Reading at or after the end gives 0 frames and AVIERR_OK; a buffer too small for
// one frame gives AVIERR_BUFFERTOOSMALL. Frames inside the stream's length that the
// file cannot deliver after all (damage in the middle of a compressed file) are
// read as silence, so a read never comes back short of what the length promises,
// unless the file has been cut short since it was opened: the read then ends
// where the file's data ends.
HRESULT AVIStreamRead(PAVISTREAM stream, LONG start, LONG samples, void* buffer, LONG bufferSize,
                      LONG* bytesRead, LONG* samplesRead);

// Writes the file types the service opens as an open-dialog filter: pairs of a
// description and a pattern list ("All sound files\0*.aiff;*.aif;...\0", then one
// pair per type such as "WAV (Microsoft) (*.wav)\0*.wav\0"),
// each text ending in a zero byte, and one more zero byte after the last pair.
// When the buffer is too small, it holds the pairs that fit (still properly
// ended) and the result is AVIERR_BUFFERTOOSMALL. saving must be FALSE
// (AVIERR_UNSUPPORTED otherwise: the service does not write files).
HRESULT AVIBuildFilter(char* filter, LONG size, BOOL saving);

}  // namespace platform
