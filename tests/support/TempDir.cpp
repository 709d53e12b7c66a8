#include "support/TempDir.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {

// The folders alive in this process, each with the process that made it. A
// death test's child ends with exit() and destroys none of its own: they go
// at its exit, while a forked child, which holds its parent's, leaves them.
struct LiveFolders {
    std::mutex guard;
    std::map<std::string, pid_t> folders;
};

LiveFolders& Live() {
    static auto* live = [] {
        auto* made = new LiveFolders;
        std::atexit([] {
            LiveFolders& all = Live();
            std::lock_guard lock(all.guard);
            for (const auto& [folder, owner] : all.folders) {
                std::error_code ignored;
                if (owner == getpid()) std::filesystem::remove_all(folder, ignored);
            }
            all.folders.clear();
        });
        return made;
    }();
    return *live;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pulsadeck-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path = pattern;
    LiveFolders& live = Live();
    std::lock_guard lock(live.guard);
    live.folders[path.string()] = getpid();
}

TempDir::~TempDir() {
    {
        LiveFolders& live = Live();
        std::lock_guard lock(live.guard);
        live.folders.erase(path.string());
    }
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
    std::string file = File(name);
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}
