// libcanvora.so exports exactly the 104 entries of the interface: its
// dynamic symbol table is read from the file beside the test program.
#include "interfaces/canvora/CanvoraApi.h"

#include "base/io/PathUtil.h"
#include "base/text/Utf.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The names of the defined global functions and objects of an ELF64 file's
// dynamic symbol table.
std::set<std::string> ExportedNames(const std::vector<char>& file)
{
    // A file shorter than the ELF header gives an empty set, which then fails the comparison with
    // the expected names.
    std::set<std::string> names;
    Elf64_Ehdr header;
    if (file.size() < sizeof header)
        return names;
    std::memcpy(&header, file.data(), sizeof header);
    for (size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section, strings;
        std::memcpy(&section, file.data() + header.e_shoff + i * header.e_shentsize, sizeof section);
        // The sh_link field of a dynamic symbol section holds the index of its string table's
        // section header, which is how the names are found below.
        if (section.sh_type != SHT_DYNSYM)
            continue;
        std::memcpy(&strings, file.data() + header.e_shoff + section.sh_link * header.e_shentsize,
                    sizeof strings);
        // The condition asks for room for a whole symbol, so a trailing fragment of the section is
        // not read.
        for (size_t at = section.sh_offset; at + sizeof(Elf64_Sym) <= section.sh_offset + section.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + at, sizeof symbol);
            const int bind = ELF64_ST_BIND(symbol.st_info), type = ELF64_ST_TYPE(symbol.st_info);
            // Undefined symbols are imports and are left out. Weak definitions can be linked
            // against just like global ones, so they count as exports.
            if (symbol.st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK) &&
                (type == STT_FUNC || type == STT_OBJECT))
                names.insert(file.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

TEST(CanvoraExports, ExactlyTheEntriesOfTheInterface)
{
    std::ifstream in(StrToUtf8(IncludeTrailingPathDelimiter(GetExeDir()) + u"libcanvora.so"),
                     std::ios::binary);
    ASSERT_TRUE(in);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::set<std::string> expected(std::begin(kCanvoraEntryNames), std::end(kCanvoraEntryNames));
    // The set drops duplicates, so a name listed twice in the array would lower this count.
    EXPECT_EQ(expected.size(), 104u);
    // Comparing whole sets catches a missing entry as well as an additional exported symbol.
    EXPECT_EQ(ExportedNames(file), expected);
}

} // namespace
