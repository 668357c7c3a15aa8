// The picture sandbox: forms of a few kilobytes whose decoding or drawing
// costs gigabytes or minutes are refused by the sandbox's limits, opened and
// drawn twice, while the process itself stays small (in the limits probe,
// whose address space is held far above the sandbox's budgets so that it
// can set its own), and the codings encoders write every day still open.
#include "platform/canvora/PictureTrial.h"
#include "CanvoraTestSupport.h"
#include "LimitsProbeRun.h"
#include "TrialFixtures.h"

#include "tests/base/ProgramRun.h"

#include <gtest/gtest.h>

#include "platform/canvora/CanvoraCanvas.h"
#include "platform/canvora/CanvoraCodec.h"
#include "platform/canvora/SvgDocument.h"
#include "platform/canvora/TrialProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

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
    std::string Kind; // "codec", "codec-twice", or "svg:SIDE", "svg-twice:SIDE", "svg-box:SIDE"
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
    // A picture refused from its header is not made; one refused on
    // decoding is made and its frame fails; a document is made but draws
    // nothing.
    const bool codec = StartsWith(c.Kind, "codec");
    if (!(codec && StartsWith(r.Line, "nil "))) {
        EXPECT_TRUE(StartsWith(r.Line, "made ") && r.Line.find(" failed ") != std::string::npos) << r.Line;
    }
    // The pixels it holds: a document's drawing; a picture's frame, in the
    // caller's pixels and the memory file the sandbox wrote it into.
    const size_t of = c.Refusal.find(" of ");
    const long width = std::atol(c.Refusal.c_str() + of + 4);
    const long height = std::atol(c.Refusal.c_str() + c.Refusal.find(" x ", of) + 3);
    const long side = codec ? 0 : std::atol(c.Kind.c_str() + c.Kind.find(':') + 1);
    const long pixels = codec ? 2 * width * height * 4 : side * side * 4;
    EXPECT_LT(r.Peak(), kOwnPeakMiB + pixels / (1 << 20)) << r.Line;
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

// A document's text without its width, height and viewBox.
std::string Unsized(std::string svg, int side)
{
    const std::string s = std::to_string(side);
    const std::string size = " width=\"" + s + "\" height=\"" + s + "\" viewBox=\"0 0 " + s + " " + s + "\"";
    const size_t at = svg.find(size);
    return at == std::string::npos ? std::string() : svg.erase(at, size.size());
}

TEST(CanvoraPictureTrial, CostlyFormsAreRefusedByTheSandboxWhileTheProcessStaysSmall)
{
    const std::string jxl = "canvora: refused a JPEG XL picture of ";
    const std::string avif = "canvora: refused an AVIF picture of ";
    const std::string svg = "canvora: refused an SVG document of ";
    const TTrialCase cases[] = {
        {"jpeg xl of four flat layers, three kept, at 4096 x 4096", "codec-twice",
         JxlLayeredFixture(4096, 4, 3), jxl + "4096 x 4096: its trial ran out of"},
        {"jpeg xl of four flat layers, all kept, at 2048 x 2048", "codec", JxlLayeredFixture(2048, 4, 4),
         jxl + "2048 x 2048: its trial ran out of"},
        {"avif grid of 47 x 47 flat 12-bit 4:4:4 tiles of 88 x 88 at 4096 x 4096", "codec-twice",
         AvifGridFixture(47, 47, 88, 88, 12, true, 4096, 4096), avif + "4096 x 4096: its trial ran out of"},
        {"avif grid of 32 x 32 tiles of 64 x 64", "codec", AvifGridFixture(32, 32, 64, 64, 8, false),
         avif + "2048 x 2048: its trial ran out of"},
        {"avif sequence of eight flat 12-bit 4:4:4 frames with alpha at 2048 x 2048", "codec",
         AvifSequenceFixture(2048, 2048, 8, 12, true, true),
         avif + "2048 x 2048: its reference pictures would take 288 MiB, above its trial's 192 MiB"},
        {"svg filter of 200 kept results", "svg-twice:4096", DocumentBytes(SvgFilterChainFixture(200, 4096)),
         svg + "4096 x 4096: its trial ran out of"},
        {"svg filter of 200 kept results without a size, in a container of 2048 x 2048", "svg-box:2048",
         DocumentBytes(Unsized(SvgFilterChainFixture(200, 2048), 2048)),
         svg + "2048 x 2048: its trial ran out of"},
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

// Draws a document made from text at side × side; whether any pixel was
// drawn.
bool DrawsDocument(const std::string& text, int side)
{
    std::unique_ptr<CanvoraSVGDOM> dom(CreateSvgDocument(text.data(), text.size()));
    if (!dom)
        return false;
    std::vector<uint32_t> pixels(size_t(side) * size_t(side));
    CanvoraCanvas canvas(CanvoraPixmap{pixels.data(), side, side, kCanvoraFormatBGRA});
    RenderSvgDocument(*dom, canvas);
    for (uint32_t p : pixels)
        if (p != 0)
            return true;
    return false;
}

TEST(CanvoraPictureTrial, ARefusalIsKeptAndTheProgramsOwnDocumentsStayInTheProcess)
{
    const std::string copy = kOwnDashedCircle;
    ASSERT_TRUE(IsProgramsOwnData(kOwnDashedCircle, sizeof kOwnDashedCircle - 1));
    ASSERT_FALSE(IsProgramsOwnData(copy.data(), copy.size()));
    EXPECT_FALSE(PictureSandboxed(kOwnDashedCircle, sizeof kOwnDashedCircle - 1));
    EXPECT_TRUE(PictureSandboxed(copy.data(), copy.size()));
    // The copy is drawn by the sandbox once: refused with its line, then by
    // the kept refusal without a word.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DrawsDocument(copy, 1024));
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_NE(first.find("canvora: refused an SVG document of 1024 x 1024: its trial ran out of"),
              std::string::npos)
        << first;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DrawsDocument(copy, 1024));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(CanvoraPictureTrial, SessionsInARowEachGetTheirOwnAnswer)
{
    // More sessions in a row than a worker serves, then costly documents
    // between ordinary ones: each drawing is the document's own, whichever
    // worker drew it and whatever it drew before.
    constexpr int kSessions = 76;
    for (int i = 0; i < kSessions; ++i) {
        SCOPED_TRACE(i);
        const bool costly = i == 70 || i == 72;
        const std::string document = (costly ? std::string(kOwnDashedCircle) : SvgOrdinaryFixture(1024)) +
                                     "<!-- " + std::to_string(i) + " -->";
        testing::internal::CaptureStderr();
        EXPECT_EQ(DrawsDocument(document, 1024), !costly);
        testing::internal::GetCapturedStderr();
    }
}

// The parent of a process, from /proc/PID/stat; 0 when it cannot be read.
pid_t ParentOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// The processes two levels below this one's children: the sandbox's
// workers (host, watcher, worker).
std::vector<pid_t> SandboxWorkers()
{
    std::vector<pid_t> workers;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = pid_t(std::stol(name));
        const pid_t watcher = ParentOf(pid), host = watcher > 0 ? ParentOf(watcher) : 0;
        if (host > 0 && ParentOf(host) == getpid())
            workers.push_back(pid);
    }
    return workers;
}

TEST(CanvoraPictureTrial, AKeptChannelWhoseWorkerWasKilledIsLetGo)
{
    // A picture's session ends between steps: its channel and worker are
    // kept for the next picture. Its worker killed meanwhile, the next
    // picture opens on a new one, without a refusal.
    const TBytes first = EncodePngFixture(Filled(16, 16, 0xFF336699));
    const TBytes second = EncodePngFixture(Filled(16, 16, 0xFF996633));
    std::vector<uint8_t> pixels(16 * 16 * 4);
    {
        const TCodecPtr codec = CreateCodec(first.data(), first.size());
        ASSERT_TRUE(codec);
        ASSERT_TRUE(codec->DecodeFrame(0, pixels.data()));
    }
    const std::vector<pid_t> workers = SandboxWorkers();
    ASSERT_FALSE(workers.empty());
    for (pid_t worker : workers)
        kill(worker, SIGKILL);
    // The watchers see their workers end and write that on the channels.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    testing::internal::CaptureStderr();
    const TCodecPtr codec = CreateCodec(second.data(), second.size());
    ASSERT_TRUE(codec);
    EXPECT_TRUE(codec->DecodeFrame(0, pixels.data()));
    EXPECT_EQ(pixels[0], 0x33);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(CanvoraPictureTrial, TheSandboxHoldsNoDescriptorOfTheProcess)
{
    // A descriptor left without close-on-exec, as libraries do, never
    // reaches a program the library starts: ls, started as the sandbox is,
    // lists its own.
    const int open = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(open, 3);
    TTrialProcess process;
    ASSERT_EQ(process.Start("/bin/ls", {"-1", "/proc/self/fd"}), 0);
    std::string answer;
    size_t written = 0;
    EXPECT_TRUE(process.Converse("", written, answer, 4096,
                                 std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    ::close(open);
    std::istringstream lines(answer);
    std::vector<std::string> listed;
    for (std::string line; std::getline(lines, line);)
        listed.push_back(line);
    // Its standard streams and the folder it reads.
    EXPECT_EQ(listed, (std::vector<std::string>{"0", "1", "2", "3"})) << answer;
}

TEST(CanvoraPictureTrial, TheTrialProgramEndsWithTheProcessThatStartedIt)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("canvora-trial-end-" + std::to_string(getpid()));
    const TBytes document = DocumentBytes(SvgOrdinaryFixture(64));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(document.data()), std::streamsize(document.size()));
    const TProgramRun run =
        RunProgram("/usr/bin/env", {"python3", "-c", kSubreaperScript, CANVORA_LIMITS_PROBE, kRoomy, "svg:64",
                                    file.string()});
    std::filesystem::remove(file);
    EXPECT_NE(run.Output.find("made 64 64 drawn "), std::string::npos) << run.Output;
    EXPECT_TRUE(run.Finished) << run.Output;
    EXPECT_NE(run.Output.find("none left"), std::string::npos) << run.Output;
}

} // namespace
