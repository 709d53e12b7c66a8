#pragma once

// PNG images of framebuffers: screenshots of windows for people to look at.
// The image is 8-bit RGB without interlacing; the framebuffer's alpha is
// dropped (everything drawn is opaque).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Framebuffer.h"

namespace platform {

// Empty for an empty framebuffer.
std::vector<std::uint8_t> EncodePng(const Framebuffer& framebuffer);
// False when the framebuffer is empty or the file cannot be written.
bool WritePng(const Framebuffer& framebuffer, const std::string& path);

}  // namespace platform
