// The picture sandbox's cost on a catalogue of game covers of 616 × 353 in
// every format a catalogue serves: PNG, JPEG, lossy WebP, lossy JPEG XL and
// AVIF, kCoversAFormat of each. Each cover is decoded once a round through
// libcanvora (its header and pixels from a worker of canvora-picture-trial)
// beside the format's own library decoding the same bytes in the process:
// libpng's simplified API, libjpeg-turbo, libwebp, libjxl and libavif. Every
// round gives each cover new bytes (a chunk, a comment, a box or bytes past
// its end that decoders skip), so that no kept verdict spares a worker
// work. Wall time, since the sandbox's work is done in processes of its own;
// a ratio (sandbox / in process) is printed per format and for the whole
// catalogue. Measured with --benchmark_repetitions=5 and
// --benchmark_enable_random_interleaving=true (the medians' ratios).
//
// Between rounds (outside the timing) the benchmark reads VmRSS of the
// canvora-picture-trial processes under this one: the host, its watchers
// and their workers, and prints the largest figures it saw: what the
// sandbox holds between pictures.
#include "CanvoraBenchMain.h"
#include "FixtureImages.h"
#include "TrialFixtures.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"

#include <avif/avif.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <jxl/decode.h>
#include <png.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// After <cstdio>: libjpeg's header needs FILE and size_t.
#include <jpeglib.h>

namespace {

constexpr int kCoversAFormat = 8;
constexpr int32_t kWidth = 616, kHeight = 353;

enum class TFormat { Png, Jpeg, Webp, Jxl, Avif };
constexpr TFormat kFormats[] = {TFormat::Png, TFormat::Jpeg, TFormat::Webp, TFormat::Jxl, TFormat::Avif};

const char* FormatName(TFormat format)
{
    constexpr const char* kNames[] = {"Png", "Jpeg", "Webp", "Jxl", "Avif"};
    return kNames[int(format)];
}

struct TCover
{
    TBytes Bytes;
    TFormat Format;
};

// A cover of its own colours: the gradient turned by index.
TPicture Cover(int index)
{
    TPicture picture = MakeGradient(kWidth, kHeight);
    for (size_t i = 0; i < picture.Pixels.size(); ++i)
        if (i % 4 != 3)
            picture.Pixels[i] = uint8_t(picture.Pixels[i] + index * 37 + int(i % 4) * index * 11);
    return picture;
}

// A catalogue's codings: JPEG 4:2:0, WebP at quality 80, JPEG XL at
// effort 3, 8-bit AVIF 4:2:0.
TBytes Encode(TFormat format, const TPicture& picture)
{
    switch (format) {
    case TFormat::Png:
        return EncodePngFixture(picture);
    case TFormat::Jpeg:
        return EncodeJpegCodingFixture(picture, false, false, TJpegLayout::jlSubsampled);
    case TFormat::Webp:
        return EncodeWebpLossyFixture(picture, 80.0f);
    case TFormat::Jxl: {
        TJxlCoding coding;
        coding.Effort = 3;
        return EncodeJxlCodingFixture(picture, coding);
    }
    case TFormat::Avif:
        return EncodeAvifFixture(picture, 8, false, false);
    }
    return {};
}

// The covers, format by format.
const std::vector<TCover>& Covers()
{
    static const std::vector<TCover> covers = [] {
        std::vector<TCover> made;
        int index = 0;
        for (TFormat format : kFormats)
            for (int i = 0; i < kCoversAFormat; ++i)
                made.push_back({Encode(format, Cover(index++)), format});
        return made;
    }();
    return covers;
}

// The cover's bytes for round: a PNG gains a private chunk before IEND, a
// JPEG a comment after its start, an AVIF a free box; a WebP and a JPEG XL
// codestream gain bytes past their end. All hold the round.
TBytes ForRound(const TCover& cover, uint64_t round)
{
    TBytes held;
    for (int i = 0; i < 8; ++i)
        held.push_back(uint8_t(round >> (8 * i)));
    TBytes bytes = cover.Bytes;
    switch (cover.Format) {
    case TFormat::Png:
        bytes.resize(bytes.size() - 12); // IEND
        AppendPngChunk(bytes, "rdNo", held);
        AppendPngChunk(bytes, "IEND", {});
        return bytes;
    case TFormat::Jpeg: {
        const uint8_t comment[] = {0xFF, 0xFE, 0, uint8_t(2 + held.size())};
        held.insert(held.begin(), comment, comment + sizeof comment);
        bytes.insert(bytes.begin() + 2, held.begin(), held.end());
        return bytes;
    }
    case TFormat::Avif: {
        const uint8_t header[] = {0, 0, 0, 16, 'f', 'r', 'e', 'e'};
        bytes.insert(bytes.end(), header, header + sizeof header);
        break;
    }
    case TFormat::Webp:
    case TFormat::Jxl:
        break;
    }
    bytes.insert(bytes.end(), held.begin(), held.end());
    return bytes;
}

// What the sandbox's processes under this one hold, by their depth below
// it: 1 the host, 2 its watchers, 3 their workers.
struct TTrialMemory
{
    long HostKiB = 0;
    long WatchersKiB = 0;   // all of them
    long WorkerMostKiB = 0; // the largest worker
    long WorkersKiB = 0;    // all of them
    int Workers = 0;
};

// A process's parent, name and VmRSS from /proc/PID/status.
struct TStatus
{
    long Parent = -1;
    std::string Name;
    long RssKiB = 0;
};

bool ReadStatus(const std::string& pid, TStatus& status)
{
    std::ifstream file("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.compare(0, 5, "Name:") == 0)
            status.Name = line.substr(std::min(line.size(), line.find_first_not_of(" \t", 5)));
        else if (line.compare(0, 5, "PPid:") == 0)
            status.Parent = std::stol(line.substr(5));
        else if (line.compare(0, 6, "VmRSS:") == 0)
            status.RssKiB = std::stol(line.substr(6));
    }
    return status.Parent >= 0;
}

TTrialMemory ReadTrialMemory()
{
    std::map<long, TStatus> processes;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            TStatus status;
            if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && ReadStatus(entry->d_name, status))
                processes[std::stol(entry->d_name)] = status;
        }
        closedir(proc);
    }
    TTrialMemory memory;
    for (const auto& [pid, status] : processes) {
        // The sandbox program's name, cut to 15 characters.
        if (status.Name != "canvora-picture")
            continue;
        int depth = 1;
        for (long parent = status.Parent; depth <= 3 && parent != long(getpid()); ++depth) {
            const auto up = processes.find(parent);
            parent = up == processes.end() ? -1 : up->second.Parent;
        }
        if (depth == 1)
            memory.HostKiB += status.RssKiB;
        else if (depth == 2)
            memory.WatchersKiB += status.RssKiB;
        else if (depth == 3) {
            memory.WorkersKiB += status.RssKiB;
            memory.WorkerMostKiB = std::max(memory.WorkerMostKiB, status.RssKiB);
            ++memory.Workers;
        }
    }
    return memory;
}

// The largest figures read, for the line at the end.
TTrialMemory& MostTrialMemory()
{
    static TTrialMemory most;
    return most;
}

void KeepMost(TTrialMemory& most, const TTrialMemory& now)
{
    most.HostKiB = std::max(most.HostKiB, now.HostKiB);
    most.WatchersKiB = std::max(most.WatchersKiB, now.WatchersKiB);
    most.WorkerMostKiB = std::max(most.WorkerMostKiB, now.WorkerMostKiB);
    most.WorkersKiB = std::max(most.WorkersKiB, now.WorkersKiB);
    most.Workers = std::max(most.Workers, now.Workers);
}

// Decodes every cover of format (all of them for none) once a round with
// decode(cover, bytes, pixels), each with the round's bytes; with
// sandboxed, reads the sandbox's memory after each round.
template <class TDecode>
void DecodeCatalogue(benchmark::State& state, const TFormat* format, bool sandboxed, const TDecode& decode)
{
    static uint64_t round = 0;
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    TTrialMemory most;
    for (auto _ : state) {
        ++round;
        for (const TCover& cover : Covers()) {
            if (format && cover.Format != *format)
                continue;
            state.PauseTiming();
            const TBytes bytes = ForRound(cover, round);
            state.ResumeTiming();
            if (!decode(cover, bytes, pixels)) {
                state.SkipWithError("a cover did not decode");
                return;
            }
            benchmark::DoNotOptimize(pixels.data());
        }
        if (sandboxed) {
            state.PauseTiming();
            KeepMost(most, ReadTrialMemory());
            state.ResumeTiming();
        }
    }
    if (sandboxed) {
        KeepMost(MostTrialMemory(), most);
        state.counters["worker_rss_MiB"] = double(most.WorkerMostKiB) / 1024.0;
        state.counters["workers_rss_MiB"] = double(most.WorkersKiB) / 1024.0;
    }
}

bool DecodeOurs(const TBytes& bytes, std::vector<uint8_t>& pixels)
{
    CanvoraCodec* codec = CanvoraEntries.CanvoraCodecCreate(bytes.data(), bytes.size());
    const bool decoded = codec && CanvoraEntries.CanvoraCodecGetPixels(codec, pixels.data(), 0, 0, -1);
    if (codec)
        CanvoraEntries.CanvoraCodecDestroy(codec);
    return decoded;
}

bool DecodePng(const TBytes& bytes, std::vector<uint8_t>& pixels)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return false;
    image.format = PNG_FORMAT_BGRA;
    const bool done = image.width == uint32_t(kWidth) && image.height == uint32_t(kHeight) &&
                      png_image_finish_read(&image, nullptr, pixels.data(), kWidth * 4, nullptr) != 0;
    png_image_free(&image);
    return done;
}

struct TJpegError
{
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

[[noreturn]] void JpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1);
}

bool DecodeJpeg(const TBytes& bytes, std::vector<uint8_t>& pixels)
{
    jpeg_decompress_struct info;
    TJpegError error;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegFailed;
    jpeg_create_decompress(&info);
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    const bool sized = info.output_width == JDIMENSION(kWidth) && info.output_height == JDIMENSION(kHeight);
    while (sized && info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + size_t(info.output_scanline) * kWidth * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    if (sized)
        jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return sized;
}

bool DecodeWebp(const TBytes& bytes, std::vector<uint8_t>& pixels)
{
    return WebPDecodeBGRAInto(bytes.data(), bytes.size(), pixels.data(), pixels.size(), kWidth * 4) !=
           nullptr;
}

bool DecodeAvif(const TBytes& bytes, std::vector<uint8_t>& pixels)
{
    avifDecoder* decoder = avifDecoderCreate();
    decoder->maxThreads = 1;
    bool done = avifDecoderSetIOMemory(decoder, bytes.data(), bytes.size()) == AVIF_RESULT_OK &&
                avifDecoderParse(decoder) == AVIF_RESULT_OK &&
                avifDecoderNextImage(decoder) == AVIF_RESULT_OK;
    if (done) {
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, decoder->image);
        rgb.format = AVIF_RGB_FORMAT_BGRA;
        rgb.depth = 8;
        rgb.pixels = pixels.data();
        rgb.rowBytes = uint32_t(kWidth) * 4;
        done = avifImageYUVToRGB(decoder->image, &rgb) == AVIF_RESULT_OK;
    }
    avifDecoderDestroy(decoder);
    return done;
}

bool DecodeJxl(const TBytes& bytes, std::vector<uint8_t>& pixels)
{
    JxlDecoder* decoder = JxlDecoderCreate(nullptr);
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    bool done = false;
    if (JxlDecoderSubscribeEvents(decoder, JXL_DEC_FULL_IMAGE) == JXL_DEC_SUCCESS &&
        JxlDecoderSetInput(decoder, bytes.data(), bytes.size()) == JXL_DEC_SUCCESS) {
        JxlDecoderCloseInput(decoder);
        for (bool going = true; going;) {
            const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
            if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER)
                going = JxlDecoderSetImageOutBuffer(decoder, &format, pixels.data(), pixels.size()) ==
                        JXL_DEC_SUCCESS;
            else {
                done = status == JXL_DEC_FULL_IMAGE;
                going = false;
            }
        }
    }
    JxlDecoderDestroy(decoder);
    return done;
}

// The format's own library, in the process.
bool DecodePeer(const TCover& cover, const TBytes& bytes, std::vector<uint8_t>& pixels)
{
    switch (cover.Format) {
    case TFormat::Png:
        return DecodePng(bytes, pixels);
    case TFormat::Jpeg:
        return DecodeJpeg(bytes, pixels);
    case TFormat::Webp:
        return DecodeWebp(bytes, pixels);
    case TFormat::Jxl:
        return DecodeJxl(bytes, pixels);
    case TFormat::Avif:
        return DecodeAvif(bytes, pixels);
    }
    return false;
}

// BM_Ours_X beside BM_Peer_X for each format and for the catalogue (all
// formats in a round), in wall time.
void RegisterPairs()
{
    const auto ours = [](const TFormat* format) {
        return [format](benchmark::State& state) {
            DecodeCatalogue(state, format, true, [](const TCover&, const TBytes& b, std::vector<uint8_t>& p) {
                return DecodeOurs(b, p);
            });
        };
    };
    const auto peer = [](const TFormat* format) {
        return [format](benchmark::State& state) { DecodeCatalogue(state, format, false, DecodePeer); };
    };
    const auto add = [](const std::string& name, auto run) {
        benchmark::RegisterBenchmark(name.c_str(), run)->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    for (const TFormat& format : kFormats) {
        add(std::string("BM_Ours_") + FormatName(format), ours(&format));
        add(std::string("BM_Peer_") + FormatName(format), peer(&format));
    }
    add("BM_Ours_Catalogue", ours(nullptr));
    add("BM_Peer_Catalogue", peer(nullptr));
}

} // namespace

int main(int argc, char** argv)
{
    Covers();
    RegisterPairs();
    const int rc = RunCanvoraBenchmarks(argc, argv, "in-process");
    const TTrialMemory& most = MostTrialMemory();
    std::printf("picture sandbox between pictures (VmRSS, the most read): a worker %.1f MiB, all %d workers "
                "%.1f MiB, watchers %.1f MiB, host %.1f MiB\n",
                double(most.WorkerMostKiB) / 1024.0, most.Workers, double(most.WorkersKiB) / 1024.0,
                double(most.WatchersKiB) / 1024.0, double(most.HostKiB) / 1024.0);
    return rc;
}
