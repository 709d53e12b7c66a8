// Icons of the window system drawn through their images. Kept apart from the
// rasteriser, which does not need the window system.

#include "platform/graphics/Graphics.h"
#include "platform/kernel/Kernel.h"
#include "platform/windows/Resources.h"

namespace platform {

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step,
                HBRUSH background, UINT flags) {
    if (!icon) {
        SetLastError(ERROR_INVALID_ICON_HANDLE);
        return FALSE;
    }
    const auto* image = static_cast<const IconImage*>(GetIconImage(icon));
    if (!image) return TRUE;
    return DrawIconImage(dc, x, y, *image, width, height, background, flags);
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

}  // namespace platform
