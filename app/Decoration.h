// The main window's decoration elements (module "main window decorations"):
// the darkening overlay, the blurred backdrop of the game panel, the round
// background of the avatar, the circular minutes gauge of the tariff panel,
// the left menu column and its menu buttons, and the window's blur area.
// Each draws into its form's back buffer during the paint pass.
//
// TDarkShadowPanel halves the red, green and blue bytes of every back-buffer
// pixel under it (alpha kept); the main window shows it over everything while
// a modal form, a disabled window or the search popup is up.
//
// TBlurBackground box-blurs what lies under it in place (BoxBlur.h, radius
// BlurRadius): each pixel takes the mean of the non-transparent pixels within
// BlurRadius in both directions, reading the back buffer around its bounds
// where the buffer has pixels and nothing beyond; alpha is kept and a fully
// transparent area stays as it is. The pixels the blur reads (its bounds
// widened by the radius and cut to the buffer) are kept with their place as
// SourceCopy and the result as BlurredCopy: while the same pixels lie there,
// a draw copies BlurredCopy back instead of blurring again; one changed pixel
// blurs again. Both caches are made on the first draw.
//
// TRoundPanel fills the oval inscribed in its bounds, anti-aliased, with its
// panel skin's Color (InactiveColor while the form is not active); a colour
// of alpha 0 draws nothing.
//
// TCircleGauge draws its panel skin's image centred, then, when Balance and
// Total are both at least 1, an arc of radius 44 and stroke 7 (scaled, round
// caps) clockwise from the top over Balance / Total of the circle (at most
// all of it), as straight segments of 2 degrees whose colour runs from
// (144, 150, 214) at the start to (112, 144, 246) at the end of a full arc.
// The arc is rendered once into GaugeImage (again only after a change of the
// values or the size) and blended centred over the bounds.
//
// TMainMenuPanel is a panel whose hit code is always "client" (1), so the
// menu column never drags the window. TMainMenuButton is a tab button whose
// click first has its main window release every other menu button and press
// this one (TMainForm::ReleaseMenuButtons), then clicks as a tab button.
// TMainFormBlurControl is a plain blur control with the skin
// siMainBlurControl.
//
// Main thread only (drawing runs in the form's paint pass).
#pragma once

#include "base/core/RootObject.h"
#include "ui/framework/elements/VisualEffects.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/BoxBlur.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/panels/Panel.h"
#include "ui/widgets/panels/TabbedPanel.h"

#include <cstdint>

class TImage;

// The colour bytes of a pixel halved, its alpha kept.
constexpr TBGRAColor HalveColour(TBGRAColor c)
{
    return (c & 0xFF000000) | ((c >> 1) & 0x007F7F7F);
}

// The gauge's arc colour at t (0 start .. 1 end of a full circle).
TBGRAColor GaugeColour(float t);

// The back buffer the element's form paints into; nil while it has no host.
TImage* BufferOf(TVisualElement* element);

class TDarkShadowPanel : public TPanel
{
    QS_CLASS(TDarkShadowPanel, TPanel)
    using TPanel::TPanel;

    // Halves the pixels of the bounds inside the buffer's clip.
    void Draw() override;
};

class TRoundPanel : public TPanel
{
    QS_CLASS(TRoundPanel, TPanel)
    using TPanel::TPanel;

    void Draw() override;
    // The skin colour for the form's state (0 without a panel skin).
    TBGRAColor FillColour();
};

class TBlurBackground : public TVisualElement
{
    QS_CLASS(TBlurBackground, TVisualElement)
    using TVisualElement::TVisualElement;

    // Blurs the bounds inside the buffer's clip, or copies the cached result
    // back when the pixels it reads are those of the last blur.
    void Draw() override;
    // The plain skin: the element has no look of its own.
    TSkinClass GetSkinClass() override;

    int32_t BlurRadius() const { return blurRadius_; }
    // Pixels; a change makes the next draw blur again.
    void SetBlurRadius(int32_t radius);

    // The panel drawn over the backdrop (not owned; it lives as long as the
    // backdrop): while it is shown with an opaque ground nothing of the blur
    // would show, so none is made. Nil: always blur.
    void SetCover(TPanel* cover) { cover_ = cover; }
    // Whether the cover is shown and its ground, in the form's active or
    // inactive state, hides every pixel under it.
    bool CoveredOpaquely();

    // The caches (nil before the first draw), for the tests.
    TImage* SourceCopy() const { return sourceCopy_.get(); }
    TImage* BlurredCopy() const { return blurredCopy_.get(); }
    // Blurs done so far (cached draws not counted).
    int32_t BlurCount() const { return blurCount_; }

private:
    // Whether the source area (memory coordinates) holds the pixels of
    // SourceCopy at the same place.
    bool SourceUnchanged(const TImage* buffer, const TRect& area) const;

    int32_t blurRadius_ = 0;
    TPanel* cover_ = nullptr;
    TOwned<TImage> sourceCopy_;
    TOwned<TImage> blurredCopy_;
    // Where SourceCopy was taken from and where BlurredCopy goes (memory
    // coordinates of the buffer).
    TRect sourceArea_;
    TRect blurredArea_;
    int32_t blurCount_ = 0;
    TBoxBlur blur_;
};

class TCircleGauge : public TImagePanel
{
    QS_CLASS(TCircleGauge, TImagePanel)
    using TImagePanel::TImagePanel;

    void Draw() override;

    // Minutes; a change drops the rendered arc.
    int64_t Balance() const { return balance_; }
    int64_t Total() const { return total_; }
    void SetBalance(int64_t value);
    void SetTotal(int64_t value);
    // The rendered arc (nil before the first draw with values), for the tests.
    TImage* GaugeImage() const { return gaugeImage_.get(); }

private:
    void RenderGauge();

    int64_t balance_ = 0;
    int64_t total_ = 0;
    TOwned<TImage> gaugeImage_;
};

class TMainMenuPanel : public TPanel
{
    QS_CLASS(TMainMenuPanel, TPanel)
    using TPanel::TPanel;

    int32_t GetHitCode(const TPoint& point) override;
};

class TMainMenuButton : public TTabButton
{
    QS_CLASS(TMainMenuButton, TTabButton)
    using TTabButton::TTabButton;

    // The main window releases the other menu buttons and presses this one,
    // then the tab button's click.
    void Click() override;
};

class TMainFormBlurControl : public TBlurControl
{
    QS_CLASS(TMainFormBlurControl, TBlurControl)
    explicit TMainFormBlurControl(TVisualElement* parent) : TBlurControl(parent, siMainBlurControl) {}
};
