// What the login window is made of below the application layer: its
// address (the platform's login page with language, ad id and state), the
// reading of the address at which the login page finishes, and
// TCircleWaitingAnimation, the rotating arc of the "Logging in…" panel.
// Main thread only (ParseLoginFinishedUrl: any thread).
#pragma once

#include "base/core/CoreTypes.h"
#include "ui/widgets/panels/Panel.h"

#include <cstdint>

class TImage;

// The path of the login page and of the address it finishes at.
inline constexpr std::u16string_view kLoginPagePath = u"/quarrow/login/";
inline constexpr std::u16string_view kLoginFinishedPath = u"/quarrow/login_finished/";

// "https://" + api host + "/quarrow/login/?lang=<locale>" + "&adId=<id>"
// (URL-encoded, only when not empty) + "&state=<state>".
UnicodeString BuildLoginPageUrl(const UnicodeString& apiHost, const UnicodeString& locale,
                                const UnicodeString& adId, const UnicodeString& state);

// Whether the address is the login page's end: path "/quarrow/login_finished/"
// on the api host; its query's "not_found" = "1" and "remigrate" = "1" set
// the flags.
bool ParseLoginFinishedUrl(const UnicodeString& url, const UnicodeString& apiHost, bool& notFound,
                           bool& remigrate);

// A half circle fading in that turns once every 2 s, drawn over a copy of
// the background taken before its first tick.
class TCircleWaitingAnimation : public TPanel
{
    QS_CLASS(TCircleWaitingAnimation, TPanel)

    // One turn in this many ms.
    static constexpr int64_t TurnPeriod = 2000;

    using TPanel::TPanel;
    ~TCircleWaitingAnimation() override;
    // Registers for the form's tick.
    void AfterConstruction() override;
    // Asks for a repaint; from the first tick on the background is taken.
    void Tick() override;
    void Draw() override;
    // The start angle (radians) of the arc drawn at the process clock's ms.
    static double StartAngle(int64_t ms);
    // The colour of the arc's part at fraction x (0 to 1) of its length.
    static uint32_t ArcColour(double x);

    bool BackgroundTaken() const { return backgroundTaken_; }

private:
    TOwned<TImage> background_;
    bool backgroundTaken_ = false;
};
