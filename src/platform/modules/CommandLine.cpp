/*
 * Keeps one command line string for the whole process, either set by SetCommandLine or read from
 * /proc/self/cmdline at the first GetCommandLine. Both ways build the text with Join and store it
 * under the same lock.
 */
#include "platform/modules/CommandLine.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

namespace {

struct CommandLineState {
    std::mutex lock;
    // Tells a text that is known but empty from one not yet read.
    bool set = false;
    std::string text;
};

CommandLineState& State() {
    static CommandLineState state;
    return state;
}

// Quotes an argument that is empty or holds a space or tab, so the arguments app, a b and an empty
// one give app "a b" "".
std::string Join(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) text += ' ';
        bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
        text += quote ? "\"" + argument + "\"" : argument;
    }
    return text;
}

}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc && argv != nullptr; ++i)
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    CommandLineState& state = State();
    std::lock_guard guard(state.lock);
    state.text = Join(arguments);
    state.set = true;
}

LPCSTR GetCommandLine() {
    CommandLineState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.set) {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> arguments;
        std::string current;
        for (char c : raw) {
            // Each argument ends with a zero byte, so two in a row keep an empty argument.
            if (c == '\0') {
                arguments.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        if (!current.empty()) arguments.push_back(current);
        state.text = Join(arguments);
        state.set = true;
    }
    // Points into the stored string, so a later SetCommandLine may invalidate it.
    return state.text.c_str();
}

}  // namespace platform
