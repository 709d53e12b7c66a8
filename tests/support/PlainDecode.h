#pragma once

// libmpg123 on its own, the reference the decoder library and the audio sources
// are measured and checked against.

#include <cstddef>
#include <functional>
#include <string>

// Decodes the whole song straight through at its own rate and channel count as
// 16-bit samples, reading bufferBytes at a time; returns the frames decoded.
// Throws std::runtime_error when the song cannot be opened.
long long PlainDecode(const std::string& path, std::size_t bufferBytes);

// Decodes the whole song frame by frame without gapless trimming and hands each
// frame's bytes to take; a song that cannot be opened yields nothing.
void PlainDecodeUntrimmed(const std::string& path,
                          const std::function<void(const unsigned char*, std::size_t)>& take);
// The same with libmpg123's own gapless trimming.
void PlainDecodeTrimmed(const std::string& path,
                        const std::function<void(const unsigned char*, std::size_t)>& take);
