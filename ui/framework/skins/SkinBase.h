// The base of every skin class and the value records skin classes are made
// of. Values are given in 96-dpi design terms; each record caches its result
// for the DPI it was last scaled to (the form's scaling fills the cache), so
// a new record has CachedDpi -1 and its first use computes the value.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "base/core/RootObject.h"
#include "ui/gfx/canvas/DesignGeometry.h"

#include <cstdint>

class TImage;
class TDrawingFont;

class TSkin : public TObject
{
    QS_CLASS(TSkin, TObject)

    // Shared: kept by the skin library (one object per skin id, used by every
    // element with that id); a private skin is freed by its element. The
    // construction of a skin kind fills its values.
    explicit TSkin(bool shared) : shared_(shared) {}

    bool Shared() const { return shared_; }
    // Set by the first element that applied the skin; a form prepares the
    // derived values of a skin only while it is clear.
    bool Applied() const { return applied_; }
    void MarkApplied() { applied_ = true; }

private:
    bool shared_;
    bool applied_ = false;
};

// A skin class: makes skin objects of the class it holds (TSkin.Create).
using TSkinClass = TClassOf<TSkin, bool>;

// Colours are 32-bit ARGB values (alpha in the top byte); 0 is transparent.
constexpr int32_t kSkinColorPlain = 0;              // Color1
constexpr int32_t kSkinColorVerticalGradient = 1;   // Color1 at the top, Color2 at the bottom
constexpr int32_t kSkinColorHorizontalGradient = 2; // Color1 at the left, Color2 at the right

struct TSkinColor
{
    uint32_t Color1 = 0;
    uint32_t Color2 = 0;
    int32_t Kind = kSkinColorPlain;
    bool operator==(const TSkinColor&) const = default;
};

// Both colours transparent, kind plain.
void InitSkinColor(TSkinColor& color);

// Rounding modes of the form's scaling: 0 to nearest (halves to even),
// 1 truncate, 2 up, 3 down.

// A TSkinImage scale mode: the image is used at its pixel size; any other
// value scales it by the form's DPI.
constexpr int32_t kSkinImagePixelSize = 4;

// An image named or described by a skin value; an empty value is no image.
struct TSkinImage
{
    UnicodeString Value;
    int32_t ScaleMode = 0;
    int32_t RoundMode = 0;
    int32_t CachedDpi = -1;
    // Built by the skin library for CachedDpi; owned by the library's cache.
    TImage* CachedImage = nullptr;
};

// A font by font text; an empty font text is no font.
struct TSkinFont
{
    UnicodeString Spec;
    int32_t RoundMode = 0;
    int32_t CachedDpi = -1;
    // From the fonts library; not owned.
    TDrawingFont* CachedFont = nullptr;
};

// A rect or four margins (left, top, right, bottom) in design units.
// Unscaled: the edges are only rounded, not scaled.
struct TSkinRect
{
    TRectD Rect;
    int32_t RoundMode = 0;
    bool Unscaled = false;
    int32_t CachedDpi = -1;
    TRect CachedRect;
};

// A length in design units; the cache holds pixels.
struct TSkinSize
{
    double Value = 0;
    int32_t RoundMode = 0;
    bool Unscaled = false;
    int32_t CachedDpi = -1;
    int32_t CachedValue = 0;
};
