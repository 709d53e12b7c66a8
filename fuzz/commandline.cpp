// Command lines through the splitter start-up uses. Any text splits, and the
// arguments a process is started with come back from the command line the
// platform joins them into, as long as the quoting can carry them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/modules/CommandLine.h"
#include "shell/tempolink.h"

namespace {

// What the joined form can carry: an argument is put in double quotes when it
// holds a blank or is empty, and nothing in it is escaped.
bool Carried(const std::string& argument) {
    if (argument.find('\n') != std::string::npos) return false;
    const bool quoted = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
    if (quoted) {
        return argument.find('"') == std::string::npos &&
               (argument.empty() || argument.back() != '\\');
    }
    return argument[0] != '"' && argument[0] != '\'';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartAsProgram();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> tokens = SplitCommandLine(text);
    std::size_t characters = 0;
    for (const std::string& token : tokens) characters += token.size();
    FUZZ_CHECK(characters <= size);

    // The input's NUL-separated pieces as the arguments of a process.
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start <= size) {
        std::size_t end = text.find('\0', start);
        if (end == std::string_view::npos) end = size;
        arguments.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& argument : arguments) {
        if (!Carried(argument)) return 0;
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    platform::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    FUZZ_CHECK(SplitCommandLine(platform::GetCommandLine()) == arguments);
    return 0;
}
