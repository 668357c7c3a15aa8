/*
 * Draws the caption of a skinned dialog window, lays out its caption buttons and cuts its corners
 * round. Build and SkinChanged both go through CreateCaptionButtons, which empties the old row and
 * places new buttons one by one along CaptionButtonsX. That field is shared state:
 * AddCaptionButton moves it, FormResized works it out again from the visible buttons, and the
 * caption rectangle is bounded by it. Changes of FormState reach the Maximize and Restore buttons
 * through ApplyFormState. Sizes, fonts and colours come from DialogSkin, so a dialog form skin has
 * to be in place before the layout and drawing run.
 */
#include "ui/widgets/dialogs/BaseDialogForm.h"

#include "base/core/Exceptions.h"
#include "base/text/Utf.h"
#include "texts/I18N.h"
#include "ui/framework/app/KeyCommands.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/controls/CaptionButton.h"
#include "ui/widgets/panels/ClipRestore.h"
#include "ui/widgets/panels/CornerMask.h"

#include <algorithm>

namespace {

// The text width a caption is measured against.
constexpr int32_t kCaptionMeasureLimit = 1000000;

// Sets the colour of the tint pixel operation for a scope and puts the
// previous one back on every way out.
class TTintScope
{
public:
    // ImageTintColor lives outside this object, so its old value has to be kept before it is
    // overwritten; nested scopes then unwind in reverse order.
    explicit TTintScope(TBGRAColor colour) : saved_(ImageTintColor) { ImageTintColor = colour; }
    ~TTintScope() { ImageTintColor = saved_; }
    TTintScope(const TTintScope&) = delete;
    TTintScope& operator=(const TTintScope&) = delete;

private:
    TBGRAColor saved_;
};

TSkinId OrDefault(TSkinId id, TSkinId fallback)
{
    return id != siNull ? id : fallback;
}

} // namespace

// Close has no window flag: cbClose alone gives 0, while close plus minimize (1 + 4 = 5) gives
// wfMinimizable.
uint32_t GetWindowFlagsFromButtons(uint32_t buttons)
{
    uint32_t flags = 0;
    if (buttons & cbMaximize)
        flags |= wfMaximizable;
    if (buttons & cbMinimize)
        flags |= wfMinimizable;
    return flags;
}

TBaseDialogForm::~TBaseDialogForm() = default;

// The cast also yields null for a form without a skin, so that case raises too and callers can use
// the result without a null test.
TDialogFormSkin* TBaseDialogForm::DialogSkin()
{
    auto* skin = dynamic_cast<TDialogFormSkin*>(Skin);
    if (skin == nullptr)
        throw Exception(U(ClassName()) + u" has no dialog form skin");
    return skin;
}

int32_t TBaseDialogForm::CornerSize()
{
    return ScaleValue(rmNearestEven, kCornerMaskDesignSize);
}

// ---- Caption buttons ----

TCaptionButton* TBaseDialogForm::AddCaptionButton(TSkinId skinId, TImage* image, TNotifyEvent click,
                                                  bool advance, const UnicodeString& hint)
{
    TDialogFormSkin* skin = DialogSkin();
    // The form is the parent and the element tree frees the button, so ownership is released here
    // and the button fields only refer to it.
    TCaptionButton* button = New<TCaptionButton>(this, skinId).release();
    button->Hint = hint;
    const int32_t width = GetScaledSize(skin->CaptionButtonWidth);
    const int32_t top = GetScaledSize(skin->CaptionButtonTop);
    // CaptionButtonsX is the new button's left edge in a left row and its right edge in a right
    // row. With X at 390, a width of 30 and a spacing of 2, a right-row button spans 360 to 390
    // and the next X is 358.
    const int32_t x = CaptionButtonsOnLeft ? CaptionButtonsX : CaptionButtonsX - width;
    button->SetBounds(TRect{x, top, x + width, top + GetScaledSize(skin->CaptionButtonHeight)});
    button->NormalIcon = image;
    if (CaptionButtonsOnLeft)
        button->AnchorSides(nullptr, 0, 0, 0, 0);
    else
        button->AnchorSides(nullptr, 1, 0, 1, 0);
    // Without advance X stays put, so the next button lands on the same place.
    if (advance) {
        const int32_t step = width + GetScaledSize(skin->CaptionButtonSpacing);
        CaptionButtonsX += CaptionButtonsOnLeft ? step : -step;
    }
    button->OnClick = click;
    return button;
}

void TBaseDialogForm::FreeCaptionButtons()
{
    for (TCaptionButton** button : {&CloseButton, &MaximizeButton, &RestoreButton, &MinimizeButton}) {
        // The field is cleared before the button is freed, so code that runs during the free finds
        // null and not a dying button.
        TCaptionButton* old = *button;
        *button = nullptr;
        Free(old);
    }
}

void TBaseDialogForm::CreateCaptionButtons()
{
    FreeCaptionButtons();
    TDialogFormSkin* skin = DialogSkin();
    // A nonzero right distance chooses a right row; with 0 the row starts from the left distance
    // instead. X has to be set afresh because an earlier build left it at the inner end of the
    // row.
    if (skin->CaptionButtonsRight.Value != 0) {
        CaptionButtonsX = GetWidth() - GetScaledSize(skin->CaptionButtonsRight);
        CaptionButtonsOnLeft = false;
    } else {
        CaptionButtonsX = GetScaledSize(skin->CaptionButtonsLeft);
        CaptionButtonsOnLeft = true;
    }
    const uint32_t bits = GetCaptionButtons();
    // Close is added first for either side, which makes it the outermost button.
    if (bits & cbClose) {
        CloseButton =
            AddCaptionButton(OrDefault(skin->CloseButtonSkinId, siCaptionButtonClose), nullptr,
                             TNotifyEvent(this, &TBaseDialogForm::CloseClicked), true, GetI18NString(iClose));
        CloseButton->SetName(u"Close");
    }
    auto minimizeStep = [&] {
        if ((bits & cbMinimize) == 0)
            return;
        MinimizeButton = AddCaptionButton(OrDefault(skin->MinimizeButtonSkinId, siCaptionButtonMinimize),
                                          nullptr, TNotifyEvent(this, &TBaseDialogForm::MinimizeClicked),
                                          true, GetI18NString(iMinimize));
        MinimizeButton->SetName(u"Minimize");
    };
    auto maximizeStep = [&] {
        if ((bits & cbMaximize) == 0)
            return;
        // Added without advance, so Restore gets the same rectangle; UpdateMaximizeButtons shows
        // at most one of the two.
        MaximizeButton = AddCaptionButton(OrDefault(skin->MaximizeButtonSkinId, siCaptionButtonMaximize),
                                          nullptr, TNotifyEvent(this, &TBaseDialogForm::MaximizeClicked),
                                          false, GetI18NString(iMaximize));
        MaximizeButton->SetName(u"Maximize");
        RestoreButton = AddCaptionButton(OrDefault(skin->RestoreButtonSkinId, siCaptionButtonRestore),
                                         nullptr, TNotifyEvent(this, &TBaseDialogForm::RestoreClicked), true,
                                         GetI18NString(iRestore));
        RestoreButton->SetName(u"Restore");
    };
    // From the edge inwards: Close, Maximize/Restore, Minimize.
    if (CaptionButtonsOnLeft) {
        // In a left row Minimize comes directly after Close, and the Maximize/Restore place lies
        // innermost.
        minimizeStep();
        maximizeStep();
    } else {
        maximizeStep();
        minimizeStep();
    }
    // New buttons take their visibility from the current FormState, which can already be
    // fsExpanded when a skin change rebuilds the row.
    UpdateMaximizeButtons();
}

void TBaseDialogForm::UpdateMaximizeButtons()
{
    // Any state other than these two hides both buttons. Either may be null, since
    // GetCaptionButtons decides whether they are made.
    if (MaximizeButton)
        MaximizeButton->SetVisible(FormState == fsVisible);
    if (RestoreButton)
        RestoreButton->SetVisible(FormState == fsExpanded);
}

int32_t TBaseDialogForm::GetCaptionButtonsLeft()
{
    TDialogFormSkin* skin = DialogSkin();
    // A row on the left leaves the caption the width up to the indent.
    if (CaptionButtonsOnLeft)
        return GetWidth() - GetScaledSize(skin->CaptionTextIndent);
    // X is 0 until a row has been laid out; the fallback then keeps only the right distance free.
    if (CaptionButtonsX > 0)
        return CaptionButtonsX - GetScaledSize(skin->CaptionButtonSpacing);
    return GetWidth() - GetScaledSize(skin->CaptionButtonsRight);
}

// ---- Caption text ----

TRect TBaseDialogForm::GetCaptionRect()
{
    TDialogFormSkin* skin = DialogSkin();
    TRect rect;
    rect.Top = GetScaledSize(skin->CaptionTextTop);
    TDrawingFont* font = GetScaledFont(skin->CaptionFont);
    // The rectangle is one text line high, and has no height without a caption font.
    rect.Bottom = rect.Top + (font ? font->LineHeight() : 0);
    // Left to right: from the indent, or from the spacing after a left row
    // (CaptionButtonsX is then the row's right end plus the spacing).
    int32_t left = GetScaledSize(skin->CaptionTextIndent);
    if (CaptionButtonsOnLeft)
        left = std::max(left, CaptionButtonsX);
    const int32_t right = GetCaptionButtonsLeft();
    // The two ends swap as they are mirrored, which keeps Left below Right: in a form 400 wide, 12
    // to 330 becomes 69 to 387.
    if (RightToLeft) {
        rect.Left = GetWidth() - 1 - right;
        rect.Right = GetWidth() - 1 - left;
    } else {
        rect.Left = left;
        rect.Right = right;
    }
    return rect;
}

int32_t TBaseDialogForm::GetCaptionTextWidth()
{
    const UnicodeString caption = GetCaption();
    TDrawingFont* font = GetScaledFont(DialogSkin()->CaptionFont);
    if (caption.empty() || font == nullptr)
        return 0;
    int32_t fitEnd = 0;
    return font->MeasureWidth(caption, kCaptionMeasureLimit, fitEnd);
}

void TBaseDialogForm::Draw()
{
    // The inherited drawing comes first so that the caption ends up on top of it.
    TForm::Draw();
    TDialogFormSkin* skin = DialogSkin();
    const UnicodeString caption = GetCaption();
    TDrawingFont* font = GetScaledFont(skin->CaptionFont);
    if (font == nullptr || caption.empty() || !Buffer)
        return;
    const TBGRAColor colour = Active ? skin->CaptionTextColor : skin->CaptionTextColorInactive;
    font->DrawText(Buffer.get(), GetCaptionRect(), colour, caption, skin->CaptionTextFormat);
}

// ---- Placement hooks ----

int32_t TBaseDialogForm::ReadFormSetting(const UnicodeString&, const UnicodeString&, int32_t)
{
    return 0;
}

void TBaseDialogForm::WriteFormSetting(const UnicodeString&, const UnicodeString&, int32_t) {}

// ---- Form overrides ----

void TBaseDialogForm::Build()
{
    TForm::Build();
    CreateCaptionButtons();
}

void TBaseDialogForm::SkinChanged()
{
    TForm::SkinChanged();
    // Before Build there is no row to replace; Build makes the first one from the skin it finds
    // then.
    if (Built)
        CreateCaptionButtons();
    ApplyFormState();
}

void TBaseDialogForm::ApplyFormState()
{
    UpdateMaximizeButtons();
    TForm::ApplyFormState();
}

void TBaseDialogForm::FormMoved()
{
    TForm::FormMoved();
    // Moves made while the window is being created do not count; a later one makes TickEffects
    // call AfterFirstShow.
    if (!Creating)
        AfterFirstShowPending = true;
}

void TBaseDialogForm::FormResized()
{
    TForm::FormResized();
    // DialogSkin would raise without a skin, so a resize that comes that early leaves X alone.
    if (!Skin)
        return;
    TDialogFormSkin* skin = DialogSkin();
    const TCaptionButton* buttons[] = {CloseButton, MaximizeButton, RestoreButton, MinimizeButton};
    if (CaptionButtonsOnLeft) {
        // The row keeps its side: the place after its rightmost visible
        // button.
        const int32_t spacing = GetScaledSize(skin->CaptionButtonSpacing);
        CaptionButtonsX = GetScaledSize(skin->CaptionButtonsLeft);
        for (const TCaptionButton* button : buttons)
            if (button && button->GetVisible())
                CaptionButtonsX = std::max(CaptionButtonsX, button->Bounds.Right + spacing);
        return;
    }
    // Starts at the outer limit and moves to the leftmost visible button. With a width of 400, a
    // right distance of 10 and visible buttons at 360 and 328, X goes from 390 to 360 to 328.
    CaptionButtonsX = GetWidth() - GetScaledSize(skin->CaptionButtonsRight);
    for (const TCaptionButton* button : buttons)
        if (button && button->GetVisible() && button->Bounds.Left < CaptionButtonsX)
            CaptionButtonsX = button->Bounds.Left;
}

bool TBaseDialogForm::KeyDown(TKeyCommand command)
{
    // The close key goes to the inherited handler only when the form has no close button and is
    // modal or locked; a modal form with a close button still handles it here.
    if (command == kcCloseWindow && !(CloseButton == nullptr && IsModalOrLocked())) {
        HandleCloseRequest();
        return true;
    }
    return TForm::KeyDown(command);
}

TSkinClass TBaseDialogForm::GetSkinClass()
{
    return TSkinClass::Of<TDialogFormSkin>();
}

TRect TBaseDialogForm::GetClientRect()
{
    TDialogFormSkin* skin = DialogSkin();
    const TRect margins = GetScaledRect(skin->ShadowMargins);
    TRect rect{Bounds.Left + margins.Left, Bounds.Top + margins.Top, Bounds.Right - margins.Right,
               Bounds.Bottom - margins.Bottom};
    rect.Top = GetScaledSize(skin->CaptionHeight);
    return rect;
}

void TBaseDialogForm::TickEffects()
{
    TForm::TickEffects();
    if (AfterFirstShowPending && AfterFirstShow())
        AfterFirstShowPending = false;
}

// ---- Rounded corners ----

void TBaseDialogForm::AfterDrawChildren()
{
    // The children are drawn first because the corners have to be cut out of their pixels too.
    TForm::AfterDrawChildren();
    const uint32_t corners = GetRoundedCorners();
    if (corners == 0 || !Buffer)
        return;
    TImage* frame = GetFrameImage();
    if (frame == nullptr)
        return;
    MaskCorners(corners, frame);
}

void TBaseDialogForm::MaskCorners(uint32_t corners, TImage* frame)
{
    const TBGRAColor maskColor = DialogSkin()->CornerMaskColor;
    const int32_t size = CornerSize();
    // The spec is made from a copy, which leaves the frame image itself unchanged, and is reused
    // while the same frame pointer comes in. CornersSourceImage is set last, so if building for a
    // new frame raises, the next draw with that frame tries again.
    if (frame != CornersSourceImage || !CornersSpecImage) {
        CornersSpecImage.reset();
        CornersSpecImage = TImage::CreateCopy(frame, u"CornersSpecImage");
        BuildCornerSpec(CornersSpecImage.get(), size, maskColor);
        CornersSourceImage = frame;
    }
    TImage* spec = CornersSpecImage.get();
    TImage* buffer = Buffer.get();
    const int32_t W = GetWidth();
    const int32_t H = GetHeight();
    const int32_t w = spec->Width();
    const int32_t h = spec->Height();
    struct TCornerPlace
    {
        uint32_t Bit;
        TRect Square;
        TPoint At;
    };
    // Each entry pairs the square to mask with the position that lines up the spec's matching
    // corner with the window's. For a window 400 wide and a spec 60 wide, the right-hand entries
    // draw at x = 340, so the spec's right edge falls on 400.
    const TCornerPlace places[4] = {
        {rcTopLeft, TRect{0, 0, size, size}, TPoint{0, 0}},
        {rcTopRight, TRect{W - size, 0, W, size}, TPoint{W - w, 0}},
        {rcBottomLeft, TRect{0, H - size, size, H}, TPoint{0, H - h}},
        {rcBottomRight, TRect{W - size, H - size, W, H}, TPoint{W - w, H - h}},
    };
    // Clip and tint go back on every way out, also when a draw raises.
    TClipRestore clip(buffer, buffer->ClipRect());
    TTintScope tint(maskColor);
    for (const TCornerPlace& place : places) {
        if ((corners & place.Bit) == 0)
            continue;
        // The whole spec is drawn each time; the clip lets only one corner square through and
        // keeps the rest of the window untouched.
        buffer->SetClipToRect(place.Square);
        buffer->DrawImageMode(place.At, spec, 8);
    }
}
