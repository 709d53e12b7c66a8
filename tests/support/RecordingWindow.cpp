/*
 * Registers window classes that share one window procedure, which logs each message before it is
 * handled. The procedure is static, so it finds its RecordingClass through a list of the live
 * objects, matched by the window's class name. The object's handler may then answer the message;
 * otherwise it goes to DefWindowProc. The list and the logs have no lock, so all of this belongs
 * on one thread.
 */
#include "RecordingWindow.h"

#include <gtest/gtest.h>

#include <strings.h>
#include <algorithm>

#include "platform/modules/Modules.h"

namespace testing_support {

using namespace platform;

namespace {

// The classes registered now, the latest first.
std::vector<RecordingClass*>& Registered() {
    static std::vector<RecordingClass*> classes;
    return classes;
}

// The recording class of the window; for a window of another class that runs
// the recording procedure (a copy of a recording class), the latest one.
RecordingClass* ClassOf(HWND hwnd) {
    auto& registered = Registered();
    char name[256] = {};
    GetClassName(hwnd, name, sizeof name);
    for (RecordingClass* recording : registered) {
        // Window class names are compared without regard to case, as Windows does.
        if (strcasecmp(recording->name, name) == 0) return recording;
    }
    return registered.empty() ? nullptr : registered.front();
}

}  // namespace

RecordingClass::RecordingClass(const char* name, UINT style, HBRUSH background) : name(name) {
    // Entered before any window of the class can exist, so that even the messages sent during
    // creation find their object. It goes to the front because ClassOf falls back on the first
    // entry as the latest.
    Registered().insert(Registered().begin(), this);
    WNDCLASS description{style,   Procedure, 0,          sizeof(LONG_PTR), GetModuleHandle(nullptr),
                         nullptr, nullptr,   background, nullptr,          name};
    EXPECT_NE(RegisterClass(&description), 0);
}

RecordingClass::~RecordingClass() {
    // Window state is reset before the class is unregistered, since a class cannot be unregistered
    // while windows of it exist. The list entry goes last, so messages sent during the earlier
    // steps can still be matched to this object.
    ResetThreadWindowState();
    UnregisterClass(name, GetModuleHandle(nullptr));
    auto& registered = Registered();
    registered.erase(std::remove(registered.begin(), registered.end(), this), registered.end());
}

HWND RecordingClass::CreateTopLevel(const char* title, DWORD style, int x, int y, int width,
                                    int height, HWND owner, void* param) {
    return CreateWindowEx(0, name, title, style, x, y, width, height, owner, nullptr,
                          GetModuleHandle(nullptr), param);
}

HWND RecordingClass::CreateChild(HWND parent, int id, int x, int y, int width, int height,
                                 DWORD style) {
    // For a child window the menu argument carries the control id, hence the cast.
    return CreateWindowEx(0, name, "child", style, x, y, width, height, parent,
                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                          GetModuleHandle(nullptr), nullptr);
}

std::vector<Received> RecordingClass::Of(UINT message) const {
    std::vector<Received> found;
    for (const Received& entry : log) {
        if (entry.message == message) found.push_back(entry);
    }
    return found;
}

std::vector<UINT> RecordingClass::Messages(HWND hwnd) const {
    std::vector<UINT> found;
    for (const Received& entry : log) {
        if (entry.hwnd == hwnd) found.push_back(entry.message);
    }
    return found;
}

LRESULT RecordingClass::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (RecordingClass* current = ClassOf(hwnd)) {
        // Logged before the handler runs, so a message that the handler itself sends to a
        // recording window comes after the one that caused it.
        current->log.push_back({hwnd, message, wParam, lParam});
        LRESULT result = 0;
        // A handler that returns true supplies the result and keeps the message from
        // DefWindowProc; with false, whatever it wrote to result is ignored.
        if (current->handler && current->handler(hwnd, message, wParam, lParam, &result)) {
            return result;
        }
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace testing_support
