// Thumbnails of 200 photo-like 1920 × 1080 PNG, WebP and JPEG files in the
// files view's medium (100 × 75) and large (180 × 135) boxes: our loader's
// load-decode-scale path beside vipsthumbnail on the same files and boxes.
// Both run in a child process with one thread (VIPS_CONCURRENCY=1 for the
// peer), so the figures are: images per second over the 200 files, the time
// to the first thumbnail (a run over one file, process start included on
// both sides) and the child's peak resident size. The peer writes its
// thumbnails in vips' own uncompressed format, the cheapest it has; ours
// keeps them in memory. The ratios ours / peer are printed at the end.
//
// The inputs (8 distinct pictures per format, copied to 200 files) are
// generated once into $TMPDIR/qs-bench-thumbnails.
#include "bench/ChildProcess.h"

#include "base/core/BaseLibrary.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/panels/ImageLoadingThread.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kImageCount = 200;
// Pictures encoded; the other files are copies of them.
constexpr int kDistinctImages = 8;
constexpr int32_t kImageWidth = 1920;
constexpr int32_t kImageHeight = 1080;
constexpr char kChildFlag[] = "--thumbnails-child";

struct TFormatSpec
{
    const char* Name;
    const char* Ext;
    TImageFormat Format;
};
// clang-format off
const TFormatSpec kFormats[] = {
    {"PNG", "png", ifPng},
    {"WebP", "webp", ifWebp},
    {"JPEG", "jpg", ifJpg},
};
const TPoint kBoxes[] = {{100, 75}, {180, 135}};
const char* const kBoxNames[] = {"Medium", "Large"};
// clang-format on

std::string SelfPath;

fs::path InputDir(const TFormatSpec& f)
{
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp && *tmp ? tmp : "/tmp") / "qs-bench-thumbnails" / f.Ext;
}

std::vector<std::string> InputFiles(const TFormatSpec& f)
{
    std::vector<std::string> files;
    for (int i = 0; i < kImageCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img%03d.%s", i, f.Ext);
        files.push_back((InputDir(f) / name).string());
    }
    return files;
}

// A photograph-like picture: smooth gradients that move with the index and
// a little noise.
void Paint(TImage* image, int index)
{
    uint32_t state = 2166136261u ^ uint32_t(index);
    for (int32_t y = 0; y < image->Height(); ++y) {
        TBGRAColor* row = image->RowAddress(y);
        for (int32_t x = 0; x < image->Width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const uint32_t noise = state >> 29;
            const uint32_t r = (uint32_t(x) * 255 / kImageWidth + uint32_t(index) * 3 + noise) & 0xFF;
            const uint32_t g = (uint32_t(y) * 255 / kImageHeight + noise) & 0xFF;
            const uint32_t b = ((uint32_t(x + y) / 8 + uint32_t(index) * 5) & 0xFF);
            row[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}

void MakeInputs()
{
    TOwned<TImage> image = New<TImage>(kImageWidth, kImageHeight, UnicodeString(), 0);
    TImageSaveOptions options;
    options.JpegQuality = 90;
    options.WebpLossless = false;
    options.WebpQuality = 85;
    for (const TFormatSpec& f : kFormats) {
        fs::create_directories(InputDir(f));
        const std::vector<std::string> files = InputFiles(f);
        for (int i = 0; i < kImageCount; ++i) {
            if (fs::exists(files[i]))
                continue;
            // A few distinct pictures, copied: every file is still read and
            // decoded on its own.
            if (i >= kDistinctImages) {
                fs::copy_file(files[i % kDistinctImages], files[i]);
                continue;
            }
            Paint(image.get(), i);
            TOwned<TMemoryStream> stream = New<TMemoryStream>();
            if (!image->SaveToStream(stream.get(), f.Format, options))
                throw std::runtime_error(std::string("cannot encode ") + f.Name);
            std::ofstream(files[i], std::ios::binary)
                .write(static_cast<const char*>(stream->Memory()), std::streamsize(stream->GetSize()));
        }
    }
}

// Runs one side in a child process; the peer with one thread.
TChildRun Spawn(const std::vector<std::string>& argv, bool vipsOneThread)
{
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VIPS_CONCURRENCY=", 17) != 0)
            envText.push_back(*e);
    if (vipsOneThread)
        envText.push_back("VIPS_CONCURRENCY=1");
    std::vector<char*> env;
    for (std::string& e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    return RunChildProcess(argv, "/dev/null", env.data());
}

std::vector<std::string> OursCommand(TPoint box, const std::vector<std::string>& files)
{
    std::vector<std::string> cmd = {SelfPath, kChildFlag, std::to_string(box.X), std::to_string(box.Y)};
    cmd.insert(cmd.end(), files.begin(), files.end());
    return cmd;
}

std::vector<std::string> PeerCommand(TPoint box, const std::vector<std::string>& files)
{
    const fs::path out = fs::temp_directory_path() / "qs-bench-thumbnails-out";
    fs::create_directories(out);
    std::vector<std::string> cmd = {"vipsthumbnail", "-s",
                                    std::to_string(box.X) + "x" + std::to_string(box.Y), "-o",
                                    (out / "%s.v").string()};
    cmd.insert(cmd.end(), files.begin(), files.end());
    return cmd;
}

// Figures by benchmark name, for the ratios.
struct TFigures
{
    double ImagesPerSecond = 0;
    double FirstMs = 0;
    double PeakRssMb = 0;
};
std::map<std::string, TFigures> Results;

void RunSide(benchmark::State& state, const TFormatSpec& f, int boxIndex, bool ours)
{
    const TPoint box = kBoxes[boxIndex];
    const std::vector<std::string> files = InputFiles(f);
    auto command = ours ? OursCommand : PeerCommand;
    TFigures figures;
    for (auto _ : state) {
        const TChildRun all = Spawn(command(box, files), !ours);
        const TChildRun first = Spawn(command(box, {files.front()}), !ours);
        state.SetIterationTime(all.Seconds);
        figures = {kImageCount / all.Seconds, first.Seconds * 1000, all.PeakMiB};
    }
    state.counters["images_per_s"] = figures.ImagesPerSecond;
    state.counters["first_ms"] = figures.FirstMs;
    state.counters["peak_rss_MB"] = figures.PeakRssMb;
    Results[std::string(ours ? "ours/" : "peer/") + f.Name + "/" + kBoxNames[boxIndex]] = figures;
}

void PrintRatios()
{
    std::printf("\nours / vipsthumbnail (time per image, time to first thumbnail, peak RSS); target <= 1.5 "
                "for PNG and WebP, <= 3 for JPEG\n");
    for (const TFormatSpec& f : kFormats)
        for (const char* box : kBoxNames) {
            const std::string key = std::string(f.Name) + "/" + box;
            const auto ours = Results.find("ours/" + key), peer = Results.find("peer/" + key);
            if (ours == Results.end() || peer == Results.end())
                continue;
            std::printf("%-12s time %.2f  first %.2f  rss %.2f  (%.1f vs %.1f images/s)\n", key.c_str(),
                        peer->second.ImagesPerSecond / ours->second.ImagesPerSecond,
                        ours->second.FirstMs / peer->second.FirstMs,
                        ours->second.PeakRssMb / peer->second.PeakRssMb, ours->second.ImagesPerSecond,
                        peer->second.ImagesPerSecond);
        }
}

// The child: the loader's path (read, header check, decode of frame 0,
// scale into the box) over the files, one after the other on one thread.
int RunChild(int argc, char** argv)
{
    const TPoint box{std::stoi(argv[2]), std::stoi(argv[3])};
    int failures = 0;
    for (int i = 4; i < argc; ++i) {
        TThumbnailLoadStatus status = tlsOk;
        TOwned<TImage> thumbnail = TImageLoadingThread::LoadThumbnail(Utf8ToStr(argv[i]), box, status);
        failures += thumbnail ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    SelfPath = fs::canonical("/proc/self/exe").string();
    BaseLibraryInit(argc, argv);
    if (!LoadCanvoraLibrary(Utf8ToStr(QS_PROGRAM_DIR), true)) {
        std::fprintf(stderr, "libcanvora.so did not load from %s\n", QS_PROGRAM_DIR);
        BaseLibraryFinalize();
        return 1;
    }
    InitImageFormats();
    int rc = 0;
    if (argc >= 4 && std::strcmp(argv[1], kChildFlag) == 0) {
        rc = RunChild(argc, argv);
    } else {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            rc = 1;
        } else {
            MakeInputs();
            for (const TFormatSpec& f : kFormats)
                for (int b = 0; b < 2; ++b)
                    for (bool ours : {true, false}) {
                        const std::string name =
                            std::string(ours ? "BM_Ours_" : "BM_Peer_") + f.Name + "_" + kBoxNames[b];
                        benchmark::RegisterBenchmark(name.c_str(), RunSide, f, b, ours)
                            ->UseManualTime()
                            ->Iterations(1)
                            ->Unit(benchmark::kMillisecond);
                    }
            benchmark::RunSpecifiedBenchmarks();
            PrintRatios();
        }
        benchmark::Shutdown();
    }
    FreeImageFormats();
    UnloadCanvoraLibrary();
    BaseLibraryFinalize();
    return rc;
}
