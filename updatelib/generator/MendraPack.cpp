// mendra-pack: the producer side of the update library's formats, for tests
// and benchmarks.
//   blob IN OUT            LZMA-alone blob of IN
//   unblob IN OUT          decoded blob
//   delta OLD NEW OUT      uncompressed "DIFFDIFF" delta from OLD to NEW
//   patch OLD DELTA OUT    NEW rebuilt from OLD and a "DIFFDIFF" delta
//   dd2bsdiff IN OUT       "DIFFDIFF" delta to a BSDIFF40 patch
//   bsdiff2dd IN OUT       BSDIFF40 patch to a "DIFFDIFF" delta
//   build OLD_DIR NEW_DIR OUT.bpa [--full]
//                          "BPA" container turning OLD_DIR into NEW_DIR, with
//                          its MD5 trailer; --full gives changed files whole
//   list FILE              the lists and entries of a container
//   desc OUT MAJOR MINOR [NAME...]
//                          version description naming the patches in order
//   site OLD_DIR NEW_DIR OUTDIR --base-url URL [--split N] [--version MAJOR.MINOR]
//                          description.txt and update1.bpa ... updateN.bpa
//                          turning OLD_DIR into NEW_DIR, the containers named
//                          in the description as URL + file name
#include "updatelib/DeltaDiff.h"
#include "updatelib/DeltaPatch.h"
#include "updatelib/LzmaBlob.h"
#include "updatelib/generator/BpaFile.h"
#include "updatelib/generator/BsdiffFormat.h"
#include "updatelib/generator/FileIO.h"
#include "updatelib/generator/SiteBuild.h"
#include "updatelib/generator/UpdateBuild.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Writes a block from the library and frees it.
void WriteBlock(const std::string& path, uint8_t* block, uint32_t length)
{
    try {
        WriteWholeFile(path, block, length);
    } catch (...) {
        std::free(block);
        throw;
    }
    std::free(block);
}

int Fail(const std::string& what, int32_t code)
{
    std::cerr << "mendra-pack: " << what << " failed with code " << code << "\n";
    return 1;
}

int Usage()
{
    std::cerr
        << "usage: mendra-pack blob IN OUT | unblob IN OUT | delta OLD NEW OUT | patch OLD DELTA OUT |\n"
           "                   dd2bsdiff IN OUT | bsdiff2dd IN OUT |\n"
           "                   build OLD_DIR NEW_DIR OUT.bpa [--full] | list FILE |\n"
           "                   desc OUT MAJOR MINOR [NAME...] |\n"
           "                   site OLD_DIR NEW_DIR OUTDIR --base-url URL [--split N] [--version "
           "MAJOR.MINOR]\n";
    return 2;
}

// A whole decimal argument; raises std::runtime_error otherwise.
template <typename T> T Number(std::string_view text)
{
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw std::runtime_error("not a number: " + std::string(text));
    return value;
}

int RunSite(int argc, char** argv)
{
    SSiteOptions options;
    bool haveUrl = false;
    for (int i = 5; i < argc; i += 2) {
        std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        std::string_view value = argv[i + 1];
        if (option == "--base-url") {
            options.BaseUrl = value;
            haveUrl = true;
        } else if (option == "--split") {
            options.Split = Number<unsigned>(value);
        } else if (option == "--version") {
            size_t dot = value.find('.');
            options.Major = Number<int32_t>(value.substr(0, dot));
            options.Minor = dot == value.npos ? 0 : Number<int32_t>(value.substr(dot + 1));
        } else {
            return Usage();
        }
    }
    if (!haveUrl)
        return Usage();
    BuildSite(argv[2], argv[3], argv[4], options);
    return 0;
}

int Run(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    std::string command = argv[1];
    uint8_t* block = nullptr;
    uint32_t length = 0;
    if ((command == "blob" || command == "unblob" || command == "dd2bsdiff" || command == "bsdiff2dd") &&
        argc == 4) {
        CBytes in = ReadWholeFile(argv[2]);
        if (command == "dd2bsdiff" || command == "bsdiff2dd") {
            CBytes out = command == "dd2bsdiff" ? DiffDiffToBsdiff(in) : BsdiffToDiffDiff(in);
            WriteWholeFile(argv[3], out.data(), out.size());
            return 0;
        }
        int32_t rc = command == "blob" ? lzmaCompress(in.data(), uint32_t(in.size()), &block, &length)
                                       : lzmaDecompress(in.data(), uint32_t(in.size()), &block, &length);
        if (rc != 0)
            return Fail(command, rc);
        WriteBlock(argv[3], block, length);
        return 0;
    }
    if ((command == "delta" || command == "patch") && argc == 5) {
        CBytes old = ReadWholeFile(argv[2]);
        CBytes second = ReadWholeFile(argv[3]);
        int32_t rc = command == "delta" ? Diff(old.data(), uint32_t(old.size()), second.data(),
                                               uint32_t(second.size()), &block, &length)
                                        : Patch(second.data(), uint32_t(second.size()), old.data(),
                                                uint32_t(old.size()), &block, &length);
        if (rc != 0)
            return Fail(command, rc);
        WriteBlock(argv[4], block, length);
        return 0;
    }
    if (command == "build" && (argc == 5 || (argc == 6 && std::string(argv[5]) == "--full"))) {
        CBytes container = BuildUpdate(argv[2], argv[3], argc == 6);
        WriteWholeFile(argv[4], container.data(), container.size());
        return 0;
    }
    if (command == "desc" && argc >= 5) {
        std::string text = FormatDescription(Number<int32_t>(argv[3]), Number<int32_t>(argv[4]),
                                             std::vector<std::string>(argv + 5, argv + argc));
        WriteWholeFile(argv[2], reinterpret_cast<const uint8_t*>(text.data()), text.size());
        return 0;
    }
    if (command == "site" && argc >= 7)
        return RunSite(argc, argv);
    if (command == "list" && argc == 3) {
        std::cout << ListContainer(ReadWholeFile(argv[2]));
        return 0;
    }
    return Usage();
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "mendra-pack: " << e.what() << "\n";
        return 1;
    }
}
