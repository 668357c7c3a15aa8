#include "platform/canvora/SkottieAnimation.h"

#include "platform/canvora/CanvoraCanvas.h"
#include "platform/canvora/LazyLibrary.h"
#include "platform/canvora/SkottieLimits.h"
#include "platform/canvora/SkottieTrial.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {

// The rlottie entries the animations call.
struct TLottieEntries
{
    decltype(&lottie_animation_from_data) FromData = nullptr;
    decltype(&lottie_animation_destroy) Destroy = nullptr;
    decltype(&lottie_animation_get_totalframe) GetTotalFrame = nullptr;
    decltype(&lottie_animation_render) Render = nullptr;
    // rlottie::configureModelCacheSize(size_t), which its C interface lacks.
    void (*ConfigureModelCacheSize)(size_t) = nullptr;

    bool Bind(void* library, const char* soname)
    {
        if (!LazyEntry(library, soname, "lottie_animation_from_data", FromData) ||
            !LazyEntry(library, soname, "lottie_animation_destroy", Destroy) ||
            !LazyEntry(library, soname, "lottie_animation_get_totalframe", GetTotalFrame) ||
            !LazyEntry(library, soname, "lottie_animation_render", Render) ||
            !LazyEntry(library, soname, "_ZN7rlottie23configureModelCacheSizeEm", ConfigureModelCacheSize))
            return false;
        // The model cache would hand out shared models by key and keep them.
        ConfigureModelCacheSize(0);
        return true;
    }
};

// rlottie's entries, the library opened on the first call (the first
// animation with frames) with its model cache off; nullptr when it or an
// entry is missing.
const TLottieEntries* Lottie()
{
    return LazyTable<TLottieEntries>(CANVORA_RLOTTIE_LIBRARY, "Skottie animations");
}

// A rendered frame never exceeds this many pixels a side, whatever the
// transform asks for.
constexpr double kMaxFrameSide = double(kSkottieTrialMaxSide);
// A frame larger than the trials so far is tried at its sides rounded up to
// this, so that a window resized pixel by pixel costs few trials.
constexpr size_t kTrialSideStep = 64;
// Trials of one size an animation starts while their verdicts are unknown.
constexpr size_t kTrialAttempts = 3;
// Documents whose reading is kept.
constexpr size_t kKeptDocuments = 256;

size_t FrameSide(double v)
{
    return size_t(std::clamp(std::ceil(v - 1e-6), 1.0, kMaxFrameSide));
}
// Far beyond any animation's last frame, and still exact as an integer.
constexpr double kMaxFrameNumber = 1.0e15;

bool Positive(const rapidjson::Value& object, const char* name, double& value)
{
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsNumber())
        return false;
    value = it->value.GetDouble();
    // Sizes are floats at the interface.
    return std::isfinite(value) && value > 0.0 && value <= double(std::numeric_limits<float>::max());
}

double NumberOr(const rapidjson::Value& object, const char* name, double fallback)
{
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsNumber())
        return fallback;
    const double v = it->value.GetDouble();
    return std::isfinite(v) ? v : fallback;
}

// What the reading of a document found: nothing for one refused.
struct TDocumentFacts
{
    double Width = 0.0, Height = 0.0, FPS = 0.0, InPoint = 0.0, OutPoint = 0.0;
};

std::optional<TDocumentFacts> ReadDocument(const char* data, size_t size)
{
    // Parsed without recursion, so that no nesting can exhaust the stack;
    // rlottie only meets documents within the limits.
    rapidjson::Document doc;
    if (!ParseSkottieDocument(data, size, doc) || !doc.IsObject() || !SkottieDocumentWithinLimits(doc))
        return std::nullopt;
    TDocumentFacts facts;
    if (!Positive(doc, "w", facts.Width) || !Positive(doc, "h", facts.Height))
        return std::nullopt;
    facts.FPS = NumberOr(doc, "fr", 0.0);
    facts.InPoint = NumberOr(doc, "ip", 0.0);
    facts.OutPoint = NumberOr(doc, "op", 0.0);
    if (facts.OutPoint - facts.InPoint > double(kSkottieTrialMaxFrames))
        return std::nullopt;
    return facts;
}

// The reading of documents met so far, by digest; never destroyed, as the
// verdicts are not.
std::mutex& DocumentsLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}
std::map<std::string, std::optional<TDocumentFacts>>& Documents()
{
    static auto* documents = new std::map<std::string, std::optional<TDocumentFacts>>;
    return *documents;
}

std::optional<TDocumentFacts> DocumentFacts(const char* data, size_t size, const std::string& digest)
{
    {
        const std::lock_guard<std::mutex> guard(DocumentsLock());
        const auto known = Documents().find(digest);
        if (known != Documents().end())
            return known->second;
    }
    const std::optional<TDocumentFacts> facts = ReadDocument(data, size);
    const std::lock_guard<std::mutex> guard(DocumentsLock());
    if (Documents().size() >= kKeptDocuments)
        Documents().clear();
    Documents().emplace(digest, facts);
    return facts;
}

// The frame rlottie draws when asked for requested at a size where it drew
// drawn last (-1: none), of total frames: the requested one when it is
// frame 0, that one or the one after it, else the one after it.
size_t FrameInTurn(size_t requested, long drawn, size_t total)
{
    if (requested == 0 || long(requested) == drawn || long(requested) == drawn + 1)
        return requested;
    return drawn + 1 < long(total) ? size_t(drawn + 1) : 0;
}

// The largest size within width × height, of their aspect, that fits
// within limitW × limitH.
void FitWithin(size_t& width, size_t& height, size_t limitW, size_t limitH)
{
    if (width <= limitW && height <= limitH)
        return;
    const double f = std::min(double(limitW) / double(width), double(limitH) / double(height));
    width = std::clamp(size_t(std::floor(double(width) * f)), size_t(1), limitW);
    height = std::clamp(size_t(std::floor(double(height) * f)), size_t(1), limitH);
}

// What a rendering may draw: the size and whether every frame or only frame
// 0. Starts the trial of a larger size when the frame is larger than every
// trial that drew it and none is running.
struct TDrawable
{
    size_t Width = 0, Height = 0;
    bool AllFrames = false;
    bool Any = false;
};

TDrawable Drawable(const CanvoraSkottieAnimation& animation, size_t width, size_t height)
{
    const TSkottieTrial& first = *animation.Trials.front();
    const TSkottieTrial* covering = nullptr; // drawn, at least as large
    const TSkottieTrial* largest = nullptr;  // drawn, the most pixels
    for (const auto& trial : animation.Trials) {
        if (trial->Verdict() != TSkottieVerdict::Drawn)
            continue;
        if (trial->Width >= width && trial->Height >= height)
            covering = trial.get();
        if (!largest || trial->Width * trial->Height > largest->Width * largest->Height)
            largest = trial.get();
    }
    TDrawable drawable{width, height, true, true};
    if (covering)
        return drawable;
    // The size to try: the first one while the frame fits it, else the
    // frame's rounded up. Tried again after an unknown verdict, a few times.
    const auto step = [](size_t v, size_t tried) {
        return v <= tried ? tried
                          : std::min((v + kTrialSideStep - 1) / kTrialSideStep * kTrialSideStep,
                                     kSkottieTrialMaxSide);
    };
    const bool fits = width <= first.Width && height <= first.Height;
    const size_t tw = fits ? first.Width : step(width, first.Width),
                 th = fits ? first.Height : step(height, first.Height);
    bool running = false, settled = false;
    size_t attempts = 0;
    for (const auto& trial : animation.Trials) {
        const TSkottieVerdict verdict = trial->Verdict();
        running = running || verdict == TSkottieVerdict::Pending;
        if (trial->Width == tw && trial->Height == th) {
            ++attempts;
            settled = settled || verdict == TSkottieVerdict::Refused;
        }
    }
    if (!running && !settled && attempts < kTrialAttempts)
        animation.Trials.push_back(StartSkottieTrial(animation.Text, animation.Digest, tw, th, false));
    // Until then, at the largest size drawn, or frame 0 at the first size.
    if (!largest) {
        largest = &first;
        drawable.AllFrames = false;
        drawable.Any = first.FirstDrawn();
    }
    FitWithin(drawable.Width, drawable.Height, largest->Width, largest->Height);
    return drawable;
}

} // namespace

CanvoraSkottieAnimation::~CanvoraSkottieAnimation()
{
    // A player exists only when the library was opened.
    if (Player)
        Lottie()->Destroy(Player);
}

namespace {

// The animation of a document, its first trial made by trial (answering
// the trial at the document's own size); nil as CreateSkottieAnimation.
template <class TTrialMaker>
CanvoraSkottieAnimation* MakeAnimation(const void* data, size_t size, const TTrialMaker& trial)
{
    if (!data || size == 0 || size > kSkottieMaxDocumentBytes)
        return nullptr;
    const std::string digest = SkottieDigest(data, size);
    const std::optional<TDocumentFacts> facts = DocumentFacts(static_cast<const char*>(data), size, digest);
    if (!facts)
        return nullptr;
    auto* animation = new CanvoraSkottieAnimation;
    animation->Size = {float(facts->Width), float(facts->Height)};
    animation->FPS = facts->FPS;
    animation->InPoint = facts->InPoint;
    animation->OutPoint = facts->OutPoint;
    animation->Frame = animation->InPoint;
    if (animation->OutPoint <= animation->InPoint)
        return animation;
    // rlottie wants the text terminated; with an empty resource folder it
    // loads no image asset from a file.
    animation->Text = std::make_shared<const std::string>(static_cast<const char*>(data), size);
    animation->Digest = digest;
    const TLottieEntries* lottie = Lottie();
    if (lottie) {
        animation->Trials.push_back(trial(*animation, FrameSide(facts->Width), FrameSide(facts->Height)));
        if (animation->Trials.front()->FirstDrawn())
            animation->Player = lottie->FromData(animation->Text->c_str(), "", "");
    }
    if (!animation->Player) {
        delete animation;
        return nullptr;
    }
    return animation;
}

} // namespace

CanvoraSkottieAnimation* CreateSkottieAnimation(const void* data, size_t size)
{
    return MakeAnimation(data, size,
                         [](const CanvoraSkottieAnimation& animation, size_t width, size_t height) {
                             return StartSkottieTrial(animation.Text, animation.Digest, width, height, true);
                         });
}

CanvoraSkottieAnimation* CreateTriedSkottieAnimation(const void* data, size_t size, size_t width,
                                                     size_t height)
{
    return MakeAnimation(data, size, [&](const CanvoraSkottieAnimation&, size_t ownWidth, size_t ownHeight) {
        auto trial = std::make_shared<TSkottieTrial>(ownWidth, ownHeight);
        trial->SetVerdict(ownWidth == width && ownHeight == height ? TSkottieVerdict::Drawn
                                                                   : TSkottieVerdict::Refused);
        return trial;
    });
}

void SeekSkottieFrame(CanvoraSkottieAnimation& animation, double frame)
{
    if (!std::isfinite(frame))
        return;
    animation.Frame = std::clamp(frame, animation.InPoint, std::max(animation.InPoint, animation.OutPoint));
}

void RenderSkottieAnimation(const CanvoraSkottieAnimation& animation, CanvoraCanvas& canvas,
                            const CanvoraRect& dst)
{
    if (!animation.Player)
        return;
    const CanvoraRect r = Sorted(dst);
    const double w = double(r.Right) - r.Left, h = double(r.Bottom) - r.Top;
    if (!(w > 0.0) || !(h > 0.0))
        return;
    // Render at the device size of the rectangle, or the largest a trial
    // drew, then map it back.
    const cairo_matrix_t& m = canvas.State.Matrix;
    const double sx = std::hypot(m.xx, m.yx), sy = std::hypot(m.xy, m.yy);
    const size_t askedW = FrameSide(w * sx), askedH = FrameSide(h * sy);
    const TDrawable drawable = Drawable(animation, askedW, askedH);
    if (!drawable.Any)
        return;
    // rlottie counts frames from the in point. It is given its last frame
    // itself for the out point: handed a number past it, rlottie may keep
    // the picture of the frame it drew before.
    const TLottieEntries& lottie = *Lottie();
    const size_t total = lottie.GetTotalFrame(animation.Player);
    const size_t requested =
        std::min(size_t(std::clamp(std::round(animation.Frame - animation.InPoint), 0.0, kMaxFrameNumber)),
                 total > 0 ? total - 1 : 0);
    size_t bw = drawable.Width, bh = drawable.Height;
    // A size that a verdict allowed since, for the size asked for before,
    // waits until the frames drawn in turn come round to frame 0: taken at
    // once, it would start again at frame 0 in the middle of the animation
    // and keep the picture behind its frame number from then on.
    const bool sameAsked = askedW == animation.AskedWidth && askedH == animation.AskedHeight;
    const bool resized = bw != animation.DrawnWidth || bh != animation.DrawnHeight;
    if (sameAsked && resized && drawable.AllFrames && animation.DrawnAllFrames &&
        FrameInTurn(requested, animation.DrawnFrame, total) != 0)
        bw = animation.DrawnWidth, bh = animation.DrawnHeight;
    if (bw != animation.DrawnWidth || bh != animation.DrawnHeight)
        animation.DrawnFrame = -1;
    const size_t frame = drawable.AllFrames ? FrameInTurn(requested, animation.DrawnFrame, total) : 0;
    animation.Buffer.assign(bw * bh, 0);
    lottie.Render(animation.Player, frame, animation.Buffer.data(), bw, bh, bw * 4);
    animation.AskedWidth = askedW, animation.AskedHeight = askedH;
    animation.DrawnWidth = bw, animation.DrawnHeight = bh;
    animation.DrawnFrame = long(frame);
    animation.DrawnAllFrames = drawable.AllFrames;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(animation.Buffer.data()),
                                            CAIRO_FORMAT_ARGB32, int(bw), int(bh), int(bw * 4));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    double l = r.Left, t = r.Top, rr = r.Right, b = r.Bottom;
    TransformBox(m, l, t, rr, b);
    canvas.DrawLayered(l, t, rr, b, [&](cairo_t* cr) {
        cairo_set_matrix(cr, &m);
        cairo_translate(cr, r.Left, r.Top);
        cairo_scale(cr, w / double(bw), h / double(bh));
        cairo_set_source_surface(cr, surface, 0.0, 0.0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_rectangle(cr, 0.0, 0.0, double(bw), double(bh));
        cairo_fill(cr);
    });
    cairo_surface_destroy(surface);
}
