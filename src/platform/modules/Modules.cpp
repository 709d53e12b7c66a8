/*
 * Maps module handles to shared objects opened with dlopen, plus one built-in module that has no
 * library behind it. LoadLibrary turns the requested name into a lower-case key, then reuses a
 * matching entry or adds one; FreeLibrary drops the entry when its count reaches zero.
 * GetProcAddress and GetModuleFileName look handles up in the same table, which one mutex guards.
 * Handles are made-up numbers, not addresses, so nothing may read through them.
 */
#include "platform/modules/Modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/Kernel.h"
#include "platform/modules/CommonControls.h"

namespace platform {

namespace {

// The program's own instance: the value its windows and resources are named by.
HMODULE const kProgramInstance = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x400000));
// Lies below the first number ModuleTable gives out, so no loaded library shares it.
HMODULE const kCommonControls = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x500000));

HRESULT CommonControlsVersion(DLLVERSIONINFO* info) {
    // A cbSize above the structure's own size passes too; cbSize itself keeps the caller's value.
    if (info == nullptr || info->cbSize < sizeof(DLLVERSIONINFO)) return E_INVALIDARG;
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 0;
    info->dwPlatformID = DLLVER_PLATFORM_NT;
    return S_OK;
}

struct LoadedModule {
    std::string name;  // as the program asked for it, lower case
    std::string path;
    void* library = nullptr;  // null for the built-in module
    // LoadLibrary calls not yet matched by FreeLibrary; at least 1 while the entry is in the
    // table.
    int references = 0;
};

struct ModuleTable {
    std::mutex lock;
    std::map<HMODULE, LoadedModule> modules;
    // Only moves up, so the handle of a freed library is not given to a later one.
    std::uintptr_t next = 0x600000;
};

// Allocated once and never deleted, so calls made while static objects are destroyed at exit still
// find a usable lock.
ModuleTable& Table() {
    static auto* table = new ModuleTable;
    return *table;
}

// The lambda takes unsigned char because std::tolower is undefined for the negative values a plain
// char can hold.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool EndsWithDll(const std::string& name) {
    // A bare ".dll" does not count, so cutting the suffix always leaves a stem.
    return name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".dll";
}

bool IsCommonControls(const std::string& name) {
    std::string lower = Lower(name);
    return lower == "comctl32.dll" || lower == "comctl32";
}

std::string ExecutablePath() {
    char buffer[4096];
    // readlink writes no terminator, so the returned length sets the end of the string; failure
    // gives an empty path.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string ExecutableFolder() {
    std::string path = ExecutablePath();
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The caller holds table.lock. The map is ordered by handle, so a name needs a scan.
HMODULE FindLoadedLocked(ModuleTable& table, const std::string& lowerName) {
    for (auto& [handle, module] : table.modules) {
        if (module.name == lowerName) return handle;
    }
    return nullptr;
}

}  // namespace

HMODULE LoadLibrary(LPCSTR name) {
    if (name == nullptr || name[0] == '\0') {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string given = name;
    ModuleTable& table = Table();
    std::lock_guard guard(table.lock);
    // Both spellings of the common controls share one key. Other keys keep their folder, so
    // "a.dll" and "/x/a.dll" are separate entries.
    std::string key = IsCommonControls(given) ? "comctl32.dll" : Lower(given);
    if (HMODULE loaded = FindLoadedLocked(table, key)) {
        table.modules[loaded].references++;
        return loaded;
    }
    if (IsCommonControls(given)) {
        table.modules[kCommonControls] = LoadedModule{key, ExecutablePath(), nullptr, 1};
        return kCommonControls;
    }
    std::vector<std::string> candidates;
    if (EndsWithDll(given)) {
        // Built from the name as given, not the lower-case key, because file names here are
        // case-sensitive: "Plug.DLL" becomes "Plug.so". With the executable in /opt/app,
        // /opt/app/Plug.so is tried first, then plain Plug.so, which dlopen seeks on its search
        // path.
        std::string object = given.substr(0, given.size() - 4) + ".so";
        if (object.find('/') == std::string::npos) {
            std::string folder = ExecutableFolder();
            if (!folder.empty()) candidates.push_back(folder + "/" + object);
        }
        candidates.push_back(object);
    } else {
        candidates.push_back(given);
    }
    for (const std::string& candidate : candidates) {
        // RTLD_NOW makes a missing symbol fail here instead of at its first call; RTLD_LOCAL keeps
        // the library's symbols from serving libraries loaded later.
        void* library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) continue;
        HMODULE handle = reinterpret_cast<HMODULE>(table.next);
        table.next += 0x10;
        table.modules[handle] = LoadedModule{key, candidate, library, 1};
        return handle;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    ModuleTable& table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.modules.find(module);
    if (it == table.modules.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--it->second.references == 0) {
        if (it->second.library != nullptr) dlclose(it->second.library);
        table.modules.erase(it);
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR exportName) {
    ModuleTable& table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.modules.find(module);
    if (it == table.modules.end() || exportName == nullptr) {
        SetLastError(it == table.modules.end() ? ERROR_INVALID_HANDLE : ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // A null library marks the built-in module; it offers just these three names, matched with
    // case.
    if (it->second.library == nullptr) {
        if (std::strcmp(exportName, "DllGetVersion") == 0) {
            return reinterpret_cast<FARPROC>(&CommonControlsVersion);
        }
        if (std::strcmp(exportName, "InitCommonControlsEx") == 0) {
            return reinterpret_cast<FARPROC>(&InitCommonControlsEx);
        }
        if (std::strcmp(exportName, "InitCommonControls") == 0) {
            return reinterpret_cast<FARPROC>(&InitCommonControls);
        }
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* symbol = dlsym(it->second.library, exportName);
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandle(LPCSTR name) {
    if (name == nullptr) return kProgramInstance;
    ModuleTable& table = Table();
    std::lock_guard guard(table.lock);
    std::string key = IsCommonControls(name) ? "comctl32.dll" : Lower(name);
    // Takes no reference, unlike LoadLibrary, so the handle lasts only as long as somebody's load
    // does.
    if (HMODULE loaded = FindLoadedLocked(table, key)) return loaded;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD bufferSize) {
    std::string path;
    // The program's own instance is not in the table, so it is answered before the lookup.
    if (module == nullptr || module == kProgramInstance) {
        path = ExecutablePath();
    } else {
        ModuleTable& table = Table();
        std::lock_guard guard(table.lock);
        auto it = table.modules.find(module);
        if (it == table.modules.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        path = it->second.path;
        if (it->second.library != nullptr && path.find('/') == std::string::npos) {
            // Found on the search path: ask the loader where.
            void* symbol = dlsym(it->second.library, "_init");
            Dl_info info{};
            if (symbol != nullptr && dladdr(symbol, &info) != 0 && info.dli_fname != nullptr) {
                path = info.dli_fname;
            }
        }
    }
    if (buffer == nullptr || bufferSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminator needs room too: a 10-character path in a 10-byte buffer is cut to 9
    // characters and returns 10. A full copy always returns less than bufferSize, which tells the
    // two apart.
    if (path.size() >= bufferSize) {
        std::memcpy(buffer, path.data(), bufferSize - 1);
        buffer[bufferSize - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return bufferSize;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

}  // namespace platform
