// TBackPanel: a panel that paints its own background, a solid colour or an
// image that is centred, stretched through a cached scaled copy or drawn
// scaled on every paint. The caller sets the fields after creating it.
#pragma once

#include "ui/gfx/canvas/PixelOps.h"
#include "ui/widgets/panels/Panel.h"

#include <cstdint>

class TImage;

class TBackPanel : public TPanel
{
    QS_CLASS(TBackPanel, TPanel)
    using TPanel::TPanel;
    ~TBackPanel() override;

    // Fill colour; 0 is none.
    TBGRAColor BackColor = 0;
    // Not owned; nil is none.
    TImage* BackImage = nullptr;
    // The image is copied instead of blended.
    bool Opaque = false;
    // BackImage at the panel's size, made again when the size changes.
    TOwned<TImage> ScaledImage;
    // The sampling mode of the scaling.
    int32_t Sampling = 0;
    // Stretch through ScaledImage.
    bool StretchCached = false;
    // Draw the image unscaled and centred.
    bool Centered = false;
    // With Centered: flush right instead of horizontally centred.
    bool AlignRight = false;

    void BeforeDestruction() override;
    void Draw() override;
};
