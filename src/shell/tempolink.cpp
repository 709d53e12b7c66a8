#include "shell/tempolink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "analysis/AnalysisCache.h"
#include "mainwindow/MainWindow.h"
#include "platform/avifile/AviFile.h"
#include "platform/graphics/WindowPainting.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/CommandLine.h"
#include "platform/modules/CommonControls.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
#include "playlist/PlaylistFiles.h"
#include "resources/Resources.h"
#include "shell/globals.h"
#include "sources/MP3FileReader.h"
#include "toolkit/Fenetre.h"

using namespace platform;

static constexpr const char* kModule = "tempolink";

std::vector<std::string> argumentList;
MainWindow* theMainWindow = nullptr;

std::vector<std::string> SplitCommandLine(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> tokens;
    std::string token;
    bool betweenTokens = true;
    char openQuote = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        char c = text[index];
        if (openQuote != 0) {
            if (c == '\\' && index + 1 < text.size()) {
                token += c;
                token += text[++index];
            } else if (c == openQuote) {
                tokens.push_back(std::move(token));
                token.clear();
                openQuote = 0;
                betweenTokens = true;
            } else {
                token += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (!betweenTokens) {
                tokens.push_back(std::move(token));
                token.clear();
                betweenTokens = true;
            }
        } else if (betweenTokens && (c == '"' || c == '\'')) {
            openQuote = c;
            betweenTokens = false;
        } else {
            token += c;
            betweenTokens = false;
        }
    }
    if (!betweenTokens) {
        tokens.push_back(std::move(token));
    }
    return tokens;
}

static bool FileExists(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

std::string FindProgramFile(const std::string& path) {
    std::string candidate;
    if (!path.empty() && path[0] == '/') {
        candidate = path;
    } else {
        std::string workingDirectory;
        if (char* current = ::getcwd(nullptr, 0)) {
            workingDirectory = current;
            std::free(current);
        }
        if (workingDirectory.empty() || workingDirectory.back() != '/') {
            workingDirectory += '/';
        }
        candidate = workingDirectory + path;
    }
    if (FileExists(candidate)) {
        return candidate;
    }
    std::string component = candidate.substr(candidate.rfind('/') + 1);
    const char* searchPath = std::getenv("PATH");
    if (searchPath == nullptr) {
        ShowWarning("Cannot find file for %s because no PATH set\n", component.c_str());
        std::exit(1);
    }
    std::string_view entries(searchPath);
    while (!entries.empty()) {
        std::size_t colon = entries.find(':');
        std::string_view entry = entries.substr(0, colon);
        entries = colon == std::string_view::npos ? std::string_view() : entries.substr(colon + 1);
        if (entry.empty()) {
            continue;
        }
        std::string found = std::string(entry) + '/' + component;
        if (FileExists(found)) {
            return found;
        }
    }
    ShowWarning("Cannot find file %s in path\n", component.c_str());
    std::exit(1);
}

void SetProgramPath(const std::string& resolvedPath) {
    std::size_t slash = resolvedPath.rfind('/');
    if (slash == std::string::npos) {
        FATAL_AT(259, "strrchr", 0);
    }
    std::string fileName = resolvedPath.substr(slash + 1);
    programName = fileName.substr(0, fileName.rfind('.'));
    programDirectory = resolvedPath.substr(0, slash);
}

std::string SystemProgramPath() {
    std::string path(4096, '\0');
    DWORD length = GetModuleFileName(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length < path.size() ? length : 0);
    return path;
}

// Made before any allocation can fail, so that raising it needs no memory of its
// own: copies of an ErrorText share its text.
static const ErrorText outOfMemory("unsufficient mem ");

void OnOutOfMemory() {
    throw outOfMemory;
}

// Set once the song-file service has been started; the clean-up tests it.
static bool aviFileStarted = false;
// What main found on the command line to open.
static std::vector<std::string> startUpPaths;
// Cleared by --no-cache.
static bool analysisCacheUsed = true;
// What main leaves until the main window shows.
static void (*workOnceTheWindowShows)() = nullptr;

int StartUp(HINSTANCE instance, int showCommand) {
    mainThreadId = GetCurrentThreadId();
    std::set_new_handler(OnOutOfMemory);
    const char* commandLine = GetCommandLine();
    programInstance = instance;
    argumentList = SplitCommandLine(commandLine != nullptr ? commandLine : "");
    // A command line without a program token (or with an empty one) still needs
    // a program path for the options file: the system knows it.
    std::string programToken = !argumentList.empty() && !argumentList.front().empty()
                                   ? DuplicateString(argumentList.front())
                                   : SystemProgramPath();
    SetProgramPath(FindProgramFile(programToken));
    InitCommonControls();
    AVIFileInit();
    aviFileStarted = true;
    // A missing library is not an error yet: opening an MP3 song reports it.
    MP3FileReader::LoadDecoderLibrary();
    // Windows paint through the graphics service from their first message on.
    InstallWindowPainting();
    // Made before the clean-up is registered, so that it outlives the list.
    static AnalysisCache analysisCache(AnalysisCache::DefaultPath());
    MainWindow& window = OpenMainWindow(showCommand);
    // The window shows: fontconfig may now read its configuration, for faces
    // the record of its answers does not hold and to bring the record up to
    // date, without competing with the start.
    StartFontConfiguration();
    if (workOnceTheWindowShows) workOnceTheWindowShows();
    if (analysisCacheUsed) window.titlesList->SetAnalysisCache(&analysisCache);
    std::atexit(ReleaseProgramResources);
    OpenStartUpPaths(window, startUpPaths);
    return 1;
}

void SetStartUpPaths(std::vector<std::string> paths) {
    startUpPaths = std::move(paths);
}

void SetWorkOnceTheWindowShows(void (*work)()) {
    workOnceTheWindowShows = work;
}

void UseAnalysisCache(bool use) {
    analysisCacheUsed = use;
}

void OpenStartUpPaths(MainWindow& window, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        // A warning's own loop may close the window.
        if (theMainWindow != &window) return;
        try {
            OpenPath(*window.titlesList, path);
        } catch (const ErrorText& error) {
            ShowWarning("%s", error.what());
        }
    }
}

void PrepareFirstWindow() {
    DrawIcons();
    // The controls' font, and the one every device context starts with.
    GetStockObject(DEFAULT_GUI_FONT);
    GetStockObject(SYSTEM_FONT);
    // Start-up finds it loaded; a missing library is still not an error here.
    MP3FileReader::LoadDecoderLibrary();
}

MainWindow& OpenMainWindow(int showCommand) {
    RegisterProgramResources(programInstance);
    SetProgramCleanUp(ReleaseProgramResources);
    auto* window = new MainWindow(showCommand);
    theMainWindow = window;
    mainWindowHandle = window->hwnd;
    return *window;
}

int RunMessageLoop() {
    MSG message{};
    for (;;) {
        if (!PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (theMainWindow == nullptr) {
                // The main window has closed and everything it left is done: a
                // normal end, whatever the last message carried (closing through
                // the close box ends with a WM_SYSCOMMAND whose wParam is
                // SC_CLOSE).
                return 0;
            }
            WaitMessage();
            continue;
        }
        if (message.message == WM_QUIT) {
            return static_cast<int>(message.wParam);
        }
        if (TranslateMainAccelerator(&message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

int ProgramMain(HINSTANCE instance, HINSTANCE, const char*, int showCommand) {
    StartUp(instance, showCommand);
    return RunMessageLoop();
}

void ReleaseProgramResources() {
    if (MainWindow* window = theMainWindow) {
        theMainWindow = nullptr;
        mainWindowHandle = nullptr;
        delete window;
    }
    programDirectory.clear();
    programName.clear();
    if (aviFileStarted) {
        AVIFileExit();
        aviFileStarted = false;
    }
}
