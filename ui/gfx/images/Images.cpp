/*
 * Manages the pixel block of a TImage together with its clip, its mirror flag and the library
 * canvas laid over the pixels. Size changes run from SetSize to Realloc, which drops the native
 * canvas first because it was made over the old pixels; GetNativeCanvas makes a new one on demand
 * and gives it the current clip. clipRect_ is kept in the coordinates callers use, mirrored or
 * not, and ApplyClip converts it for the canvas. The image wrap at the end takes over ownership of
 * an image.
 */
#include "ui/gfx/images/Images.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr int64_t kMaxImageSide = kCanvoraMaxSide;
constexpr int64_t kMaxPixelBytes = static_cast<int64_t>(kCanvoraMaxPixelBytes);

TRect MirroredRect(const TRect& r, int32_t width)
{
    return TRect{width - r.Right, r.Top, width - r.Left, r.Bottom};
}

} // namespace

TImage::TImage(int32_t width, int32_t height, const UnicodeString& name, int32_t flags) : Name(name)
{
    SetSize(width, height, flags);
}

TImage::~TImage()
{
    if (nativeCanvas_ && CanvoraEntries.CanvoraCanvasDestroy)
        CanvoraEntries.CanvoraCanvasDestroy(nativeCanvas_);
    std::free(block_);
}

void TImage::BeforeDestruction()
{
    FreePixels();
    canvas_.reset();
    TObject::BeforeDestruction();
}

TOwned<TImage> TImage::CreateCopy(const TImage* source, const UnicodeString& name)
{
    TOwned<TImage> image = New<TImage>(source->Width(), source->Height(), name, kReallocNoClear);
    image->CopyFrom(source);
    return image;
}

void TImage::Realloc(int32_t width, int32_t height, int32_t flags)
{
    // The sides are checked before they are multiplied: near 2^31 even the
    // 64-bit product of both and 4 would overflow.
    const bool sidesFit = width <= kMaxImageSide && height <= kMaxImageSide;
    // The subtracted 15 keeps size + 15 in the log message from overflowing.
    const int64_t size = sidesFit ? static_cast<int64_t>(std::max(width, 0)) * std::max(height, 0) * 4
                                  : std::numeric_limits<int64_t>::max() - 15;
    if (size == 0) {
        FreePixels();
        return;
    }
    FreeNativeCanvas();
    const bool keep = (flags & kReallocKeepPicture) != 0;
    void* const oldBlock = block_;
    void* block = nullptr;
    try {
        if (!sidesFit || size > kMaxPixelBytes)
            throw EOutOfMemory("Out of memory");
        // A cleared block comes from calloc: a large one is fresh pages
        // that stay out of the resident memory until painted. The old
        // block of a picture that is not kept goes first.
        const bool clear = (flags & kReallocNoClear) == 0;
        if (clear && !keep && oldBlock) {
            std::free(oldBlock);
            // Cleared at once, since FreePixels in the catch block would otherwise free the block
            // again.
            block_ = nullptr;
            pixels_ = nullptr;
            width_ = 0;
            height_ = 0;
        }
        // The 15 spare bytes leave room for the alignment below. With keep, the old block has to
        // survive until its rows are copied. If realloc fails, the old block is still in block_
        // and FreePixels releases it.
        block = clear  ? std::calloc(1, static_cast<size_t>(size) + 15)
                : keep ? std::malloc(static_cast<size_t>(size) + 15)
                       : std::realloc(oldBlock, static_cast<size_t>(size) + 15);
        if (!block)
            throw EOutOfMemory("Out of memory");
    } catch (const std::exception& e) {
        const UnicodeString prefix = Utf8ToStr(ClassName()) + u" Realloc fails " + IntToStr(width) + u"x" +
                                     IntToStr(height) + u" Mem=" +
                                     Utf8ToStr(PointerToHex(keep ? nullptr : oldBlock)) + u" AllocSize=" +
                                     Int64ToStr(size + 15);
        LogException(GlobalLogger, &e, prefix);
        FreePixels();
        throw;
    }
    // Rounds up to a multiple of 16: 0x1008 becomes 0x1010. Only block_ may be passed to free, not
    // this address.
    auto* aligned = reinterpret_cast<TBGRAColor*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15});
    const int32_t oldWidth = width_;
    const int32_t oldHeight = height_;
    const TBGRAColor* oldPixels = pixels_;
    block_ = block;
    pixels_ = aligned;
    width_ = width;
    height_ = height;
    if (keep && oldBlock) {
        // CopyPixelBlock works on the members, so they must describe the new block by now.
        CopyPixelBlock(oldWidth, oldHeight, oldPixels);
        std::free(oldBlock);
    }
}

void TImage::FreePixels()
{
    FreeNativeCanvas();
    width_ = 0;
    height_ = 0;
    std::free(block_);
    block_ = nullptr;
    pixels_ = nullptr;
}

void TImage::SetSize(int32_t width, int32_t height, int32_t flags)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // An unchanged size keeps the pixels as they are, even when flags ask for a cleared block.
    if (width != width_ || height != height_)
        Realloc(width, height, flags);
    clipRect_ = Bounds();
    ApplyClip();
}

void TImage::CopyFrom(const TImage* source)
{
    SetSize(source->Width(), source->Height(), kReallocNoClear);
    // Set without SetMirrored, because the clip is the whole image here and mirroring would not
    // change it.
    mirrored_ = source->Mirrored();
    if (pixels_)
        std::memcpy(pixels_, source->GetPixels(), static_cast<size_t>(width_) * height_ * 4);
}

void TImage::CopyPixelBlock(int32_t width, int32_t height, const TBGRAColor* pixels)
{
    clipRect_ = Bounds();
    const int32_t w = std::min(width, width_);
    const int32_t h = std::min(height, height_);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(RowAddress(y), pixels + static_cast<ptrdiff_t>(y) * width, static_cast<size_t>(w) * 4);
}

// Can only narrow the clip; pass the returned one to SetClipToRect to widen it again.
TRect TImage::SetClipRect(const TRect& rect)
{
    const TRect previous = clipRect_;
    IntersectRect(clipRect_, previous, rect);
    ApplyClip();
    return previous;
}

void TImage::SetClipToRect(const TRect& rect)
{
    IntersectRect(clipRect_, Bounds(), rect);
    ApplyClip();
}

void TImage::ApplyClip()
{
    if (!nativeCanvas_)
        return;
    const TRect r = mirrored_ ? MirroredRect(clipRect_, width_) : clipRect_;
    const CanvoraRect clip{static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Right),
                           static_cast<float>(r.Bottom)};
    // Going back to the saved state drops the previous clip, and saving again prepares for the
    // next call.
    CanvoraEntries.CanvoraCanvasRestore(nativeCanvas_);
    CanvoraEntries.CanvoraCanvasSave(nativeCanvas_);
    CanvoraEntries.CanvoraCanvasClipRect(nativeCanvas_, &clip, 1, 0);
}

// The native canvas needs no new clip: ApplyClip mirrors clipRect_ while the flag is set, so flag
// and rectangle changing together give the same canvas rectangle.
void TImage::SetMirrored(bool value)
{
    if (value == mirrored_)
        return;
    mirrored_ = value;
    clipRect_ = MirroredRect(clipRect_, width_);
}

// A canvas keeps the format it was made with, so switching between opaque and blended drawing
// rebuilds it.
CanvoraCanvas* TImage::GetNativeCanvas(uint8_t format)
{
    if (nativeCanvas_ && nativeCanvasFormat_ != format)
        FreeNativeCanvas();
    if (!nativeCanvas_)
        CreateNativeCanvas(format);
    return nativeCanvas_;
}

void TImage::CreateNativeCanvas(uint8_t format)
{
    if (!pixels_ || !CanvoraEntries.CanvoraCanvasCreate)
        return;
    const CanvoraPixmap pixmap{pixels_, width_, height_, format};
    nativeCanvas_ = CanvoraEntries.CanvoraCanvasCreate(&pixmap, ImageSurfaceProps());
    nativeCanvasFormat_ = format;
    ApplyClip();
}

TCanvas* TImage::GetCanvas()
{
    if (!canvas_)
        canvas_ = New<TCanvas>(this);
    return canvas_.get();
}

void TImage::FreeNativeCanvas()
{
    if (!nativeCanvas_)
        return;
    CanvoraEntries.CanvoraCanvasDestroy(nativeCanvas_);
    nativeCanvas_ = nullptr;
}

// A nested scope on the same image finds the flag clear and stays inactive, so positions are
// mirrored just once.
TMirrorScope::TMirrorScope(TImage* image) : image_(image), active_(image->Mirrored())
{
    if (active_)
        image_->SetMirrored(false);
}

TMirrorScope::~TMirrorScope()
{
    if (active_)
        image_->SetMirrored(true);
}

void AppendImage(TImageDynArray& images, TImage* image)
{
    images.push_back(image);
}

void TImageWrap::BeforeDestruction()
{
    Free(image_);
    image_ = nullptr;
    TInterfacedObject::BeforeDestruction();
}

void* TImageWrap::GetInterface(const TGUID& iid)
{
    // The cast moves the pointer to the IImageWrap part, which cannot be done once it is a void
    // pointer.
    if (iid == IImageWrap::IID)
        return static_cast<IImageWrap*>(this);
    return TInterfacedObject::GetInterface(iid);
}

void WrapImage(TImage*& image, TIntf<IImageWrap>& wrap)
{
    TIntf<TImageWrap> obj = NewIntf<TImageWrap>(image);
    // Not cleared until the wrap exists; from then on the wrap frees the image in
    // BeforeDestruction.
    image = nullptr;
    wrap = TIntf<IImageWrap>(static_cast<IImageWrap*>(obj.Get()));
}
