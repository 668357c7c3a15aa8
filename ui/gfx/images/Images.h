// TImage: the program's one raster surface. 32-bit straight-alpha pixels
// (PixelOps.h) in a 16-byte aligned block, a clip rectangle that every
// drawing operation respects, a right-to-left flag that mirrors positions,
// and on demand a canvas of the drawing library over the pixels.
//
// Mirroring: when Mirrored is set, something placed at x with width w in an
// image of width W lands at W - w - x (the picture itself is not flipped).
// The drawing operations do it by clearing the flag and mirroring the clip
// for the duration of the call (TMirrorScope).
#pragma once

#include "base/core/GeometryUtil.h"
#include "base/core/Interfaces.h"
#include "base/core/RootObject.h"
#include "interfaces/canvora/CanvoraTypes.h"
#include "ui/gfx/canvas/PixelOps.h"

#include <vector>

class TCanvas;
typedef struct _GdkPixbuf GdkPixbuf;
class TStream;
class TCustomMemoryStream;

enum TImageFormat : uint8_t {
    ifUnknown,
    ifPng,
    ifGif,
    ifJpg,
    ifIco,
    ifBmp,
    ifWebp,
    ifAvif,
    ifJpgXL,
    ifWBmp,
};

struct TImageDefaultDescription
{
    const char16_t* Name;
    const char16_t* Ext1;
    const char16_t* Ext2;
    const char* MimeType;
    int32_t CodecId;
};

// The format table, indexed by TImageFormat.
extern const TImageDefaultDescription ImageDefaultDescriptions[10];

struct TImageSaveOptions
{
    int32_t PngLevel = 6;
    int32_t JpegQuality = 99;
    uint8_t JpegMode = 2;
    int32_t WebpQuality = 100000;
    bool WebpLossless = true;
};
void InitImageSaveOptions(TImageSaveOptions& options);

// Realloc flags.
constexpr int32_t kReallocNoClear = 1;
constexpr int32_t kReallocKeepPicture = 2;

class TImage : public TObject
{
    QS_CLASS(TImage, TObject)

    TImage(int32_t width, int32_t height, const UnicodeString& name, int32_t flags);
    ~TImage() override;
    void BeforeDestruction() override;
    TImage(const TImage&) = delete;
    TImage& operator=(const TImage&) = delete;

    static TOwned<TImage> CreateCopy(const TImage* source, const UnicodeString& name);

    // Replaces the pixel memory for the new size (flags kReallocNoClear,
    // kReallocKeepPicture). Sides above 32,767 or more than 256 MiB of pixels
    // fail like an exhausted allocation: logged "Realloc fails ...", the
    // image left 0 x 0 and EOutOfMemory raised.
    virtual void Realloc(int32_t width, int32_t height, int32_t flags);
    virtual void FreePixels();
    virtual TBGRAColor* GetPixels() const { return pixels_; }
    // The alpha of the source pixel under (x, y) of a nine-patch drawing of
    // this image at size with the margins (left, top) and (right, bottom).
    virtual uint8_t GetAlphaAt(int32_t x, int32_t y, TPoint size, TPoint margins1, TPoint margins2) const;

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    TBGRAColor* PixelAddress(int32_t x, int32_t y) const { return pixels_ + (y * width_ + x); }
    TBGRAColor* RowAddress(int32_t y) const { return pixels_ + y * width_; }
    TBGRAColor GetPixel(int32_t x, int32_t y) const { return *PixelAddress(x, y); }
    TRect Bounds() const { return TRect{0, 0, width_, height_}; }

    // Negative sides count as 0; reallocates only for a new size; the clip
    // becomes the whole image in every case.
    void SetSize(int32_t width, int32_t height, int32_t flags = 0);
    void CopyFrom(const TImage* source);
    // Copies a block of width x height pixels to (0, 0), clipped; the clip
    // becomes the whole image.
    void CopyPixelBlock(int32_t width, int32_t height, const TBGRAColor* pixels);

    // Clip and mirroring.
    TRect ClipRect() const { return clipRect_; }
    // Intersects the clip with rect and answers the previous clip.
    TRect SetClipRect(const TRect& rect);
    // The clip becomes the whole image intersected with rect.
    void SetClipToRect(const TRect& rect);
    void ApplyClip();
    bool Mirrored() const { return mirrored_; }
    void SetMirrored(bool value);
    // x of something w wide, mirrored when the image is.
    int32_t MirrorX(int32_t x, int32_t w) const { return mirrored_ ? width_ - w - x : x; }

    // The drawing library's canvas over the pixels, nil without pixels or
    // library.
    CanvoraCanvas* GetNativeCanvas(uint8_t format = kCanvoraFormatBGRA);
    void FreeNativeCanvas();
    // The image's TCanvas, made on first use and kept.
    TCanvas* GetCanvas();

    // Decoding: False and a 0 x 0 image on failure.
    bool LoadFromFile(const UnicodeString& fileName);
    bool LoadFromStream(TStream* stream);
    bool LoadFromMemory(const void* data, int64_t size);
    bool DecodeFromCodec(CanvoraCodec* codec, int32_t frameIndex, int32_t priorFrame);
    // Encoding: PNG, JPEG and WebP through the library, BMP here; False for
    // other formats, failed encodes and short writes.
    bool SaveToStream(TStream* stream, TImageFormat format, const TImageSaveOptions& options);
    bool WriteBmp(TCustomMemoryStream* stream);

    // A pixbuf over the pixels (R, G, B, A order expected: SwapRedBlue first)
    // that owns this image from now on: freeing the pixbuf frees the image.
    GdkPixbuf* CreatePixbuf();

    // Drawing one image into this one (clipped, mirrored). A nil source does
    // nothing.
    void DrawImage(TPoint position, const TImage* source);
    void DrawImageOp(TPoint position, const TImage* source, TPixelOp op);
    void DrawImageOpUser(TPoint position, const TImage* source, TPixelOpUser op, void* user);
    void DrawImageOpXY(TPoint position, const TImage* source, TPixelOpXY op, void* user);
    // Modes 1..8 are the pixel operations of PixelOpOfMode; others copy.
    void DrawImageMode(TPoint position, const TImage* source, int32_t mode);

    // Scaling and nine-patch drawing (ImageScaling.cpp). Sampling modes 0..4
    // pick the shared sampling objects; Opaque draws with the library's
    // opaque pixel format. Margins are (left, top) and (right, bottom).
    bool ScaleFrom(TImage* source, int32_t mode);
    void DrawImageScaled(TImage* source, const TRect& sourceRect, const TRect& destRect, int32_t mode,
                         bool opaque);
    void DrawImageAt(const TRect& destRect, TImage* source, int32_t mode, bool opaque);
    void DrawImageFitted(int32_t fitMode, TImage* source, const TRect& rect, TBGRAColor background,
                         bool opaque);
    void DrawBitmapNine(const TImage* source, TPoint margins1, TPoint margins2, const TRect& destRect,
                        bool filter, bool opaque);
    void DrawNineAt(const TRect& destRect, TPoint margins1, TPoint margins2, const TImage* source,
                    bool opaque);
    void DrawNineOp(TPoint position, TPoint size, TPoint margins1, TPoint margins2, const TImage* source,
                    TPixelOpUser op, TPixelOpXY opXY, void* user);
    void DrawNineMasked(TPoint position, TPoint size, TPoint margins1, TPoint margins2, const TImage* source,
                        const TImage* mask, const TRect& maskRect, TPoint maskMargins1, TPoint maskMargins2,
                        uint8_t threshold);
    void DrawScaledRows(const TImage* source, TPoint margins1, TPoint margins2);

    // Whole-image operations (every pixel; clip and mirroring ignored).
    void Fill(TBGRAColor colour);
    void ReplaceColor(TBGRAColor oldColour, TBGRAColor newColour);
    void Desaturate(double amount);
    void AddBrightness(int32_t value);
    void MultiplyAlpha(double factor);
    void SetAlphaTowards(uint8_t target, double factor);
    void Invert();
    void GreenToAlpha();
    void SwapRedBlue();
    void AverageOpaqueColor();

    // Copies that make this image from a source.
    void CropFrom(const TImage* source, const TRect& rect);
    void RotateFrom(const TImage* source);
    void FlipFrom(const TImage* source);
    void MirrorHorizontalFrom(const TImage* source);
    void MirrorVerticalFrom(const TImage* source);
    void PremultiplyFrom(const TImage* source);

    using TPixelFunction = void (*)(TBGRAColor* pixel, TBGRAColor value, int32_t x, int32_t y, void* user);
    void ForEachPixelInRect(const TRect& rect, TPixelFunction function, TBGRAColor value, void* user);

    // SVG rendering (VectorImages.cpp): draws the document stretched to the
    // whole image, independently in each direction; nothing for a nil
    // document or a side of 0. The native canvas is freed afterwards.
    void RenderSvgDocument(CanvoraSVGDOM* document, float docWidth, float docHeight);

    UnicodeString Name;
    // Scratch column table of the nine-patch routines.
    std::vector<int32_t> ColumnMap;

private:
    void CreateNativeCanvas(uint8_t format);

    bool mirrored_ = false;
    TRect clipRect_;
    TOwned<TCanvas> canvas_;
    CanvoraCanvas* nativeCanvas_ = nullptr;
    uint8_t nativeCanvasFormat_ = 0;
    void* block_ = nullptr;
    int32_t height_ = 0;
    int32_t width_ = 0;
    TBGRAColor* pixels_ = nullptr;
};

// For the length of a drawing call on a mirrored image: clears the flag and
// mirrors the clip; the destructor restores both.
class TMirrorScope
{
public:
    explicit TMirrorScope(TImage* image);
    ~TMirrorScope();
    TMirrorScope(const TMirrorScope&) = delete;
    TMirrorScope& operator=(const TMirrorScope&) = delete;
    bool Active() const { return active_; }

private:
    TImage* image_;
    bool active_;
};

// The spans of a clipped image-to-image copy.
struct TClipBlit
{
    TPoint Position;
    const TBGRAColor* Source = nullptr;
    TBGRAColor* Destination = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t SourceStride = 0;      // pixels
    int32_t DestinationStride = 0; // pixels
};
// Cuts the destination rectangle at position to the clip; False when
// nothing is left.
bool ClipBlit(const TImage* destination, TPoint position, int32_t width, int32_t height,
              const TBGRAColor* pixels, TClipBlit& blit);

using TImageDynArray = std::vector<TImage*>;
void AppendImage(TImageDynArray& images, TImage* image);

// Builds the extension lookup and the library's shared objects once;
// FreeImageFormats drops them.
void InitImageFormats();
void FreeImageFormats();
TImageFormat FindImageFormatByExt(std::u16string_view ext);
TImageFormat GetImageFormatOfFile(std::u16string_view fileName);
// The shared library objects (nil before InitImageFormats or without the
// library): the five sampling options and the surface properties.
CanvoraSamplingOptions* ImageSampling(int index);
// The sampling TImage::ScaleFrom uses for mode from a picture fromWidth wide
// to one toWidth wide.
CanvoraSamplingOptions* ScalingSampling(int32_t mode, int32_t fromWidth, int32_t toWidth);
CanvoraSurfaceProps* ImageSurfaceProps();

struct IImageWrap : public virtual IInterface
{
    static constexpr TGUID IID{0xDF3BFC07, 0x3431, 0x4EE8, {0x91, 0x63, 0x38, 0xC5, 0xE1, 0xED, 0x6E, 0x0F}};
    virtual TImage* GetImage() = 0;
};

class TImageWrap : public TInterfacedObject, public IImageWrap
{
    QS_CLASS(TImageWrap, TInterfacedObject)
    explicit TImageWrap(TImage* image) : image_(image) {}
    void BeforeDestruction() override;
    TImage* GetImage() override { return image_; }

protected:
    void* GetInterface(const TGUID& iid) override;

private:
    TImage* image_;
};

// Makes two opposite nine-patch margins fit size, shrinking a pair that is
// at most two too large (the larger margin first); False when they cannot.
bool FitNineMargins(int32_t& first, int32_t& second, int32_t size);
// The source coordinate of drawn coordinate v of a stretch with margins.
int32_t MapStretchCoord(int32_t v, int32_t first, int32_t second, int32_t sourceSize, int32_t drawnSize);
TPoint MapStretchPoint(TPoint p, TPoint margins1, TPoint margins2, TPoint sourceSize, TPoint drawnSize);

// The user record of PixelMaskedBlend (DrawNineMasked).
struct TMaskedBlend
{
    const TImage* Mask = nullptr;
    TPoint Origin;
    TPoint Size;
    TPoint Margins1;
    TPoint Margins2;
    uint8_t Threshold = 0;
};
// Blends colour with the stretched mask's alpha at (x, y) as opacity when
// that alpha is above the threshold.
void PixelMaskedBlend(TBGRAColor* destination, TBGRAColor colour, int32_t x, int32_t y, void* user);

// Hands the image to a new wrap and sets image to nil.
void WrapImage(TImage*& image, TIntf<IImageWrap>& wrap);
