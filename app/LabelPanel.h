// TLabelPanel: a skinned panel holding one caption label (named the panel's
// name + "_Caption", skin TLabelPanelSkin.LabelSkinId) that fills the panel
// less the skin's LabelMargins. With AutoWidth, FitToCaption sizes the panel
// to the caption's width plus the left and right margins (the game panel's
// discount badge).
//
// Main thread only.
#pragma once

#include "ui/widgets/panels/Panel.h"

class TLabel;

class TLabelPanel : public TPanel
{
    QS_CLASS(TLabelPanel, TPanel)
    using TPanel::TPanel;

    // Makes the caption label.
    void AfterConstruction() override;
    TSkinClass GetSkinClass() override;
    void SetName(const UnicodeString& name) override;
    // The inherited bounds, then the caption takes them less the margins.
    void SetBounds(const TRect& rect) override;

    // The caption sizes its width to its text while set.
    void SetAutoWidth(bool value);
    bool AutoWidth() const { return autoWidth_; }
    // The caption's text; with AutoWidth the panel follows its width.
    void FitToCaption(const UnicodeString& text);
    TLabel* Caption() const { return caption_; }

private:
    TRect LabelMargins();

    TLabel* caption_ = nullptr;
    bool autoWidth_ = false;
};
