// Every public header of the window system and the modules compiles on its own.
#include "platform/display/Backend.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/display/InputRouting.h"
#include "platform/modules/CommandLine.h"
#include "platform/modules/CommonControls.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
