// Puts an image's clip back to a saved rect on every way out of a scope, so
// that a control narrowing the back buffer's clip restores it also when its
// drawing raises.
#pragma once

#include "ui/gfx/images/Images.h"

class TClipRestore
{
public:
    // saved: the clip to restore (the whole image intersected with it).
    TClipRestore(TImage* image, const TRect& saved) : image_(image), saved_(saved) {}
    ~TClipRestore() { image_->SetClipToRect(saved_); }
    TClipRestore(const TClipRestore&) = delete;
    TClipRestore& operator=(const TClipRestore&) = delete;

private:
    TImage* image_;
    TRect saved_;
};

// Narrows an image's clip to a rect for a scope and puts the previous clip
// back on every way out.
class TClipScope : public TClipRestore
{
public:
    TClipScope(TImage* image, const TRect& clip) : TClipRestore(image, image->SetClipRect(clip)) {}
};
