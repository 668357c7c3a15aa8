// The codec of a picture from outside the program: its header and frames
// come from a worker of the picture sandbox (PictureTrial.h), which keeps
// its own codec between frames. Frames are asked for in turn: once frame I
// of an animation is handed over, frame I + 1 is asked for at once, so that
// a caller that checks FrameReady before each frame never waits.
#include "platform/canvora/CanvoraCodec.h"
#include "platform/canvora/PictureSession.h"
#include "platform/canvora/PictureTrial.h"
#include "platform/canvora/PixelScaler.h"
#include "platform/canvora/SkottieTrial.h"
#include "platform/canvora/TrialProcess.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The most frames a header may announce.
constexpr int32_t kMostFrames = 100000;

// Data refused by its limits: stills kept by their SHA-256.
TKeptVerdicts<bool>& RefusedStills()
{
    static auto* kept = new TKeptVerdicts<bool>(kSandboxVerdicts);
    return *kept;
}

bool KnownFormat(int64_t format)
{
    for (int32_t known :
         {kCanvoraCodecBmp, kCanvoraCodecGif, kCanvoraCodecIco, kCanvoraCodecJpeg, kCanvoraCodecPng,
          kCanvoraCodecWbmp, kCanvoraCodecWebp, kCanvoraCodecAvif, kCanvoraCodecJxl})
        if (format == known)
            return true;
    return false;
}

bool KnownAlpha(int64_t alpha)
{
    return alpha == kCanvoraAlphaOpaque || alpha == kCanvoraAlphaUnpremul;
}

class TSandboxCodec final : public CanvoraCodec
{
public:
    // Reads the worker's header; false when it is not one this side takes.
    bool TakeHeader(const std::string& header);
    // The data the codec reads in place, digested only when a refusal is
    // kept.
    void Start(const uint8_t* data, size_t size)
    {
        data_ = data;
        size_ = size;
    }
    void KeepRefused() const { RefusedStills().Keep(SkottieDigest(data_, size_), true); }
    TPictureSession& Session() { return session_; }

    bool GetFrameInfo(int32_t index, CanvoraFrameInfo& info) override
    {
        info = frames_[size_t(index)];
        return true;
    }
    bool DecodeFrame(int32_t index, uint8_t* out) override;
    bool FrameReady(int32_t index) override;
    bool DecodeScaled(const CanvoraPixmap& dst, const CanvoraSamplingOptions& sampling) override;

private:
    bool Ask(int32_t index);
    // Takes the answer of the frame asked for; false when it did not come
    // (the session then ends for good, but for a decoder's failure).
    bool Take(bool wait);
    void HandOver(int32_t index, uint8_t* out);

    TPictureSession session_;
    std::vector<CanvoraFrameInfo> frames_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int32_t asked_ = -1; // the frame asked for and not yet answered
    int32_t held_ = -1;  // the frame the shared pixels hold
};

bool TSandboxCodec::TakeHeader(const std::string& header)
{
    std::vector<int64_t> values(6);
    const size_t first = header.find('\n');
    if (first == std::string::npos ||
        !ParseNumbersAfter(std::string_view(header).substr(0, first), "codec", values.data(), values.size()))
        return false;
    const int64_t width = values[0], height = values[1], frames = values[2];
    if (!CanvoraSizeAllowed(width, height) || frames < 1 || frames > kMostFrames || !KnownFormat(values[4]) ||
        !KnownAlpha(values[5]) || values[3] < -1 || values[3] > INT32_MAX)
        return false;
    Width = int32_t(width), Height = int32_t(height), FrameCount = int32_t(frames);
    RepeatCount = int32_t(values[3]), EncodedFormat = int32_t(values[4]), AlphaType = uint8_t(values[5]);
    std::vector<int64_t> info(6);
    size_t at = first + 1;
    for (int32_t index = 0; index < FrameCount; ++index) {
        const size_t end = header.find('\n', at);
        if (end == std::string::npos || !ParseNumbersAfter(std::string_view(header).substr(at, end - at),
                                                           "frame", info.data(), info.size()))
            return false;
        at = end + 1;
        if (info[0] < -1 || info[0] >= index || info[1] < 0 || info[1] > INT32_MAX || info[2] < 0 ||
            info[2] > 1 || !KnownAlpha(info[3]) || info[4] < 0 || info[4] > 2 || info[5] < 0 || info[5] > 1)
            return false;
        CanvoraFrameInfo frame{};
        frame.RequiredFrame = int32_t(info[0]);
        frame.Duration = int32_t(info[1]);
        frame.FullyReceived = uint8_t(info[2]);
        frame.AlphaType = uint8_t(info[3]);
        frame.Disposal = uint8_t(info[4]);
        frame.Blend = uint8_t(info[5]);
        frames_.push_back(frame);
    }
    session_.Name(PictureFormatName(EncodedFormat), uint32_t(Width), uint32_t(Height));
    return at == header.size();
}

bool TSandboxCodec::Ask(int32_t index)
{
    const TSharedPixels* pixels = session_.Pixels(uint32_t(Width), uint32_t(Height));
    if (!pixels)
        return false;
    held_ = -1; // the worker writes over the shared pixels
    if (!session_.Ask("frame " + std::to_string(index), *pixels,
                      SandboxMs(uint32_t(Width), uint32_t(Height))))
        return false;
    asked_ = index;
    return true;
}

bool TSandboxCodec::Take(bool wait)
{
    const TSessionAnswer answer = session_.Answer(wait);
    if (answer == TSessionAnswer::Pending)
        return false;
    const int32_t index = asked_;
    asked_ = -1;
    if (answer == TSessionAnswer::Done) {
        held_ = index;
        return true;
    }
    // A still refused by its limits stays refused; an animation ends on the
    // frame it showed last.
    if (answer == TSessionAnswer::Refused && FrameCount == 1)
        KeepRefused();
    session_.Close();
    return false;
}

void TSandboxCodec::HandOver(int32_t index, uint8_t* out)
{
    // The session's memory file of this size, which the frame was written into.
    const TSharedPixels* pixels = session_.Pixels(uint32_t(Width), uint32_t(Height));
    if (pixels)
        pixels->CopyTo(out);
    // The next frame of an animation is decoded while this one shows.
    if (FrameCount > 1)
        Ask(index + 1 < FrameCount ? index + 1 : 0);
}

bool TSandboxCodec::DecodeFrame(int32_t index, uint8_t* out)
{
    if (held_ == index && asked_ < 0) {
        HandOver(index, out);
        return true;
    }
    if (asked_ >= 0 && asked_ != index)
        Take(true);
    if (asked_ < 0 && !Ask(index))
        return false;
    if (!Take(true) || held_ != index)
        return false;
    HandOver(index, out);
    return true;
}

bool TSandboxCodec::FrameReady(int32_t index)
{
    // A session that has ended answers at once (with nothing).
    if (!session_.Open() || (held_ == index && asked_ < 0))
        return true;
    if (asked_ < 0)
        return !Ask(index);
    if (asked_ == index)
        return Take(false) || !session_.Open();
    // Another frame is on its way: the one asked for follows it.
    if (Take(false) || !session_.Open())
        return !Ask(index);
    return false;
}

bool TSandboxCodec::DecodeScaled(const CanvoraPixmap& dst, const CanvoraSamplingOptions& sampling)
{
    // A frame on its way is taken first: the session answers in turn.
    if (asked_ >= 0)
        Take(true);
    const TSharedPixels* scaled =
        session_.Open() ? session_.Pixels(uint32_t(dst.Width), uint32_t(dst.Height)) : nullptr;
    if (!scaled)
        return false;
    const std::string request = "scaled " + std::to_string(dst.Width) + " " + std::to_string(dst.Height) +
                                " " + std::to_string(int(dst.Format)) + " " +
                                std::to_string(int(sampling.Kind)) + " " +
                                std::to_string(sampling.Widen ? 1 : 0) + " " + SandboxNumber(sampling.B) +
                                " " + SandboxNumber(sampling.C);
    const double ms =
        SandboxMs(uint32_t(Width), uint32_t(Height)) + SandboxMs(uint32_t(dst.Width), uint32_t(dst.Height));
    if (!session_.Ask(request, *scaled, ms))
        return false;
    const TSessionAnswer answer = session_.Answer(true);
    if (answer == TSessionAnswer::Refused && FrameCount == 1)
        KeepRefused();
    if (answer != TSessionAnswer::Done)
        return false;
    scaled->CopyTo(static_cast<uint8_t*>(dst.Pixels));
    return true;
}

} // namespace

TCodecPtr CreateSandboxCodec(const uint8_t* data, size_t size)
{
    // Only when some picture was refused is the data's digest worth taking.
    bool refused = false;
    if (!RefusedStills().Empty() && RefusedStills().Find(SkottieDigest(data, size), refused))
        return nullptr;
    auto codec = std::make_unique<TSandboxCodec>();
    std::string header;
    if (codec->Session().Open("codec", std::string_view(reinterpret_cast<const char*>(data), size), header) !=
            TSessionAnswer::Done ||
        !codec->TakeHeader(header))
        return nullptr;
    codec->Start(data, size);
    return codec;
}
