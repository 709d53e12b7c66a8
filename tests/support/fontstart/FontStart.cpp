// A start's first text, as the font record test sees it: prints the family,
// cell height and width of a line in the controls' font. It first asks for a
// face no record holds, which waits for fontconfig's reading and so for the
// record that reading keeps.
#include <cstdio>
#include <cstring>

#include "platform/graphics/Graphics.h"

using namespace platform;

int main() {
    DeleteObject(CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "No Such Face"));
    Framebuffer framebuffer(4, 4, 0);
    HDC dc = CreateFramebufferDC(&framebuffer, 0, 0, nullptr);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    char face[64] = {};
    GetTextFace(dc, sizeof face, face);
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    const char* line = "Bring songs to a common loudness";
    SIZE size{};
    GetTextExtentPoint32(dc, line, static_cast<int>(std::strlen(line)), &size);
    DeleteDC(dc);
    std::printf("%s/%ld/%ld\n", face, static_cast<long>(metrics.tmHeight),
                static_cast<long>(size.cx));
    return 0;
}
