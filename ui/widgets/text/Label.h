// Text labels. TBaseLabel gives the labels their mouse events and the text
// interface; TLabel shows one plain text with its skin's font, colours and
// text draw format. A TLabel can size itself to its text (AutoSizeMode),
// lower its font size until the text fits (ShrinkFontToFit), underline
// itself while hovered and put its whole text into its hint while the text
// is cut. Only the drawn text is hit by the mouse, never the empty rest of
// the bounds.
//
// Every measure and draw of a TLabel runs with its own shaped-text cache
// active, so repeated paints and auto-size passes reuse the shaping.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "base/core/Methods.h"
#include "ui/framework/elements/ElementAutomation.h"
#include "ui/widgets/dialogs/DialogControl.h"

#include <cstdint>

class TDrawingFont;
class TLabelSkin;
class TTextBlobCaches;

// An event with the point of the mouse release that raised it.
using TClickAtEvent = TMethodPtr<void(TObject* Sender, const TPoint& Point)>;

// Label auto-size modes.
constexpr int32_t kLabelAutoSizeNone = 0;
constexpr int32_t kLabelAutoSizeBoth = 1;
constexpr int32_t kLabelAutoSizeWidth = 2;
constexpr int32_t kLabelAutoSizeHeight = 3;
// The width grows by at least the label's minimum text width and shrinks
// only when the text became narrower by two of them.
constexpr int32_t kLabelAutoSizeWidthHysteresis = 4;

class TBaseLabel : public TDialogControl
{
    QS_CLASS(TBaseLabel, TDialogControl)
    using TDialogControl::TDialogControl;

    // Left press inside the label (on its drawn text for a TLabel).
    TNotifyEvent OnMouseDown;
    // Left release of a press that began on the label.
    TNotifyEvent OnClick;
    // Right release; also a left release when ClickAtOnLeft is set.
    TClickAtEvent OnClickAt;
    bool ClickAtOnLeft = false;

    // Raises OnMouseDown.
    virtual void DoMouseDown();
    virtual void SetText(const UnicodeString& text) = 0;
    virtual UnicodeString GetText() = 0;
    // The text as shown (logs and automation).
    virtual UnicodeString GetDisplayText();

    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    void MouseUp(const TPoint& point, TMouseButton button) override;
    // Labels never take the focus.
    bool IsTabStop() override { return false; }
    bool CanFocus() override { return false; }
    TIntf<IElementAutomation> GetAutomation() override;
};

class TLabel : public TBaseLabel
{
    QS_CLASS(TLabel, TBaseLabel)
    using TBaseLabel::TBaseLabel;
    ~TLabel() override;

    int32_t AutoSizeMode = kLabelAutoSizeNone;
    UnicodeString Text;
    // Where the text was last drawn: the hit area, empty until the first
    // paint.
    TRect TextRect;
    bool UnderlineOnHover = false;
    // The hint is the whole text while the text does not fit.
    bool HintWhenCut = false;
    // The font size is lowered until the text fits the bounds.
    bool ShrinkFontToFit = false;
    // The shaped-text cache of every measure and draw of this label.
    TOwned<TTextBlobCaches> TextBlobCaches;
    // The font in use (possibly shrunk); not owned, nil means recompute.
    TDrawingFont* FontCache = nullptr;
    // The width of "MM" in the label font; 0 or less means recompute.
    int32_t MinTextWidthCache = 0;

    virtual TRect GetTextRect();
    // The size of the text laid out within width pixels (0: the label's
    // own limit).
    virtual TPoint MeasureText(int32_t width);
    virtual void ApplyAutoSize();

    void SetText(const UnicodeString& text) override;
    UnicodeString GetText() override { return Text; }
    void SetAutoSizeMode(int32_t mode);
    // Sets the text and makes the label one pixel wider than it.
    void FitWidthToText(const UnicodeString& text);
    // The text's size within a width, both in 96-dpi units.
    TPointD GetTextSize(double width);
    // The width of "MM" in the label font (2 without a font), remembered
    // until the next scale or skin change.
    int32_t GetMinTextWidth();
    // The font in use: the skin font at the form's DPI, possibly shrunk to
    // fit; nil without one.
    TDrawingFont* GetFont();
    TLabelSkin* LabelSkin();

    void AfterConstruction() override;
    void BeforeDestruction() override;
    void ChangeScale(int32_t oldDpi) override;
    void Draw() override;
    void SkinChanged() override;
    TSkinClass GetSkinClass() override;
    bool ContainsPoint(const TPoint& point) override;
    void SetBounds(const TRect& rect) override;
    void HoverChanged() override;

private:
    void UpdateCutHint();
    // Lowers the font size one step at a time until the text fits.
    void ShrinkFont();
};

class TBaseLabelAutomation : public TVisualElementAutomation
{
    QS_CLASS(TBaseLabelAutomation, TVisualElementAutomation)
    using TVisualElementAutomation::TVisualElementAutomation;
};
