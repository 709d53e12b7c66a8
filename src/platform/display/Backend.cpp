/*
 * Holds the process's one display backend and swaps it on request. Every access goes through a
 * single owning slot that starts out headless and is refilled on a null install, so callers can
 * take a reference without checking.
 */
#include "platform/display/Backend.h"

#include <cstring>
#include <mutex>

#include "platform/display/HeadlessBackend.h"
#include "platform/display/SdlBackend.h"
#include "platform/windows/FileDialogWindow.h"

namespace platform::display {

namespace {

std::unique_ptr<Backend>& Current() {
    // The slot is allocated once and never deleted, so a backend still installed at exit is not
    // destroyed with the statics.
    static auto* backend = new std::unique_ptr<Backend>(std::make_unique<HeadlessBackend>());
    return *backend;
}

}  // namespace

std::optional<std::vector<std::string>> Backend::AskFiles(const FileDialogRequest& request) {
    return RunFileDialog(request);
}

Backend& CurrentBackend() {
    return *Current();
}

std::unique_ptr<Backend> SetBackend(std::unique_ptr<Backend> backend) {
    if (!backend) backend = std::make_unique<HeadlessBackend>();
    // After the swap the parameter owns the replaced backend; SelectBackend drops that result,
    // which destroys it.
    std::swap(Current(), backend);
    return backend;
}

bool SelectBackend(const char* name) {
    if (name != nullptr && std::strcmp(name, "headless") == 0) {
        // Reselecting the current backend keeps the instance and its recorded state.
        if (CurrentHeadlessBackend() == nullptr) SetBackend(std::make_unique<HeadlessBackend>());
        return true;
    }
    if (name != nullptr && std::strcmp(name, "sdl") == 0) {
        if (std::strcmp(CurrentBackend().Name(), "sdl") != 0)
            SetBackend(std::make_unique<SdlBackend>());
        return true;
    }
    return false;
}

HeadlessBackend* CurrentHeadlessBackend() {
    return dynamic_cast<HeadlessBackend*>(&CurrentBackend());
}

}  // namespace platform::display
