#include "platform/canvora/trial/SandboxSession.h"

#include "platform/canvora/CanvoraCanvas.h"
#include "platform/canvora/CanvoraCodec.h"
#include "platform/canvora/PictureTrial.h"
#include "platform/canvora/PixelScaler.h"
#include "platform/canvora/SvgDocument.h"
#include "platform/canvora/trial/TrialLimits.h"
#include "platform/canvora/trial/WarmUpPictures.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

int LimitsUnset(const std::string& what)
{
    const std::string line = "limits " + what + "\n";
    WriteTrialOutput(line.data(), line.size());
    return kPictureTrialLimitsUnset;
}

std::string Number(float value)
{
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

bool Say(const std::string& line)
{
    const std::string text = line + "\n";
    return WriteTrialOutput(text.data(), text.size());
}

// Holds the address space to room in all and the processor time to ms more,
// by soft limits that Lift takes back; answers what could not be set.
std::string Limit(uint64_t room, double ms)
{
    std::string unset = LimitTrialAddressSpaceTo(room);
    if (unset.empty())
        unset = SetTrialBackstop(ms, false);
    if (unset.empty() && !SetTrialCut(ms))
        unset = "processor time: setitimer failed";
    return unset;
}

void Lift()
{
    SetTrialCut(0.0);
    for (int resource : {RLIMIT_AS, RLIMIT_CPU}) {
        rlimit limit{};
        getrlimit(resource, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(resource, &limit);
    }
    if (mallinfo2().fordblks > kSandboxWarmHeap)
        malloc_trim(0);
}

// Reads exactly bytes bytes of standard input, the first of them already
// read into data.
bool ReadData(std::string& data, size_t bytes)
{
    if (data.size() > bytes)
        return false;
    const size_t got = data.size();
    data.resize(bytes);
    return ReadFully(STDIN_FILENO, data.data() + got, bytes - got);
}

// Receives a request line and the memory file beside it (-1 when none);
// false at the session's end.
bool ReceiveRequest(std::string& line, int& file, std::string& rest)
{
    const ssize_t n = ReceiveWithSocket(STDIN_FILENO, line, file, 512);
    const size_t end = n > 0 ? line.find('\n') : std::string::npos;
    if (end == std::string::npos) {
        if (file >= 0)
            close(file);
        return false;
    }
    // What follows a session's request line is its data.
    rest = line.substr(end + 1);
    line.resize(end);
    return true;
}

// The memory file of a step: exactly width × height pixels, sealed by the
// process. The step writes its pixels into frame, the session's buffer in
// the worker's warm heap that holds what the file holds (its zeros before
// the first step, the frame written last after it), and Deliver writes them
// into the file: the file's pages are made by the kernel in one go instead
// of a fault for each on a mapping of a new file, which costs far more than
// the decoding of an ordinary picture.
class TStepPixels
{
public:
    TStepPixels(int file, uint32_t width, uint32_t height, std::vector<uint8_t>& frame)
        : file_(file), bytes_(size_t(width) * height * 4), frame_(frame)
    {
        struct stat info
        {
        };
        if (file_ < 0 || fstat(file_, &info) != 0 || uint64_t(info.st_size) != bytes_ || bytes_ == 0)
            return;
        if (frame_.size() != bytes_)
            frame_.assign(bytes_, 0);
        ready_ = true;
    }
    ~TStepPixels()
    {
        if (file_ >= 0)
            close(file_);
    }
    uint8_t* Pixels() const { return ready_ ? frame_.data() : nullptr; }
    size_t Bytes() const { return bytes_; }
    // Writes the pixels into the file; false when it cannot.
    bool Deliver() const { return WriteFully(file_, frame_.data(), bytes_, 0); }

private:
    int file_;
    size_t bytes_;
    std::vector<uint8_t>& frame_;
    bool ready_ = false;
};

template <size_t N>
bool ParseRequest(std::string_view line, std::string_view word, std::array<double, N>& values)
{
    if (!ParseNumbersAfter(line, word, values.data(), N))
        return false;
    for (double value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

// A session: the codec or document kept from step to step.
class TSession
{
public:
    TSession(const std::string& word, std::string data) : svg_(word == "svg"), data_(std::move(data)) {}
    // Serves the session; kNextSession with next set to the request of the
    // next session on the same socket.
    int Serve(std::string& next);
    static constexpr int kNextSession = -1;
    // The first bytes of the next session's data, read with its request.
    std::string nextData_;

private:
    int Header();
    int Step(const std::string& line, int file);
    int Frame(const std::string& line, int file);
    int Scaled(const std::string& line, int file);
    int Draw(const std::string& line, int file);
    // Runs a step's work under its limits; 0 or the exit status.
    template <class TWork> int Limited(uint64_t room, double ms, TWork work);

    bool svg_;
    std::string data_;
    uint64_t base_ = 0;
    TCodecPtr codec_;
    std::unique_ptr<CanvoraSVGDOM> dom_;
    std::vector<uint8_t> frame_; // what the step's memory file holds
};

template <class TWork> int TSession::Limited(uint64_t room, double ms, TWork work)
{
    ForgetRefusals();
    const std::string unset = Limit(room, ms);
    if (!unset.empty())
        return LimitsUnset(unset);
    const bool done = work();
    if (AllocationRefused())
        return kPictureTrialOutOfMemory;
    Lift();
    return Say(done ? "done" : "failed") ? 0 : kPictureTrialUnable;
}

int TSession::Header()
{
    bool made = false;
    ForgetRefusals();
    TakePictureRefusal();
    const std::string unset = Limit(base_ + SandboxHeaderMemory(data_.size()), SandboxHeaderMs(data_.size()));
    if (!unset.empty())
        return LimitsUnset(unset);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data_.data());
    if (svg_) {
        dom_.reset(CreateLocalSvgDocument(bytes, data_.size()));
        made = dom_ != nullptr;
    } else {
        codec_ = CreateLocalCodec(bytes, data_.size());
        made = codec_ != nullptr;
    }
    if (AllocationRefused())
        return kPictureTrialOutOfMemory;
    std::string header;
    if (!made) {
        const std::string refusal = TakePictureRefusal();
        header = refusal.empty() ? "none\n" : "none " + refusal + "\n";
    } else if (svg_) {
        header = "svg " + Number(dom_->ContainerSize.Width) + " " + Number(dom_->ContainerSize.Height) +
                 "\nend-header\n";
    } else {
        const CanvoraCodec& c = *codec_;
        header = "codec " + std::to_string(c.Width) + " " + std::to_string(c.Height) + " " +
                 std::to_string(c.FrameCount) + " " + std::to_string(c.RepeatCount) + " " +
                 std::to_string(c.EncodedFormat) + " " + std::to_string(int(c.AlphaType)) + "\n";
        for (int32_t index = 0; index < c.FrameCount; ++index) {
            CanvoraFrameInfo info{};
            if (!codec_->GetFrameInfo(index, info))
                return FailedStatus();
            header += "frame " + std::to_string(info.RequiredFrame) + " " + std::to_string(info.Duration) +
                      " " + std::to_string(int(info.FullyReceived)) + " " +
                      std::to_string(int(info.AlphaType)) + " " + std::to_string(int(info.Disposal)) + " " +
                      std::to_string(int(info.Blend)) + "\n";
        }
        header += "end-header\n";
    }
    Lift();
    if (!WriteTrialOutput(header.data(), header.size()))
        return kPictureTrialUnable;
    return made ? 0 : -1;
}

int TSession::Frame(const std::string& line, int file)
{
    std::array<double, 1> index{};
    if (!codec_ || !ParseRequest(line, "frame", index) || index[0] < 0 || index[0] >= codec_->FrameCount)
        return kPictureTrialUnable;
    const uint32_t width = uint32_t(codec_->Width), height = uint32_t(codec_->Height);
    TStepPixels pixels(file, width, height, frame_);
    if (!pixels.Pixels())
        return kPictureTrialUnable;
    return Limited(base_ + pixels.Bytes() + SandboxMemory(width, height), SandboxMs(width, height), [&] {
        // What a failed decoding wrote is handed over too, as the file
        // would have held it.
        const bool decoded = codec_->DecodeFrame(int32_t(index[0]), pixels.Pixels());
        return pixels.Deliver() && decoded;
    });
}

int TSession::Scaled(const std::string& line, int file)
{
    // Width, height and format of the result, the sampling's kind, widening
    // and cubic coefficients.
    std::array<double, 7> v{};
    if (!codec_ || !ParseRequest(line, "scaled", v) || v[0] < 1 || v[1] < 1 || v[0] > kCanvoraMaxSide ||
        v[1] > kCanvoraMaxSide || !CanvoraSizeAllowed(int64_t(v[0]), int64_t(v[1])) ||
        (v[2] != kCanvoraFormatBGRA && v[2] != kCanvoraFormatOpaque) || v[3] < 0 || v[3] > 2)
        return kPictureTrialUnable;
    const uint32_t width = uint32_t(v[0]), height = uint32_t(v[1]);
    TStepPixels pixels(file, width, height, frame_);
    if (!pixels.Pixels())
        return kPictureTrialUnable;
    CanvoraSamplingOptions sampling;
    sampling.Kind = CanvoraSamplingOptions::TKind(int(v[3]));
    sampling.Widen = v[4] != 0;
    sampling.B = float(v[5]);
    sampling.C = float(v[6]);
    const uint32_t w = uint32_t(codec_->Width), h = uint32_t(codec_->Height);
    const uint64_t frame = uint64_t(w) * h * 4;
    return Limited(
        base_ + pixels.Bytes() + frame + SandboxMemory(w, h), SandboxMs(w, h) + SandboxMs(width, height),
        [&] {
            const CanvoraPixmap dst{pixels.Pixels(), int32_t(width), int32_t(height), uint8_t(v[2])};
            const bool scaled = codec_->DecodeScaled(dst, sampling);
            return pixels.Deliver() && scaled;
        });
}

int TSession::Draw(const std::string& line, int file)
{
    // Width, height, the matrix (xx, yx, xy, yy, x0, y0), the container size.
    std::array<double, 10> v{};
    if (!dom_ || !ParseRequest(line, "draw", v) || v[0] < 1 || v[1] < 1 || v[0] > kCanvoraMaxSide ||
        v[1] > kCanvoraMaxSide || v[8] < 0 || v[9] < 0 || !CanvoraSizeAllowed(int64_t(v[0]), int64_t(v[1])))
        return kPictureTrialUnable;
    const uint32_t width = uint32_t(v[0]), height = uint32_t(v[1]);
    TStepPixels pixels(file, width, height, frame_);
    if (!pixels.Pixels())
        return kPictureTrialUnable;
    return Limited(base_ + pixels.Bytes() + SandboxMemory(width, height), SandboxMs(width, height), [&] {
        std::memset(pixels.Pixels(), 0, pixels.Bytes());
        dom_->ContainerSize = {float(v[8]), float(v[9])};
        CanvoraCanvas canvas(
            CanvoraPixmap{pixels.Pixels(), int32_t(width), int32_t(height), kCanvoraFormatBGRA});
        cairo_matrix_init(&canvas.State.Matrix, v[2], v[3], v[4], v[5], v[6], v[7]);
        RenderSvgDocument(*dom_, canvas);
        return pixels.Deliver();
    });
}

int TSession::Step(const std::string& line, int file)
{
    if (svg_)
        return Draw(line, file);
    return line.compare(0, 7, "scaled ") == 0 ? Scaled(line, file) : Frame(line, file);
}

int TSession::Serve(std::string& next)
{
    base_ = ProcessAddressSpace();
    const int header = Header();
    if (header > 0)
        return header;
    for (;;) {
        std::string line, rest;
        int file = -1;
        if (!ReceiveRequest(line, file, rest))
            return 0;
        std::string word;
        size_t bytes = 0;
        if (ParseSessionRequest(line, word, bytes)) {
            if (file >= 0)
                close(file);
            next = line;
            nextData_ = std::move(rest);
            return kNextSession;
        }
        if (!rest.empty())
            return kPictureTrialUnable;
        // A data the decoder refused has no steps.
        const int status = header < 0 ? kPictureTrialUnable : Step(line, file);
        if (status != 0)
            return status;
    }
}

// A small document of the program's own.
constexpr char kWarmUpDocument[] = "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                                   "<circle cx='8' cy='8' r='6' fill='red'/></svg>";

const char* LibraryOf(const std::string& kind)
{
    return kind == "jxl" ? CANVORA_JXL_LIBRARY : kind == "avif" ? CANVORA_AVIF_LIBRARY : CANVORA_RSVG_LIBRARY;
}

} // namespace

int FailedStatus()
{
    return AllocationRefused() ? kPictureTrialOutOfMemory : kPictureTrialFailed;
}

int ServeSession(const std::string& word, size_t bytes)
{
    std::string kind = word, data;
    for (;;) {
        std::string next;
        if (!ReadData(data, bytes))
            return kPictureTrialUnable;
        TSession session(kind, std::move(data));
        const int status = session.Serve(next);
        if (status != TSession::kNextSession)
            return status;
        if (!ParseSessionRequest(next, kind, bytes))
            return kPictureTrialUnable;
        data = std::move(session.nextData_);
    }
}

bool ParseSessionRequest(const std::string& text, std::string& word, size_t& bytes)
{
    const size_t space = text.find(' ');
    if (space == std::string::npos)
        return false;
    word = text.substr(0, space);
    return (word == "codec" || word == "svg") &&
           ParseTrialNumber(text.c_str() + space + 1, bytes, size_t(1), size_t(kSandboxMostBytes));
}

bool WarmUpKind(const std::string& kind)
{
    if (!dlopen(LibraryOf(kind), RTLD_NOW | RTLD_LOCAL))
        return false;
    std::vector<uint8_t> pixels(16 * 16 * 4);
    if (kind == "svg") {
        std::unique_ptr<CanvoraSVGDOM> dom(
            CreateLocalSvgDocument(kWarmUpDocument, sizeof kWarmUpDocument - 1));
        if (dom) {
            CanvoraCanvas canvas(CanvoraPixmap{pixels.data(), 16, 16, kCanvoraFormatBGRA});
            RenderSvgDocument(*dom, canvas);
        }
        return true;
    }
    const bool avif = kind == "avif";
    const TCodecPtr codec =
        CreateLocalCodec(avif ? kWarmUpAvif : kWarmUpJxl, avif ? sizeof kWarmUpAvif : sizeof kWarmUpJxl);
    if (codec && size_t(codec->Width) * size_t(codec->Height) <= 16 * 16)
        codec->DecodeFrame(0, pixels.data());
    return true;
}
