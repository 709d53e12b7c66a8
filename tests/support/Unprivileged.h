#pragma once

// Runs a body in a child process that is held to file modes as any user is,
// root included, so that a read-only file or folder is read-only to it.

#include <functional>
#include <string>

namespace testing_support {

// The child's exit code when the file stays writable for it (a file system
// that ignores modes, or capabilities that cannot be given up): skip the test.
constexpr int kStillWritable = 77;

// Gives up every capability of the calling process, for good: also from its
// bounding set, so that a program it runs as root gets none back.
bool GiveUpCapabilities();

// Forks; the child gives up its capabilities, exits with kStillWritable when
// it may still write readOnlyPath, else runs body and exits with 0 when body
// returned an empty text (sent back through output otherwise, with exit code 1).
// Returns the child's exit code, -1 when it did not exit.
int RunUnprivileged(const std::string& readOnlyPath, const std::function<std::string()>& body,
                    std::string& output);

}  // namespace testing_support
