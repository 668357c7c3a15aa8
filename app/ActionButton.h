// TActionButton: the large button of the game panel (the main action and the
// cloud-play button). A panel of two button parts side by side, the main
// part (TLeftMarketSubButton, "MarketButtonLeft") and a second part
// (TRightMarketSubButton, "MarketButtonRight"), with two attention effects
// over both: a running light and expanding circles.
//
// Display states, chosen only through the caption setters:
// - single (SetMainCaption, UpdateCaptions): the main part alone fills the
//   button; the second part is hidden;
// - menu (SetSideCaption, UpdateSideCaptions): the main part with a square
//   menu part without text on its right;
// - price (SetCaptions): the main part with a price part on its right. The
//   price part takes no mouse hits: a press on it presses the main part, and
//   its release is the button's own click (OnClick of the panel), which the
//   owner wires to the same handler as the main part's click. Both parts are
//   drawn pressed together.
//
// A setter that finds its state, texts and skin ids already in place does
// nothing, so a 45 ms state routine may call it on every tick; after the
// button (or a parent) was hidden or shown, the next setter lays the button
// out again even with unchanged texts. Laying out fits the parts to their
// captions (the main part with MainMargin, 22 units, the price part with
// 1 + PriceMargin; the menu part is square) and sizes the button to the two
// parts, its left edge kept. Resizing the button afterwards keeps the main
// part on the left and the second part on the right: in the menu state the
// menu part stays square; in the price state the price part keeps its share
// of the width (20 % when the button had no width) but never gets narrower
// than its text needs.
//
// The second part draws, in the menu and price states, a one-pixel separator
// along its left edge from top + 8 to bottom - 8 (scaled) in the skin's
// DividerColor, or DisabledDividerColor while the button is disabled.
//
// SetEffectsActive (True) starts the lights when the main part shows a
// caption, at most once in 50,000 ms, or at once after
// SetLightsRestartPending; False stops them. Pressing a part starts the
// circles. The process clock (ProcessClockMs) is the time source.
//
// Main thread only. The parts and the effects are children of the button.
#pragma once

#include "ui/widgets/controls/Button.h"
#include "ui/widgets/panels/Panel.h"

#include <cstdint>

class TActionButton;
class TAnimCirclesEffect;
class TAnimLightsEffect;
class TMarketButtonSkin;

enum TActionButtonState : int32_t {
    absNone = 0,   // no setter ran yet
    absSingle = 1, // the main part alone
    absMenu = 2,   // main part and square menu part
    absPrice = 3,  // main part and price part
};

// The common class of both parts.
class TActionBtn : public TButton
{
    QS_CLASS(TActionBtn, TButton)
    using TButton::TButton;

    // The circles started by a press; set by the action button, not owned.
    TAnimCirclesEffect* CirclesEffect = nullptr;

    // Hovered while the part itself or the action button counts as hovered.
    bool IsMouseOver() override;
    // In the price state, down when either part is down.
    bool IsDown() override;
    // The inherited press; a left press starts the circles.
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;

protected:
    // The parent as an action button (nil for any other parent).
    TActionButton* Owner();
};

class TLeftMarketSubButton : public TActionBtn
{
    QS_CLASS(TLeftMarketSubButton, TActionBtn)
    using TActionBtn::TActionBtn;
};

class TRightMarketSubButton : public TActionBtn
{
    QS_CLASS(TRightMarketSubButton, TActionBtn)
    using TActionBtn::TActionBtn;

    // The caption starts as one blank.
    void AfterConstruction() override;
    // Hit only in the menu state.
    bool HitTest(const TPoint& point) override;
    // The button, then the separator in the menu and price states.
    void Draw() override;
    // The icon where it was last drawn while IconAnchor is set and there is
    // an icon, else the part.
    TRect GetAdviceAnchorRect() override;

    // Set in the menu state, cleared in the price state.
    bool IconAnchor = false;
};

class TActionButton : public TPanel
{
    QS_CLASS(TActionButton, TPanel)
    using TPanel::TPanel;

    // Extra width of the main part fitted to its caption (96-dpi units).
    static constexpr double kMainMargin = 22;
    // How long the lights rest before SetEffectsActive starts them again.
    static constexpr int64_t kLightsRestartMs = 50000;
    // The light's colour (AARRGGBB).
    static constexpr uint32_t kLightColor = 0xFFCDD7FFu;

    // Makes the parts (with the skin's left and right skin ids) and the
    // effects.
    void AfterConstruction() override;
    TSkinClass GetSkinClass() override;
    // Forgets the parts and effects, then frees the children.
    void DestroyChildren() override;
    // The inherited bounds; then the parts are laid out for the state
    // (not while the button lays itself out).
    void SetBounds(const TRect& rect) override;
    // The next setter applies even unchanged texts.
    void VisibleChanged() override;
    // Both parts follow.
    void SetEnabled(bool value) override;
    // The state is laid out again at the new scale.
    void ChangeScale(int32_t oldDpi) override;
    // A left press captures the mouse and presses the main part; the release
    // frees the capture, lets the main part up, closes the second part's
    // balloon and clicks the button (OnClick).
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    void MouseUp(const TPoint& point, TMouseButton button) override;
    // Closes the second part's balloon away from that part.
    void MouseMove(const TPoint& point, TMouseButton buttons) override;
    // Repaints and closes the second part's balloon unless the pointer is
    // over that part or over the balloon.
    void HoverChanged() override;
    // The button itself or one of its parts is the hovered element.
    bool IsMouseOver() override;

    // Lays the parts out for the state (fitting them to their captions).
    virtual void ApplyState();

    // The single state: the main part shows text in skinId.
    void SetMainCaption(const UnicodeString& text, TSkinId skinId);
    // The menu state: the main part shows text; the menu part has none.
    void SetSideCaption(const UnicodeString& text, TSkinId leftSkinId, TSkinId rightSkinId);
    // The price state: the main part shows text, the price part priceText.
    void SetCaptions(const UnicodeString& text, const UnicodeString& priceText, TSkinId leftSkinId,
                     TSkinId rightSkinId);
    // The single state with the current caption and the skin's
    // SimpleButtonSkinId.
    void UpdateCaptions();
    // The menu state with the current caption and the skin's part skin ids.
    void UpdateSideCaptions();

    // Starts or stops the lights (see above).
    void SetEffectsActive(bool active);
    // The next activation starts the lights at once.
    void SetLightsRestartPending() { lightsRestartPending_ = true; }
    bool LightsRestartPending() const { return lightsRestartPending_; }
    // When the lights last started; 0 = never or stopped.
    int64_t LightsStartTime() const { return lightsStartTime_; }

    // In the price state either part pressed; otherwise the main part.
    bool IsAnyPartDown();

    TActionButtonState State() const { return state_; }
    TLeftMarketSubButton* LeftPart() const { return leftPart_; }
    TRightMarketSubButton* RightPart() const { return rightPart_; }
    TAnimLightsEffect* LightsEffect() const { return lightsEffect_; }
    TAnimCirclesEffect* CirclesEffect() const { return circlesEffect_; }
    // Extra width of the price part (96-dpi units; 0 at creation).
    void SetPriceMargin(double value) { priceMargin_ = value; }
    // The state changes fit the parts to their captions (set at creation).
    void SetFitToCaption(bool value) { fitToCaption_ = value; }
    TMarketButtonSkin* MarketSkin();

private:
    // Raises the layout lock for its lifetime.
    class TLayoutScope
    {
    public:
        explicit TLayoutScope(int32_t& lock) : lock_(lock) { ++lock_; }
        ~TLayoutScope() { --lock_; }
        TLayoutScope(const TLayoutScope&) = delete;
        TLayoutScope& operator=(const TLayoutScope&) = delete;

    private:
        int32_t& lock_;
    };

    // The parts placed in the bounds by the state; old is the bounds before.
    void LayoutParts(const TRect& old);
    void LayoutPriceState(const TRect& old);
    // The width the part needs for its caption, icon and margins plus extra
    // (96-dpi units), measured at the button's height.
    int32_t FitWidth(TActionBtn* part, double extra);
    // The second part's balloon closes unless the pointer is over it or the
    // part.
    void CloseRightAdviceAwayFrom(const TPoint& point, bool keepOverBalloon);

    TLeftMarketSubButton* leftPart_ = nullptr;
    TRightMarketSubButton* rightPart_ = nullptr;
    TAnimLightsEffect* lightsEffect_ = nullptr;
    TAnimCirclesEffect* circlesEffect_ = nullptr;
    int64_t lightsStartTime_ = 0;
    double priceMargin_ = 0;
    int32_t layoutLock_ = 0;
    TActionButtonState state_ = absNone;
    bool fitToCaption_ = true;
    bool lightsRestartPending_ = false;
    bool captionsStale_ = false;
};
