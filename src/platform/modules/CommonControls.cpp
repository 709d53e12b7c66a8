/*
 * Both entry points run the same class initialisers; the Ex form first requires an exactly sized
 * structure, whatever dwICC asks for.
 */
#include "platform/modules/CommonControls.h"

#include "platform/windows/WindowInternal.h"

namespace platform {

void InitCommonControls() {
    detail::RunClassInitializers();
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (init == nullptr || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    detail::RunClassInitializers();
    return TRUE;
}

}  // namespace platform
