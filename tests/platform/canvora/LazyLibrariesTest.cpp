// The stacks the library opens on first use: a program that only draws maps
// none of libavif, libjxl, librsvg and rlottie; pictures, documents and
// animations from outside the program (here, files) open and draw through
// the library's programs without the process ever mapping their libraries.
// Run in a probe program of its own that links none of them (the test
// program does, for its fixtures).
#include "CanvoraTestSupport.h"

#include "base/io/PathUtil.h"
#include "base/text/Utf.h"
#include "tests/base/ProgramRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::filesystem::path WriteFile(const std::string& name, const void* data, size_t size)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("canvora-lazy-" + std::to_string(getpid()) + "-" + name);
    std::ofstream(file, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
    return file;
}

// The probe's output lines, empty when it did not finish with status 0.
std::vector<std::string> RunProbe(const std::vector<std::string>& arguments)
{
    const TProgramRun run = RunProgram(CANVORA_LAZY_PROBE, arguments);
    std::vector<std::string> lines;
    if (!run.Finished)
        return lines;
    for (size_t start = 0, end; (end = run.Output.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(run.Output.substr(start, end - start));
    return lines;
}

TEST(CanvoraLazyLibraries, MappedOnlyFromTheirFirstUse)
{
    const TBytes avif = EncodeAvifLosslessFixture(MakeGradient(16, 8));
    const TBytes jxl = EncodeJxlLosslessFixture(MakeGradient(12, 10));
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\"/>";
    const std::string skottie = LottieBarFixture(0, 60, 30);
    const std::filesystem::path files[] = {
        WriteFile("a.avif", avif.data(), avif.size()), WriteFile("a.jxl", jxl.data(), jxl.size()),
        WriteFile("a.svg", svg.data(), svg.size()), WriteFile("a.json", skottie.data(), skottie.size())};
    const std::vector<std::string> lines =
        RunProbe({StrToUtf8(GetExeDir()) + "libcanvora.so", files[0].string(), files[1].string(),
                  files[2].string(), files[3].string()});
    for (const std::filesystem::path& file : files)
        std::filesystem::remove(file);
    const std::vector<std::string> expected = {
        "drawn: ", "avif 16 8: ", "jxl 12 10: ", "svg 30 20: ", "skottie 80 4: ",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
