/*
 * Strips a process of its capabilities and runs a test body in such a forked child, whose text
 * comes back through a pipe and whose verdict is its exit code.
 */
#include "support/Unprivileged.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace testing_support {

bool GiveUpCapabilities() {
    // Dropping from the bounding set itself needs a capability, so this precedes the capset call.
    // Numbers unknown to the kernel merely fail.
    for (int capability = 0; capability <= 63; ++capability) {
        prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, data) == 0;
}

int RunUnprivileged(const std::string& readOnlyPath, const std::function<std::string()>& body,
                    std::string& output) {
    int channel[2];
    if (pipe(channel) != 0) return -1;
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(channel[0]);
        GiveUpCapabilities();
        if (access(readOnlyPath.c_str(), W_OK) == 0) _exit(kStillWritable);
        const std::string text = body();
        if (write(channel[1], text.data(), text.size()) < 0) _exit(2);
        _exit(text.empty() ? 0 : 1);
    }
    // While the parent kept this end open, its read loop would never see the end of the pipe.
    close(channel[1]);
    char piece[512];
    ssize_t got;
    while ((got = read(channel[0], piece, sizeof piece)) > 0) output.append(piece, got);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
