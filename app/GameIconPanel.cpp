/*
 * Paints a game's picture or an animated spinner into one rectangle. Draw picks the path: spinner
 * modes go straight to DrawSpinner, the others ask GetPicture and fall back to the spinner when it
 * returns nothing and the mode allows. The two paths share ticking_, which says that the saved
 * background belongs to the present rectangle and that the panel is on the tick list. GetPicture
 * also records pictureMissing_, which decides whether a cache notification leads to a repaint.
 * Cached images are compared by name, so setters that change their look without changing the name
 * drop them.
 */
#include "app/GameIconPanel.h"

#include "app/Decoration.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "games/BaseGamesUtil.h"
#include "net/cache/HttpFileCache.h"
#include "ui/framework/app/ApplicationTick.h"
#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/MultiFrameImages.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/panels/ClipRestore.h"
#include "ui/widgets/skins/SkinLibrary.h"

#include <algorithm>

namespace {

// The sampling mode of a rescaled spinner frame.
constexpr int32_t kFrameScaleSampling = 3;
// The sampling mode of a frame drawn into the spinner's square.
constexpr int32_t kSpinnerDrawSampling = 2;
// DrawImageMode's mode that multiplies the target's alpha by the source's.
constexpr int32_t kAlphaMultiplyMode = 7;

// The fit modes in which GetPicture hands out a copy masked by the panel skin's image instead of
// the picture itself.
bool IsDecoratedFitMode(int32_t fitMode)
{
    return fitMode == 4 || fitMode == 7 || fitMode == 8 || fitMode == 10 || fitMode == 11;
}

} // namespace

void TGameIconPanel::BeforeDestruction()
{
    // The cache holds a listener bound to this object, so it is removed before destruction goes
    // on; a later notification would otherwise reach a dead panel.
    ListenTo(nullptr);
    TPanel::BeforeDestruction();
}

void TGameIconPanel::SetGame(TBaseGame* game)
{
    game_ = game;
    ListenTo(game ? game->GetImageCache() : nullptr);
    Invalidate();
}

void TGameIconPanel::ListenTo(TNotifiedFileCache* cache)
{
    // DrawPicture calls this on each paint that lacks a picture; the early return keeps the
    // listener from being added twice.
    if (cache == listenedCache_)
        return;
    // Built from the same object and method each time, so the value that removes a registration
    // matches the one that added it.
    const TCacheFileDescEvent listener(this, &TGameIconPanel::OnPictureChanged);
    if (listenedCache_)
        listenedCache_->RemoveNotifier(listener);
    listenedCache_ = cache;
    if (listenedCache_)
        listenedCache_->AddNotifier(listener);
}

void TGameIconPanel::OnPictureChanged(TCacheFileDesc*)
{
    // Also true while the fallback skin's image is showing, since GetPicture sets the flag before
    // it tries that skin.
    if (pictureMissing_)
        Invalidate();
}

void TGameIconPanel::SetPictureKinds(int32_t kind, int32_t fallbackKind)
{
    pictureKind_ = kind;
    fallbackKind_ = fallbackKind;
    decorated_.reset();
    Invalidate();
}

void TGameIconPanel::SetMode(TGameIconMode mode)
{
    mode_ = mode;
    Invalidate();
}

void TGameIconPanel::SetFitMode(int32_t fitMode)
{
    fitMode_ = fitMode;
    // The decorated copy was drawn with the old fit mode, but its name would still match the
    // picture's, so Decorate would go on returning it.
    decorated_.reset();
    Invalidate();
}

void TGameIconPanel::SetFillColor(TBGRAColor color)
{
    fillColor_ = color;
    Invalidate();
}

void TGameIconPanel::SetFallbackSkin(TSkin* skin)
{
    fallbackSkin_ = skin;
    Invalidate();
}

void TGameIconPanel::SetBounds(const TRect& rect)
{
    // Setting the same rectangle again must not clear ticking_, or the spinner would copy its
    // background anew for no reason.
    if (rect == Bounds)
        return;
    ticking_ = false;
    TPanel::SetBounds(rect);
}

void TGameIconPanel::ChangeScale(int32_t oldDpi)
{
    TPanel::ChangeScale(oldDpi);
    // The picture's name does not depend on the scale, so the name check in Decorate would not
    // notice the change by itself.
    decorated_.reset();
}

void TGameIconPanel::Draw()
{
    // Tested before the game, because these modes need none.
    if (mode_ == gimSpinner66 || mode_ == gimSpinner24 || mode_ == gimSpinner48) {
        DrawSpinner();
        return;
    }
    if (!game_)
        return;
    try {
        DrawPicture();
    } catch (const std::exception& e) {
        LogException(GlobalLogger.load(), &e);
    }
}

void TGameIconPanel::DrawPicture()
{
    TImage* picture = GetPicture();
    if (pictureMissing_)
        // The image cache may have come after the game was set.
        ListenTo(game_->GetImageCache());
    if (!picture) {
        if (mode_ != gimPictureOnly)
            DrawSpinner();
        return;
    }
    // The picture now covers the square. Clearing ticking_ makes a later spinner copy the
    // background afresh instead of putting back one saved before the picture was drawn.
    if (ticking_) {
        StopTicking();
        ticking_ = false;
    }
    if (TImage* buffer = BufferOf(this))
        buffer->DrawImageFitted(fitMode_, picture, Bounds, fillColor_, false);
}

TImage* TGameIconPanel::GetPicture()
{
    TImage* picture = game_ ? game_->GetImage(pictureKind_, fallbackKind_) : nullptr;
    if (!picture && game_ && game_->IsKindFlag7())
        if (TBaseGame* parent = game_->GetParentGame())
            picture = parent->GetImage(pictureKind_, fallbackKind_);
    pictureMissing_ = game_ && !picture;
    if (!picture && fallbackSkin_)
        if (auto* skin = dynamic_cast<TImageSkin*>(fallbackSkin_); skin && OwnerForm)
            picture = OwnerForm->GetScaledImage(skin->Image);
    if (!picture) {
        decorated_.reset();
        return nullptr;
    }
    if (SkinId != kDefaultSkinId && IsDecoratedFitMode(fitMode_))
        return Decorate(picture);
    return picture;
}

TImage* TGameIconPanel::Decorate(TImage* picture)
{
    // The copy takes the picture's name when it is made below, so an equal name means the work is
    // already done for this picture.
    if (decorated_ && decorated_->Name == picture->Name)
        return decorated_.get();
    auto* skin = dynamic_cast<TPanelSkin*>(Skin);
    TImage* frame = skin && OwnerForm ? OwnerForm->GetScaledImage(skin->Image) : nullptr;
    decorated_ = New<TImage>(GetWidth(), GetHeight(), picture->Name, 0);
    decorated_->DrawImageFitted(fitMode_, picture, decorated_->Bounds(), 0, false);
    if (frame) {
        const TRect margins = OwnerForm->GetScaledRect(skin->ImageMargins);
        // The frame is stretched over a transparent image with its corners kept at the scaled
        // margins, then multiplied into the picture's alpha. Where the frame is transparent, such
        // as outside rounded corners, the picture vanishes too.
        TOwned<TImage> alpha = New<TImage>(GetWidth(), GetHeight(), UnicodeString(), 0);
        alpha->DrawNineAt(alpha->Bounds(), TPoint{margins.Left, margins.Top},
                          TPoint{margins.Right, margins.Bottom}, frame, false);
        decorated_->DrawImageMode(TPoint{0, 0}, alpha.get(), kAlphaMultiplyMode);
    }
    return decorated_.get();
}

TSkin* TGameIconPanel::SpinnerSkin()
{
    // Any mode other than the two smaller ones gets the 66 image, including gimPicture, whose
    // spinner stands in for a missing picture.
    const TSkinId id = mode_ == gimSpinner24   ? siWaiting24Image
                       : mode_ == gimSpinner48 ? siWaiting48Image
                                               : siWaiting66Image;
    return GetSkinLibrary() ? GetSkinLibrary()->GetSkin(id) : nullptr;
}

TImage* TGameIconPanel::GetSpinnerImage()
{
    auto* skin = dynamic_cast<TImageSkin*>(SpinnerSkin());
    if (!skin || !OwnerForm)
        return nullptr;
    auto* image = dynamic_cast<TMultiFrameImage*>(OwnerForm->GetScaledImage(skin->Image));
    if (!image)
        return nullptr;
    // The animation must move on before FrameIndex is read. Both Tick and DrawSpinner come through
    // here, so frameIndex_ is up to date after either.
    AdvanceImageAnimation(image);
    frameIndex_ = image->FrameIndex;
    if (skin->Image.ScaleMode != kSkinImagePixelSize)
        return image;
    // Only images in pixel-size mode are scaled here. A 66 x 66 frame at 144 dpi becomes 99 x 99;
    // at 96 dpi the sizes agree and the frame is returned as it is.
    const int32_t w = OwnerForm->ScaleValue(rmNearestEven, image->Width());
    const int32_t h = OwnerForm->ScaleValue(rmNearestEven, image->Height());
    if (w == image->Width() && h == image->Height())
        return image;
    // Size and frame number are part of the name, so a new frame or a new DPI replaces the one
    // cached image, while repeated calls within a frame reuse it.
    const UnicodeString name =
        image->Name + u"_" + IntToStr(w) + u"x" + IntToStr(h) + u"_" + IntToStr(frameIndex_);
    if (scaledFrame_ && scaledFrame_->Name != name)
        scaledFrame_.reset();
    if (!scaledFrame_) {
        scaledFrame_ = New<TImage>(w, h, name, 0);
        scaledFrame_->DrawImageScaled(image, image->Bounds(), scaledFrame_->Bounds(), kFrameScaleSampling,
                                      false);
    }
    return scaledFrame_.get();
}

TRect TGameIconPanel::SpinnerRect(int32_t imageHeight) const
{
    // The square never exceeds the panel. In a panel 100 wide and 40 high, an image height of 66
    // gives s = 40, and centring puts it 30 from the left and 0 from the top.
    const int32_t s = std::min({GetHeight(), GetWidth(), imageHeight});
    const int32_t x = fitMode_ == 9 ? Bounds.Left : Bounds.Left + (GetWidth() - s) / 2;
    const int32_t y = fitMode_ == 1   ? Bounds.Top
                      : fitMode_ == 2 ? Bounds.Bottom - s
                                      : Bounds.Top + (GetHeight() - s) / 2;
    return TRect{x, y, x + s, y + s};
}

void TGameIconPanel::DrawSpinner()
{
    TImage* buffer = BufferOf(this);
    TImage* image = GetSpinnerImage();
    if (!buffer || !image)
        return;
    const TRect square = SpinnerRect(image->Height());
    const int32_t s = square.Right - square.Left;
    if (s <= 0)
        return;
    TClipScope clip(buffer, Bounds);
    // On a partial repaint the buffer still holds the previous frame, so the saved square is put
    // back first. On a full repaint what lies beneath has just been drawn, and it is copied
    // instead.
    if (ticking_ && RepaintMode != kRepaintNone && savedBackground_) {
        buffer->DrawImageMode(TPoint{square.Left, square.Top}, savedBackground_.get(), 0);
    } else {
        if (!savedBackground_)
            savedBackground_ = New<TImage>(s, s, UnicodeString(), 0);
        // Must happen before the frame is blended in, or the spinner itself would become part of
        // the saved background.
        savedBackground_->CropFrom(buffer, square);
        StartTicking();
        ticking_ = true;
    }
    // Scaled into a square of its own, then blended: a 32 x 32 blend instead
    // of a library draw over the whole back buffer.
    if (!spinnerSquare_)
        spinnerSquare_ = New<TImage>(s, s, UnicodeString(), 0);
    // The image outlives changes of the panel's size, so it is brought to the present square on
    // each paint.
    spinnerSquare_->SetSize(s, s);
    if (spinnerSquare_->ScaleFrom(image, kSpinnerDrawSampling))
        buffer->DrawImageOp(TPoint{square.Left, square.Top}, spinnerSquare_.get(), BlendPixel);
}

void TGameIconPanel::Tick()
{
    // The order of the tests matters: GetSpinnerImage advances the animation and updates
    // frameIndex_, so it runs only for a ticking, showing panel and before the comparison with the
    // last requested frame.
    if (!ticking_ || !IsShowing() || !GetSpinnerImage() || frameIndex_ == paintedFrameIndex_)
        return;
    // Noted at the request rather than at the paint, so further ticks within the same frame ask
    // for nothing.
    paintedFrameIndex_ = frameIndex_;
    GetRepaintTarget()->RequestRepaint(kRepaintElement);
}

// ---------------------------------------------------------------------------

void TWaitingPanel::AfterConstruction()
{
    TGameIconPanel::AfterConstruction();
    SetMode(gimSpinner66);
}
