// The login window's address, the end of its login page and the waiting arc.
#include "games/LoginForm.h"

#include "base/text/EncodingUtil.h"
#include "base/text/LocaleUtil.h"
#include "base/text/UrlUtil.h"
#include "base/time/ProcessClock.h"
#include "net/http/QueryParams.h"
#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/Images.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The arc: 90 steps of 2 degrees, stroke width 4 and a margin of 3 (96-dpi
// units), the drawing library's round cap.
constexpr int32_t kArcSteps = 90;
constexpr double kArcStepDegrees = 2.0;
constexpr double kArcStroke = 4.0;
constexpr double kArcMargin = 3.0;
constexpr uint8_t kArcStrokeCap = 1;

// The colours at both ends of the arc as (alpha, red, green, blue).
constexpr int32_t kArcFrom[4] = {0, 112, 144, 246};
constexpr int32_t kArcTo[4] = {127, 144, 150, 214};

} // namespace

UnicodeString BuildLoginPageUrl(const UnicodeString& apiHost, const UnicodeString& locale,
                                const UnicodeString& adId, const UnicodeString& state)
{
    // Only the ad id is encoded below; locale and state are inserted as they are, so callers must
    // pass values that already fit in a query.
    UnicodeString url = u"https://" + apiHost + UnicodeString(kLoginPagePath) + u"?lang=" + locale;
    if (!adId.empty())
        url += u"&adId=" + UrlEncodeW(adId);
    return url + u"&state=" + state;
}

bool ParseLoginFinishedUrl(const UnicodeString& url, const UnicodeString& apiHost, bool& notFound,
                           bool& remigrate)
{
    // Cleared before the address is checked, so an address that is not the login page's end leaves
    // both flags false.
    notFound = remigrate = false;
    TUnicodeUrlData parts;
    ParseUrl(url, parts);
    if (parts.Path != kLoginFinishedPath || UnicodeCompareText(parts.Host, apiHost) != 0)
        return false;
    TUnicodeStringKeyValues pairs;
    ParseQueryParams(parts.Query, pairs);
    // The loop doesn't stop at a match, so the parameters may come in either order, and a later
    // "not_found=0" doesn't take back an earlier "not_found=1".
    for (const TUnicodeStringKeyValue& pair : pairs) {
        if (pair.Key == u"not_found" && pair.Value == u"1")
            notFound = true;
        if (pair.Key == u"remigrate" && pair.Value == u"1")
            remigrate = true;
    }
    return true;
}

// ---------------------------------------------------------------------------

TCircleWaitingAnimation::~TCircleWaitingAnimation() = default;

void TCircleWaitingAnimation::AfterConstruction()
{
    TPanel::AfterConstruction();
    StartTicking();
}

void TCircleWaitingAnimation::Tick()
{
    // While hidden, no repaint is asked for and the background does not yet count as taken.
    if (!IsShowing())
        return;
    RequestRepaint(kRepaintElement);
    // From now on Draw stops copying the buffer and puts the saved copy back under each new arc.
    backgroundTaken_ = true;
}

double TCircleWaitingAnimation::StartAngle(int64_t ms)
{
    if (ms == 0)
        ms = 1;
    // The second modulo keeps the phase in 0 to 1999 for a negative time too: -500 gives 1500,
    // three quarters of a turn.
    const int64_t phase = ((ms % TurnPeriod) + TurnPeriod) % TurnPeriod;
    return static_cast<double>(phase) / static_cast<double>(TurnPeriod) * 2.0 * std::numbers::pi;
}

uint32_t TCircleWaitingAnimation::ArcColour(double x)
{
    uint32_t colour = 0;
    for (int i = 0; i < 4; ++i) {
        // Each channel is interpolated on its own. At x = 0.5 the values are 63.5, 128, 147 and
        // 230, which round and pack to 0x408093E6, alpha in the top byte.
        const double value = kArcFrom[i] + (kArcTo[i] - kArcFrom[i]) * x;
        const auto channel = static_cast<uint32_t>(std::clamp<long>(std::lround(value), 0, 255));
        colour |= channel << (24 - 8 * i);
    }
    return colour;
}

void TCircleWaitingAnimation::Draw()
{
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    if (!buffer || GetWidth() <= 0 || GetHeight() <= 0)
        return;
    // Until the first tick each draw copies what lies under the panel afresh; afterwards the copy
    // is drawn back, which wipes the previous arc.
    if (!backgroundTaken_) {
        if (!background_)
            background_ = New<TImage>(GetWidth(), GetHeight(), UnicodeString(), 0);
        background_->CropFrom(buffer, Bounds);
    } else if (background_)
        buffer->DrawImageMode(TPoint{Bounds.Left, Bounds.Top}, background_.get(), 0);
    auto scale = [this](double v) {
        return OwnerForm ? static_cast<double>(OwnerForm->ScaleValue(0, v)) : v;
    };
    TCanvas* canvas = buffer->GetCanvas();
    canvas->SetAntiAlias(true);
    canvas->SetStrokeWidth(static_cast<float>(scale(kArcStroke)));
    canvas->SetStrokeCap(kArcStrokeCap);
    // Taken from the width alone, so the panel should be about square. Unscaled, a width of 60
    // gives 30 - 3 - 1 = 26, and half the stroke adds 2.
    const double radius = GetWidth() / 2.0 - scale(kArcMargin) - 1;
    const double cx = Bounds.Left + GetWidth() / 2.0;
    const double cy = Bounds.Top + GetHeight() / 2.0;
    double angle = StartAngle(ProcessClockMs());
    double x = 0;
    double px = cx + radius * std::cos(angle);
    double py = cy + radius * std::sin(angle);
    for (int32_t step = 0; step < kArcSteps; ++step) {
        // 90 steps of 2 degrees make the half circle. The opaque end lies at the larger angle and
        // so leads as the start angle grows with time.
        angle += kArcStepDegrees * std::numbers::pi / 180.0;
        // Raised before the colour is taken, so the first piece uses 1/90 (alpha 1) and the last
        // about 1 (alpha 127).
        x += 1.0 / kArcSteps;
        const double nx = cx + radius * std::cos(angle);
        const double ny = cy + radius * std::sin(angle);
        canvas->SetColor(ArcColour(x));
        canvas->DrawLine(static_cast<float>(px), static_cast<float>(py), static_cast<float>(nx),
                         static_cast<float>(ny));
        // The next piece starts exactly where this one ended, which leaves no gaps in the arc.
        px = nx;
        py = ny;
    }
}
