#pragma once

// The window system of the platform layer, all of it.

#include "platform/windows/Dialog.h"
#include "platform/windows/DropFiles.h"
#include "platform/windows/FileDialogs.h"
#include "platform/windows/Input.h"
#include "platform/windows/Menu.h"
#include "platform/windows/MessageBox.h"
#include "platform/windows/MessageQueue.h"
#include "platform/windows/Painting.h"
#include "platform/windows/Resources.h"
#include "platform/windows/WinTypes.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowClass.h"
