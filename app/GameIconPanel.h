// TGameIconPanel: one picture of a game fitted into the panel's rectangle
// and, while that picture is missing or when the mode says so, an animated
// waiting spinner. TWaitingPanel always shows the spinner (the selection
// dialogs, the game panel and the launcher's browser element use it).
//
// The spinner repaints only its own square: the first full paint copies the
// back buffer's square under it and joins the form's tick list; each later
// animation frame asks for a repaint of the panel alone (mode 1), which puts
// the saved square back and draws the new frame over it. A tick without a
// new frame asks for nothing, and a panel that is not showing asks for
// nothing. A picture drawn in the spinner's place leaves the tick list.
//
// The game's pictures are decoded off the main thread (the image cache's
// decoder): while the picture is missing the panel draws what it draws
// without one, and it listens to its game's image cache so that a picture
// arriving then repaints it.
//
// Main thread only (painting and ticks).
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/widgets/panels/Panel.h"

#include <cstdint>

class TBaseGame;
class TCacheFileDesc;
class TImage;
class TMultiFrameImage;
class TNotifiedFileCache;
class TSkin;

// What the panel shows.
enum TGameIconMode : int32_t {
    gimPicture = 0,     // the picture; the spinner while it is missing
    gimSpinner66 = 1,   // the spinner of siWaiting66Image only
    gimPictureOnly = 2, // the picture; nothing while it is missing
    gimSpinner24 = 3,   // the spinner of siWaiting24Image only
    gimSpinner48 = 4,   // the spinner of siWaiting48Image only
};

class TGameIconPanel : public TPanel
{
    QS_CLASS(TGameIconPanel, TPanel)
    using TPanel::TPanel;

    // Stops listening to the game's image cache.
    void BeforeDestruction() override;

    // ---- options (each marks the panel for repainting) ----

    // The game whose picture is drawn (not owned; nil draws nothing); the
    // panel listens to its image cache, which must outlive the panel.
    void SetGame(TBaseGame* game);
    TBaseGame* Game() const { return game_; }
    // The two kinds passed to TBaseGame::GetImage.
    void SetPictureKinds(int32_t kind, int32_t fallbackKind);
    void SetMode(TGameIconMode mode);
    TGameIconMode Mode() const { return mode_; }
    // The fit mode of TImage::DrawImageFitted; it also places the spinner
    // (1 top, 2 bottom, 9 left, any other centred).
    void SetFitMode(int32_t fitMode);
    // The fill of the part the picture leaves uncovered; 0 none.
    void SetFillColor(TBGRAColor color);
    // A skin (of TImageSkin) whose image stands in for a missing picture.
    void SetFallbackSkin(TSkin* skin);

    // ---- overrides ----

    // Mode 1, 3, 4: the spinner. Otherwise with a game its picture (leaving
    // the tick list), else the spinner unless the mode is 2. An exception of
    // the picture is logged and the paint goes on.
    void Draw() override;
    // A new spinner frame asks the repaint target for a repaint of mode 1.
    void Tick() override;
    // A new rectangle makes the next paint take a fresh background copy.
    void SetBounds(const TRect& rect) override;
    // Drops the decorated picture, built again at the new scale.
    void ChangeScale(int32_t oldDpi) override;

    // The image cache's notification: a panel that last drew without its
    // game's picture repaints.
    void OnPictureChanged(TCacheFileDesc* item);

    // The element through which a new spinner frame is repainted.
    virtual TVisualElement* GetRepaintTarget() { return this; }

    // The picture to draw: the game's, its parent's for a kind-flag-7 game,
    // the fallback skin's; decorated with the panel skin's image for a
    // panel made with a skin id and fit mode 4, 7, 8, 10 or 11. Nil when
    // there is none.
    TImage* GetPicture();
    // The spinner's current frame at the form's DPI, nil when the mode's
    // skin has no multi-frame image. Moves the animation on.
    TImage* GetSpinnerImage();
    // The square the spinner takes in the panel.
    TRect SpinnerRect(int32_t imageHeight) const;

    // State, for the tests and the repaint logic.
    bool Ticking() const { return ticking_; }
    // The last GetPicture found no picture of the game (or of its parent).
    bool PictureMissing() const { return pictureMissing_; }
    int32_t FrameIndex() const { return frameIndex_; }
    int32_t PaintedFrameIndex() const { return paintedFrameIndex_; }
    TImage* Decorated() const { return decorated_.get(); }
    TImage* ScaledFrame() const { return scaledFrame_.get(); }

private:
    void DrawSpinner();
    void DrawPicture();
    TImage* Decorate(TImage* picture);
    TSkin* SpinnerSkin();
    void ListenTo(TNotifiedFileCache* cache);

    TBaseGame* game_ = nullptr;
    TNotifiedFileCache* listenedCache_ = nullptr;
    int32_t pictureKind_ = 0;
    int32_t fallbackKind_ = 0;
    TGameIconMode mode_ = gimPicture;
    int32_t fitMode_ = 0;
    TBGRAColor fillColor_ = 0;
    TSkin* fallbackSkin_ = nullptr;
    TOwned<TImage> decorated_;
    TOwned<TImage> scaledFrame_;
    TOwned<TImage> savedBackground_;
    // The current frame at the square's size.
    TOwned<TImage> spinnerSquare_;
    int32_t frameIndex_ = 0;
    int32_t paintedFrameIndex_ = 0;
    bool ticking_ = false;
    bool pictureMissing_ = false;
};

// A game icon panel that always shows the 66-pixel spinner.
class TWaitingPanel : public TGameIconPanel
{
    QS_CLASS(TWaitingPanel, TGameIconPanel)
    using TGameIconPanel::TGameIconPanel;
    void AfterConstruction() override;
};
