/*
 * Looks for the Xvfb program and runs it as a child process for the lifetime of an object. The
 * constructor blocks on a pipe until the server has reported its display number, so a filled name
 * means that the server got that far.
 */
#include "support/VirtualDisplay.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace testing_support {

bool VirtualDisplay::Available() {
    const char* path = std::getenv("PATH");
    const std::string entries = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= entries.size()) {
        // Empty entries are skipped: "/a::/b" gives starts 0, 3 and 4, and at 3 the colon is at
        // the start itself.
        std::size_t colon = entries.find(':', start);
        if (colon == std::string::npos) colon = entries.size();
        const std::string candidate = entries.substr(start, colon - start) + "/Xvfb";
        if (colon > start && access(candidate.c_str(), X_OK) == 0) return true;
        start = colon + 1;
    }
    return false;
}

VirtualDisplay::VirtualDisplay(const std::string& screen) {
    // Xvfb writes the display number it chose to the pipe.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on descriptor 3 stays open in the server, while the close-on-exec originals vanish
    // there.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments{"Xvfb", "-displayfd", "3",         "-screen",
                                       "0",    screen,       "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&server, argv[0], &actions, nullptr, argv.data(), environ) != 0) server = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a server that dies early ends the read below instead of
    // blocking it.
    close(ends[1]);
    std::string number;
    char c = 0;
    while (server > 0 && read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(ends[0]);
    if (!number.empty()) name = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (server > 0) {
        kill(server, SIGTERM);
        // Reaps the ended server, which would otherwise remain as a zombie.
        waitpid(server, nullptr, 0);
    }
}

}  // namespace testing_support
