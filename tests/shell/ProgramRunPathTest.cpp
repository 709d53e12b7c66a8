// What the built programs' files ask of the system's loader.

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The run path entries (DT_RUNPATH, else DT_RPATH) of a 64-bit ELF file, in
// order; empty when it has none. Fails the test when the file cannot be read.
std::vector<std::string> RunPath(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string image(std::istreambuf_iterator<char>(in), {});
    Elf64_Ehdr header{};
    EXPECT_GE(image.size(), sizeof header) << file;
    if (image.size() < sizeof header) return {};
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0) << file;
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        std::memcpy(&segments[i], image.data() + header.e_phoff + i * header.e_phentsize,
                    sizeof(Elf64_Phdr));
    }
    // Addresses in the dynamic section are mapped back to file offsets through
    // the loadable segments.
    auto offsetOf = [&](Elf64_Addr address) -> std::size_t {
        for (const Elf64_Phdr& segment : segments) {
            if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
                address < segment.p_vaddr + segment.p_filesz) {
                return address - segment.p_vaddr + segment.p_offset;
            }
        }
        return image.size();
    };
    Elf64_Addr strings = 0;
    std::size_t runPath = 0;
    bool found = false;
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_type != PT_DYNAMIC) continue;
        for (std::size_t at = segment.p_offset; at + sizeof(Elf64_Dyn) <= image.size();
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry{};
            std::memcpy(&entry, image.data() + at, sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_STRTAB) strings = entry.d_un.d_ptr;
            if (entry.d_tag == DT_RUNPATH || (entry.d_tag == DT_RPATH && !found)) {
                runPath = entry.d_un.d_val;
                found = true;
            }
        }
    }
    if (!found) return {};
    const std::size_t start = offsetOf(strings) + runPath;
    EXPECT_LT(start, image.size()) << file;
    if (start >= image.size()) return {};
    const std::string text(image.c_str() + start);
    std::vector<std::string> entries;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = text.find(':', from);
        entries.push_back(text.substr(from, colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return entries;
}

// An empty run path entry is the current folder to the loader: every start
// would search whatever folder the program is started in for the libraries it
// needs, before the system's (slower, and a library planted there would run).
TEST(ProgramRunPath, NamesNoCurrentFolder) {
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    for (const char* program : {"pulsadeck", "pulsadeck-analyse", "pulsadeck-render"}) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(fs::exists(bin / program));
        const std::vector<std::string> entries = RunPath(bin / program);
        std::string shown;
        for (const std::string& entry : entries) shown += entry + ":";
        EXPECT_EQ(std::count(entries.begin(), entries.end(), std::string()), 0) << shown;
        EXPECT_EQ(std::count(entries.begin(), entries.end(), std::string(".")), 0) << shown;
    }
}

}  // namespace
