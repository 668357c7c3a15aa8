#include "platform/canvora/SkottieAnimation.h"

#include "platform/canvora/CanvoraCanvas.h"
#include "platform/canvora/LazyLibrary.h"
#include "platform/canvora/SkottieLimits.h"
#include "platform/canvora/SkottieTrial.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

} // namespace

CanvoraSkottieAnimation::~CanvoraSkottieAnimation()
{
    // A player exists only when the library was opened.
    if (Player)
        Lottie()->Destroy(Player);
}

CanvoraSkottieAnimation* CreateSkottieAnimation(const void* data, size_t size)
{
    if (!data || size == 0)
        return nullptr;
    // Parsed without recursion, so that no nesting can exhaust the stack;
    // rlottie only meets documents within the limits.
    rapidjson::Document doc;
    if (!ParseSkottieDocument(static_cast<const char*>(data), size, doc) || !doc.IsObject() ||
        !SkottieDocumentWithinLimits(doc))
        return nullptr;
    double width = 0.0, height = 0.0;
    if (!Positive(doc, "w", width) || !Positive(doc, "h", height))
        return nullptr;
    auto* animation = new CanvoraSkottieAnimation;
    animation->Size = {float(width), float(height)};
    animation->FPS = NumberOr(doc, "fr", 0.0);
    animation->InPoint = NumberOr(doc, "ip", 0.0);
    animation->OutPoint = NumberOr(doc, "op", 0.0);
    animation->Frame = animation->InPoint;
    if (animation->OutPoint <= animation->InPoint)
        return animation;
    // rlottie wants the text terminated; with an empty resource folder it
    // loads no image asset from a file.
    const std::string text(static_cast<const char*>(data), size);
    animation->Text = text;
    animation->TrialWidth = FrameSide(width);
    animation->TrialHeight = FrameSide(height);
    const TLottieEntries* lottie = Lottie();
    if (lottie && SkottieTrialPasses(text.data(), text.size(), animation->TrialWidth, animation->TrialHeight))
        animation->Player = lottie->FromData(text.c_str(), "", "");
    if (!animation->Player) {
        delete animation;
        return nullptr;
    }
    return animation;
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
    // Render at the device size of the rectangle, then map it back.
    const cairo_matrix_t& m = canvas.State.Matrix;
    const double sx = std::hypot(m.xx, m.yx), sy = std::hypot(m.xy, m.yy);
    const size_t bw = FrameSide(w * sx), bh = FrameSide(h * sy);
    // A frame larger than those tried is tried first.
    if (animation.TrialRefused)
        return;
    if (bw > animation.TrialWidth || bh > animation.TrialHeight) {
        const auto step = [](size_t v) {
            return std::min((v + kTrialSideStep - 1) / kTrialSideStep * kTrialSideStep, kSkottieTrialMaxSide);
        };
        const size_t tw = step(std::max(bw, animation.TrialWidth)),
                     th = step(std::max(bh, animation.TrialHeight));
        if (!SkottieTrialPasses(animation.Text.data(), animation.Text.size(), tw, th)) {
            animation.TrialRefused = true;
            return;
        }
        animation.TrialWidth = tw, animation.TrialHeight = th;
    }
    animation.Buffer.assign(bw * bh, 0);
    // rlottie counts frames from the in point. It is given its last frame
    // itself for the out point: handed a number past it, rlottie may keep
    // the picture of the frame it drew before.
    const TLottieEntries& lottie = *Lottie();
    const size_t total = lottie.GetTotalFrame(animation.Player);
    const size_t frame =
        std::min(size_t(std::clamp(std::round(animation.Frame - animation.InPoint), 0.0, kMaxFrameNumber)),
                 total > 0 ? total - 1 : 0);
    lottie.Render(animation.Player, frame, animation.Buffer.data(), bw, bh, bw * 4);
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
