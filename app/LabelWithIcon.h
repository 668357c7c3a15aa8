// TLabelWithIcon: a label that draws one icon (its skin's Icon), or in
// composite mode a row of icons of other skins, beside its text; the game
// panel's size line uses it. The icon is vertically centred; it precedes
// the text (flush left, before a centred text's block, or directly before
// the first character of right-aligned text) unless IconAfterText puts it
// IconGap after the end of the text. Measuring and the label's auto-size
// modes count the icon and the gap.
//
// Main thread only.
#pragma once

#include "base/core/RootObject.h"
#include "ui/widgets/text/Label.h"

#include <cstdint>
#include <vector>

class TImage;
enum TSkinId : int32_t;

// IconMode: the row of IconSkinIds instead of the skin's single icon.
constexpr int32_t kLabelIconComposite = 1;

class TLabelWithIcon : public TLabel
{
    QS_CLASS(TLabelWithIcon, TLabel)
    using TLabel::TLabel;

    // ---- options (96-dpi units) ----
    // The icons of the composite mode, left to right (skins of TImageSkin or
    // TLabelWithIconSkin).
    std::vector<TSkinId> IconSkinIds;
    double IconSpacing = 0;
    // The size each composite icon is drawn at; below 1 its natural size.
    double IconWidth = 0;
    double IconHeight = 0;
    double IconGap = 4;
    int32_t IconMode = 0;
    bool IconAfterText = false;

    // The icon drawn: the composite (built on first use in composite mode)
    // or the skin's icon at the form's DPI; nil for none.
    TImage* GetIcon();
    // The composite is built again from the options at the next paint.
    void ResetCompositeIcon() { compositeIcon_.reset(); }
    TImage* CompositeIcon() const { return compositeIcon_.get(); }
    // Where the icon was last drawn (empty without one).
    TRect IconRect() const { return iconRect_; }

    TSkinClass GetSkinClass() override;
    void Draw() override;
    // The area the text was last laid out in while there is an icon.
    TRect GetTextRect() override;
    // The text's size plus the gap and the icon.
    TPoint MeasureText(int32_t width) override;
    void ChangeScale(int32_t oldDpi) override;

private:
    TImage* BuildCompositeIcon();
    TImage* IconOfSkin(TSkinId id);

    TOwned<TImage> compositeIcon_;
    TRect textArea_;
    TRect iconRect_;
};
