// The trial of JPEG XL and AVIF pictures and SVG documents: forms of a few
// kilobytes whose decoding or drawing costs gigabytes or minutes are refused
// by their trial while the process itself stays small (in the limits probe,
// whose address space is held far above the trials' budgets so that they
// can set their own), and the codings encoders write every day still open.
#include "platform/canvora/PictureTrial.h"
#include "CanvoraTestSupport.h"
#include "LimitsProbeRun.h"
#include "TrialFixtures.h"

#include "tests/base/ProgramRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The probe's own limit: room for a trial of 8192² beside it.
constexpr const char* kRoomy = "8192";
// The process's own peak (MiB of address space) while its trials refuse,
// beside the pixels it draws a document into.
constexpr long kOwnPeakMiB = 100;

TBytes DocumentBytes(const std::string& text)
{
    return TBytes(text.begin(), text.end());
}

struct TTrialCase
{
    const char* Name;
    std::string Kind; // "codec", or "svg:SIDE"
    TBytes Bytes;
    // The start of the refusal's line, when refused; empty when it opens.
    std::string Refusal;
};

// Runs the probe over a case, its standard error kept.
TProbeResult Probe(const TTrialCase& c)
{
    return RunLimitsProbe(c.Kind.c_str(), c.Bytes, kRoomy, "true");
}

void ExpectRefused(const TTrialCase& c)
{
    SCOPED_TRACE(c.Name);
    ASSERT_FALSE(c.Bytes.empty());
    const TProbeResult r = Probe(c);
    EXPECT_TRUE(r.Finished);
    // A codec is not made; a document is made but draws nothing.
    if (c.Kind == "codec") {
        EXPECT_TRUE(StartsWith(r.Line, "nil ")) << r.Line;
    } else {
        EXPECT_TRUE(StartsWith(r.Line, "made ") && r.Line.find(" failed ") != std::string::npos) << r.Line;
    }
    const long side = c.Kind == "codec" ? 0 : std::atol(c.Kind.c_str() + 4);
    EXPECT_LT(r.Peak(), kOwnPeakMiB + side * side * 4 / (1 << 20)) << r.Line;
    EXPECT_NE(r.Errors.find(c.Refusal), std::string::npos) << r.Errors;
}

void ExpectOpened(const TTrialCase& c)
{
    SCOPED_TRACE(c.Name);
    ASSERT_FALSE(c.Bytes.empty());
    const TProbeResult r = Probe(c);
    EXPECT_TRUE(r.Finished);
    EXPECT_TRUE(StartsWith(r.Line, "made ") && r.Line.find(" drawn ") != std::string::npos)
        << r.Line << r.Errors;
    EXPECT_EQ(r.Errors.find("canvora: refused"), std::string::npos) << r.Errors;
}

TEST(CanvoraPictureTrial, CostlyFormsAreRefusedByTheirTrialWhileTheProcessStaysSmall)
{
    const std::string jxl = "canvora: refused a JPEG XL picture of ";
    const std::string avif = "canvora: refused an AVIF picture of ";
    const std::string svg = "canvora: refused an SVG document of ";
    const TTrialCase cases[] = {
        {"jpeg xl of four flat layers, three kept, at 4096 x 4096", "codec", JxlLayeredFixture(4096, 4, 3),
         jxl + "4096 x 4096: its trial ran out of"},
        {"jpeg xl of four flat layers, all kept, at 2048 x 2048", "codec", JxlLayeredFixture(2048, 4, 4),
         jxl + "2048 x 2048: its trial ran out of"},
        {"avif grid of 47 x 47 flat 12-bit 4:4:4 tiles of 88 x 88 at 4096 x 4096", "codec",
         AvifGridFixture(47, 47, 88, 88, 12, true, 4096, 4096), avif + "4096 x 4096: its trial ran out of"},
        {"avif grid of 32 x 32 tiles of 64 x 64", "codec", AvifGridFixture(32, 32, 64, 64, 8, false),
         avif + "2048 x 2048: its trial ran out of"},
        {"avif sequence of eight flat 12-bit 4:4:4 frames with alpha at 2048 x 2048", "codec",
         AvifSequenceFixture(2048, 2048, 8, 12, true, true),
         avif + "2048 x 2048: its reference pictures would take 288 MiB, above its trial's 192 MiB"},
        {"svg filter of 200 kept results", "svg:4096", DocumentBytes(SvgFilterChainFixture(200, 4096)),
         svg + "4096 x 4096: its trial ran out of"},
        {"svg of six levels of ten uses of a half-transparent group", "svg:1024",
         DocumentBytes(SvgNestedUseFixture(6, 10, 1024)), svg + "1024 x 1024: its trial ran out of"},
        {"svg circle of radius 25000 dashed every 0.01", "svg:1024",
         DocumentBytes(SvgDashedCircleFixture(1024)), svg + "1024 x 1024: its trial ran out of"},
        {"svg of thirty nested masks", "svg:2048", DocumentBytes(SvgNestedMasksFixture(30, 2048)),
         svg + "2048 x 2048: its trial ran out of"},
        {"svg of twenty chained blurs", "svg:1024", DocumentBytes(SvgChainedBlursFixture(20, 1024)),
         svg + "1024 x 1024: its trial ran out of"},
    };
    for (const TTrialCase& c : cases)
        ExpectRefused(c);
}

TEST(CanvoraPictureTrial, OrdinaryCodingsOpen)
{
    // Encoders' output at 2048 x 2048, lossless up to 4096 x 4096, at
    // libjxl's fastest effort (its default costs about as much to decode).
    const TPicture photo = MakeGradient(2048, 2048);
    const TPicture clear = MakeAlphaGradient(2048, 2048);
    const auto jxl = [&](bool alpha, bool lossless, bool progressive, bool modular, int frames) {
        TJxlCoding c;
        c.Lossless = lossless, c.Alpha = alpha, c.Progressive = progressive, c.Modular = modular,
        c.Frames = frames, c.Effort = 1;
        return EncodeJxlCodingFixture(alpha ? clear : photo, c);
    };
    const TTrialCase cases[] = {
        {"lossy jpeg xl", "codec", jxl(false, false, false, false, 1), ""},
        {"lossy jpeg xl with alpha", "codec", jxl(true, false, false, false, 1), ""},
        {"progressive lossy jpeg xl", "codec", jxl(false, false, true, false, 1), ""},
        {"progressive lossy jpeg xl with alpha", "codec", jxl(true, false, true, false, 1), ""},
        {"lossless jpeg xl", "codec", jxl(false, true, false, false, 1), ""},
        {"lossless jpeg xl with alpha", "codec", jxl(true, true, false, false, 1), ""},
        {"lossy modular jpeg xl", "codec", jxl(false, false, false, true, 1), ""},
        {"animated lossy jpeg xl", "codec", jxl(false, false, false, false, 3), ""},
        {"animated lossless jpeg xl", "codec", jxl(false, true, false, false, 3), ""},
        {"lossless jpeg xl with alpha of 4096 x 4096", "codec",
         EncodeJxlLosslessAtEffortFixture(Filled(4096, 4096, 0xFF336699), 1), ""},
        {"avif", "codec", EncodeAvifFixture(photo, 8, false, false), ""},
        {"avif with alpha", "codec", EncodeAvifFixture(clear, 8, false, true), ""},
        {"avif grid of 2 x 2 tiles of 1024 x 1024", "codec", AvifGridFixture(2, 2, 1024, 1024, 8, false), ""},
        {"avif sequence of ten 1024 x 1024 frames", "codec",
         AvifSequenceFixture(1024, 1024, 10, 8, false, false), ""},
        {"svg icon at 1024 x 1024", "svg:1024", DocumentBytes(SvgOrdinaryFixture(1024)), ""},
    };
    for (const TTrialCase& c : cases)
        ExpectOpened(c);
}

// A document that costs about a gigabyte to draw, in the program's own
// read-only data.
constexpr char kOwnDashedCircle[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='1024' height='1024'><circle cx='512' cy='512' r='100000' "
    "fill='none' stroke='black' stroke-width='2' stroke-dasharray='0.01'/></svg>";

TEST(CanvoraPictureTrial, AVerdictIsKeptAndTheProgramsOwnDocumentsPassWithoutOne)
{
    const std::string copy = kOwnDashedCircle;
    ASSERT_TRUE(IsProgramsOwnData(kOwnDashedCircle, sizeof kOwnDashedCircle - 1));
    ASSERT_FALSE(IsProgramsOwnData(copy.data(), copy.size()));
    // The copy is tried once: refused with its line, then by the kept
    // verdict without a word.
    testing::internal::CaptureStderr();
    EXPECT_EQ(TryPicture(TPictureKind::Svg, copy.data(), copy.size(), 1024, 1024, 1),
              TPictureVerdict::Refused);
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_NE(first.find("canvora: refused an SVG document of 1024 x 1024: its trial ran out of"),
              std::string::npos)
        << first;
    testing::internal::CaptureStderr();
    EXPECT_EQ(TryPicture(TPictureKind::Svg, copy.data(), copy.size(), 1024, 1024, 1),
              TPictureVerdict::Refused);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The program's own is taken as it ships.
    EXPECT_EQ(TryPicture(TPictureKind::Svg, kOwnDashedCircle, sizeof kOwnDashedCircle - 1, 1024, 1024, 1),
              TPictureVerdict::Passed);
}

TEST(CanvoraPictureTrial, TrialsInARowEachGetTheirOwnVerdict)
{
    // More passes in a row than a worker serves, then costly documents
    // between ordinary ones: each verdict is the document's own, whichever
    // worker tried it and whatever it tried before.
    constexpr int kTrials = 76;
    for (int i = 0; i < kTrials; ++i) {
        SCOPED_TRACE(i);
        const bool costly = i == 70 || i == 72;
        const std::string document = (costly ? std::string(kOwnDashedCircle) : SvgOrdinaryFixture(1024)) +
                                     "<!-- " + std::to_string(i) + " -->";
        EXPECT_EQ(TryPicture(TPictureKind::Svg, document.data(), document.size(), 1024, 1024, 1),
                  costly ? TPictureVerdict::Refused : TPictureVerdict::Passed);
    }
}

// Runs the program of its arguments as the subreaper of what it starts,
// then waits for every process it was handed: prints "none left" once all
// have ended, or "left" when one still runs 5 s after the program ended.
constexpr const char* kReaper = R"(
import ctypes, os, sys, time
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
program = os.spawnv(os.P_NOWAIT, sys.argv[1], sys.argv[1:])
deadline = None
while True:
    try:
        pid, _ = os.waitpid(-1, os.WNOHANG)
    except ChildProcessError:
        print("none left")
        sys.exit(0)
    if pid == program:
        deadline = time.monotonic() + 5
    elif pid == 0:
        if deadline is not None and time.monotonic() > deadline:
            print("left")
            sys.exit(1)
        time.sleep(0.01)
)";

TEST(CanvoraPictureTrial, TheTrialProgramEndsWithTheProcessThatStartedIt)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("canvora-trial-end-" + std::to_string(getpid()));
    const TBytes document = DocumentBytes(SvgOrdinaryFixture(64));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(document.data()), std::streamsize(document.size()));
    const TProgramRun run = RunProgram(
        "/usr/bin/env", {"python3", "-c", kReaper, CANVORA_LIMITS_PROBE, kRoomy, "svg:64", file.string()});
    std::filesystem::remove(file);
    EXPECT_NE(run.Output.find("made 64 64 drawn "), std::string::npos) << run.Output;
    EXPECT_TRUE(run.Finished) << run.Output;
    EXPECT_NE(run.Output.find("none left"), std::string::npos) << run.Output;
}

} // namespace
