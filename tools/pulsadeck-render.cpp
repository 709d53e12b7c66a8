// pulsadeck-render [--log FILE] [--split-pitching] OUT.wav SONG...
//
// Renders a set offline, exactly as the player would play it: the songs enter
// the titles list in order and are analysed, the first one plays from its start
// at full volume, and the player hands over down the list by itself. The output
// goes to OUT.wav as fast as it is rendered. --log writes one JSON object per
// line for each hand-over. Songs that cannot be opened are reported and left
// out; the exit code is then 1 (2 for a wrong command line, 3 when nothing
// could be rendered).

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/MainWindow.h"
#include "mainwindow/MixRenderer.h"
#include "platform/avifile/AviFile.h"
#include "platform/display/Backend.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
#include "shell/globals.h"
#include "shell/tempolink.h"
#include "sources/MP3FileReader.h"

using namespace platform;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: pulsadeck-render [--log FILE] [--split-pitching] OUT.wav SONG...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string logPath;
    bool splitPitching = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0) {
            if (++i >= argc) return Usage();
            logPath = argv[i];
        } else if (std::strcmp(argv[i], "--split-pitching") == 0) {
            splitPitching = true;
        } else {
            positional.emplace_back(argv[i]);
        }
    }
    if (positional.size() < 2) return Usage();
    const std::string outPath = positional.front();
    const std::vector<std::string> songs(positional.begin() + 1, positional.end());

    std::FILE* log = nullptr;
    if (!logPath.empty()) {
        log = std::fopen(logPath.c_str(), "w");
        if (log == nullptr) {
            std::fprintf(stderr, "pulsadeck-render: cannot write %s: %s\n", logPath.c_str(),
                         std::strerror(errno));
            return 3;
        }
    }

    // The player's own start-up, over a display that shows nothing: warnings
    // go to the standard error.
    mainThreadId = GetCurrentThreadId();
    auto backend = std::make_unique<display::HeadlessBackend>();
    backend->SetAnswerer([](const MessageBoxRequest& request) {
        std::fprintf(stderr, "pulsadeck-render: %s%s", request.text.c_str(),
                     !request.text.empty() && request.text.back() == '\n' ? "" : "\n");
        return IDOK;
    });
    display::SetBackend(std::move(backend));
    programInstance = GetModuleHandle(nullptr);
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    SetProgramPath(error ? std::string("./pulsadeck-render") : self.string());
    AVIFileInit();
    MP3FileReader::LoadDecoderLibrary();
    MainWindow* window = &OpenMainWindow(SW_HIDE);
    if (splitPitching) window->options.splitPitching = 1;

    MixRenderer renderer(*window);
    const bool rendered = renderer.Render(songs, outPath);
    for (const std::string& message : renderer.messages) {
        std::fprintf(stderr, "pulsadeck-render: %s%s", message.c_str(),
                     !message.empty() && message.back() == '\n' ? "" : "\n");
    }
    if (log != nullptr) {
        for (const HandOver& handOver : renderer.handOvers) {
            std::fprintf(log, "%s\n", MixRenderer::LogLine(handOver).c_str());
        }
        std::fclose(log);
    }
    ReleaseProgramResources();
    if (!rendered) return 3;
    return renderer.failedSongs > 0 ? 1 : 0;
}
