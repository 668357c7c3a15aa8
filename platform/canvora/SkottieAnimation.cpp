#include "platform/canvora/SkottieAnimation.h"

#include "platform/canvora/CanvoraCanvas.h"
#include "platform/canvora/LazyLibrary.h"
#include "platform/canvora/PictureTrial.h"
#include "platform/canvora/SkottieLimits.h"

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

static_assert(kSkottieSessionMaxDocument == kSkottieMaxDocumentBytes);

} // namespace

CanvoraSkottieAnimation::~CanvoraSkottieAnimation()
{
    // A player exists only when the library was opened.
    if (Player)
        Lottie()->Destroy(Player);
}

namespace {

// The animation of a document, drawn here (own) or by a session; nil as
// CreateSkottieAnimation.
CanvoraSkottieAnimation* MakeAnimation(const void* data, size_t size, bool own)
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
    animation->AskedWidth = FrameSide(facts->Width);
    animation->AskedHeight = FrameSide(facts->Height);
    if (animation->OutPoint <= animation->InPoint)
        return animation;
    // rlottie wants the text terminated; with an empty resource folder it
    // loads no image asset from a file.
    const std::string text(static_cast<const char*>(data), size);
    if (!own)
        animation->Session =
            TSkottieSession::Start(text, digest, facts->FPS, animation->AskedWidth, animation->AskedHeight);
    else if (const TLottieEntries* lottie = Lottie())
        animation->Player = lottie->FromData(text.c_str(), "", "");
    if (!animation->Player && !animation->Session) {
        delete animation;
        return nullptr;
    }
    return animation;
}

// The frame of the animation's player or session that Frame asks for,
// counted from the in point: rlottie is given its last frame itself for the
// out point, since handed a number past it, rlottie may keep the picture of
// the frame it drew before.
size_t RequestedFrame(const CanvoraSkottieAnimation& animation, double frame, size_t total)
{
    return std::min(size_t(std::clamp(std::round(frame - animation.InPoint), 0.0, kMaxFrameNumber)),
                    total > 0 ? total - 1 : 0);
}

// Asks the session for the frame in turn towards requested at width ×
// height, reading its answers first; when it shows that frame there
// already, asks for the one after it ahead, and reads nothing, so that
// what is shown stays the frame requested.
void AskInTurn(TSkottieSession& session, size_t requested, size_t width, size_t height)
{
    const auto showing = [&] {
        const TSharedPixels& shown = session.Shown();
        return session.ShownFrame() == long(requested) && shown.Width() == width && shown.Height() == height;
    };
    if (!showing())
        session.Pump();
    if (showing()) {
        if (session.Total() > 1)
            session.Ask((requested + 1) % session.Total(), width, height);
        return;
    }
    session.Ask(FrameInTurn(requested, session.ShownFrame(), session.Total()), width, height);
}

// Draws bw × bh pixels scaled into r under the canvas's transform.
void Composite(const uint32_t* pixels, size_t bw, size_t bh, CanvoraCanvas& canvas, const CanvoraRect& r)
{
    const double w = double(r.Right) - r.Left, h = double(r.Bottom) - r.Top;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)),
                                            CAIRO_FORMAT_ARGB32, int(bw), int(bh), int(bw * 4));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    const cairo_matrix_t& m = canvas.State.Matrix;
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

} // namespace

CanvoraSkottieAnimation* CreateSkottieAnimation(const void* data, size_t size)
{
    return MakeAnimation(data, size, IsProgramsOwnData(data, size));
}

CanvoraSkottieAnimation* CreateTriedSkottieAnimation(const void* data, size_t size)
{
    return MakeAnimation(data, size, true);
}

void SeekSkottieFrame(CanvoraSkottieAnimation& animation, double frame)
{
    if (std::isfinite(frame))
        animation.Frame =
            std::clamp(frame, animation.InPoint, std::max(animation.InPoint, animation.OutPoint));
    TSkottieSession* session = animation.Session.get();
    if (session &&
        session->ShownFrame() != long(RequestedFrame(animation, animation.Frame, session->Total())))
        session->Pump();
}

bool SkottieFrameReady(CanvoraSkottieAnimation& animation, double frame)
{
    if (!animation.Session)
        return animation.Player != nullptr;
    if (!std::isfinite(frame))
        return false;
    TSkottieSession& session = *animation.Session;
    const double at = std::clamp(frame, animation.InPoint, std::max(animation.InPoint, animation.OutPoint));
    const size_t requested = RequestedFrame(animation, at, session.Total());
    AskInTurn(session, requested, animation.AskedWidth, animation.AskedHeight);
    return session.ShownFrame() == long(requested) && session.Shown().Width() == animation.AskedWidth &&
           session.Shown().Height() == animation.AskedHeight;
}

bool SkottieAnimationEnded(const CanvoraSkottieAnimation& animation)
{
    if (!animation.Session)
        return !animation.Player;
    animation.Session->Pump();
    return animation.Session->Ended();
}

bool AwaitSkottieFrame(const CanvoraSkottieAnimation& animation, int ms)
{
    return animation.Session && animation.Session->Await(ms);
}

void RenderSkottieAnimation(const CanvoraSkottieAnimation& animation, CanvoraCanvas& canvas,
                            const CanvoraRect& dst)
{
    if (!animation.Player && !animation.Session)
        return;
    const CanvoraRect r = Sorted(dst);
    const double w = double(r.Right) - r.Left, h = double(r.Bottom) - r.Top;
    if (!(w > 0.0) || !(h > 0.0))
        return;
    // Drawn at the device size of the rectangle, then mapped back.
    const cairo_matrix_t& m = canvas.State.Matrix;
    const double sx = std::hypot(m.xx, m.yx), sy = std::hypot(m.xy, m.yy);
    const size_t bw = FrameSide(w * sx), bh = FrameSide(h * sy);
    animation.AskedWidth = bw, animation.AskedHeight = bh;
    if (animation.Session) {
        TSkottieSession& session = *animation.Session;
        AskInTurn(session, RequestedFrame(animation, animation.Frame, session.Total()), bw, bh);
        if (session.ShownFrame() >= 0)
            Composite(session.Shown().Pixels(), session.Shown().Width(), session.Shown().Height(), canvas, r);
        return;
    }
    const TLottieEntries& lottie = *Lottie();
    const size_t total = lottie.GetTotalFrame(animation.Player);
    const size_t requested = RequestedFrame(animation, animation.Frame, total);
    if (bw != animation.DrawnWidth || bh != animation.DrawnHeight)
        animation.DrawnFrame = -1;
    const size_t frame = FrameInTurn(requested, animation.DrawnFrame, total);
    animation.Buffer.assign(bw * bh, 0);
    lottie.Render(animation.Player, frame, animation.Buffer.data(), bw, bh, bw * 4);
    animation.DrawnWidth = bw, animation.DrawnHeight = bh;
    animation.DrawnFrame = long(frame);
    Composite(animation.Buffer.data(), bw, bh, canvas, r);
}
