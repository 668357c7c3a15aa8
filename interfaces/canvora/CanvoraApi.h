// The C interface of the drawing library libcanvora, shared by the binding
// (CanvoraLibrary.h) and by the library itself (platform/canvora).
//
// Its codes, opaque objects and records are in CanvoraTypes.h, which a
// header that only passes them around includes instead of this one.
//
// One list, CANVORA_ENTRIES, names the 104 entry points in table order with
// their result and parameters. It gives the function-pointer types, the
// binding's table (TCanvoraEntries), the names looked up at load time and,
// when CANVORA_BUILDING_LIBRARY is defined, the library's exported
// declarations.
//
// Contract of every entry:
// - Every object is an opaque pointer; a create entry answers nil on failure
//   and whoever creates an object frees it with the matching destroy entry.
// - Booleans are one byte, 0 or 1. Colours are 0xAARRGGBB (the program's
//   B, G, R, A bytes read as a little-endian number). Coordinates, sizes,
//   angles (degrees) and scale factors are 32-bit floats; points, sizes and
//   rectangles are passed by address.
// - Pixels are described by a CanvoraPixmap: address, width, height and a
//   format code: kCanvoraFormatBGRA (2), B, G, R, A bytes with straight
//   alpha, or kCanvoraFormatOpaque (0), the same bytes with alpha taken as
//   255. Rows are exactly width × 4 bytes, top row first. The memory stays
//   the caller's.
// - Decoding, encoding and scaling answer 1 on success; getters fill records
//   passed by address.
//
// Choices of this implementation:
// - Images whose header declares a side above kCanvoraMaxSide pixels, or
//   more than kCanvoraMaxPixelBytes bytes of 32-bit pixels, are refused when
//   the codec is created, before any pixel memory is taken; so are a PNG
//   chunk (other than image data) longer than the bytes left, a BMP info
//   header of a size no version of the format has, a BMP or ICO entry of a
//   depth other than 1, 4, 8, 16, 24 or 32 bits, a progressive JPEG whose
//   coefficients need more than 128 MiB, a GIF of more than 10,000
//   frames, an arithmetic-coded JPEG above 4096 × 4096 pixels, an SVG
//   document whose intrinsic size is beyond these limits, and data too
//   short for the pixels it declares: a GIF screen or frame beyond 2,731
//   pixels per compressed byte (a frame's bytes counted up to its end code
//   or last pixel, and at most 3 bytes a pixel of its own), a JPEG's
//   entropy-coded data beyond 4 blocks a byte (8 when progressive), a WebP
//   (an animation's canvas) beyond 65,536 pixels per byte of its lossless
//   image chunks and 1,024 per byte of its lossy ones (metadata and other
//   chunks do not count), an AVIF or JPEG XL above 4096 × 4096 beyond
//   65,536 pixels per byte of its first frame's samples or of its
//   codestream, a run-length BMP beyond 512, uncompressed BMP, ICO and WBMP
//   rows not all there, an ICO palette beyond its depth or its entry, a
//   JPEG XL without its first frame's header. A GIF screen or WebP canvas
//   above 1024 × 1024 pixels is besides held to what its frames cover, each
//   at most its own pixels on it (a GIF frame at most what its codes can
//   stand for, a clear code nothing), and a GIF frame whose codes cannot
//   stand for its own pixels ends the frames read. A JPEG XL picture whose
//   decoding would take libjxl more than four times its pixels' bytes and 8
//   MiB, and more than 64 MiB, is refused (weighed from its header and its
//   first frame's coding: with libjxl 0.7, lossless pictures with alpha
//   above 8 Mi pixels, lossy ones with alpha, and animations, above about
//   1290 × 1290, lossy modular ones above about 1490 × 1490), and its
//   decoding fails when libjxl asks its memory manager for more. BMP, ICO and WBMP pixels are
//   decoded when asked for, like the others. A progressive JPEG fails to decode past 500 scans, or past as
//   many as keep its scans' passes over its coefficients within 4 GiB (at
//   least 32).
//   16-bit PNGs without gAMA, sRGB or iCCP are read as sRGB, as 8-bit ones.
// - Decoding recognises the format by content only (PNG, JPEG, GIF, WebP,
//   BMP, ICO, WBMP, AVIF, JPEG XL). An ICO gives its largest entry. GIF
//   and WebP frame delays below 20 ms are shown as 100 ms. The prior-frame argument
//   of CanvoraCodecGetPixels is a hint: the codec keeps its own composed
//   picture and composes any frame correctly whatever the caller's pixels
//   hold.
// - Pictures from outside the program (bytes that do not lie in its own
//   image) are decoded in the library's picture sandbox, another process:
//   CanvoraCodecCreate waits for the header only, CanvoraCodecGetPixels for
//   the frame. CanvoraCodecFrameReady answers 1 when GetPixels of that frame
//   would answer without waiting (always for the program's own pictures,
//   and for a codec whose sandbox has ended, whose GetPixels then fails);
//   else it asks for the frame and answers 0. Once a frame of an animation
//   is handed over, the next one is asked for. CanvoraCodecGetScaledPixels
//   writes the first frame scaled into dst with the sampling object (as
//   CanvoraPixmapScalePixels would from the decoded frame); for a picture
//   from outside the sandbox scales it, and only dst's pixels come back.
// - CanvoraEncodeJPEG's mode byte is the chroma subsampling: 0 4:2:0,
//   1 4:2:2, 2 4:4:4 (others are read as 2). Quality is clamped to 0..100.
// - CanvoraEncodeWEBP's quality above 100 is read as thousandths (100000 is
//   100), then clamped to 0..100; lossless output keeps the colour bytes of
//   pixels whose alpha is 0.
// - Sampling: CanvoraSamplingOptionsNormalCreate (filter, mipmap): filter 0
//   nearest, 1 linear; mipmap 0 none, 1 nearest, 2 linear (a mipmap mode
//   widens the filter when shrinking, so no source pixel is skipped).
//   CanvoraSamplingOptionsCubicCreate (kind): 0 Mitchell, 1 Catmull-Rom.
//   Filtering runs on premultiplied colours, so transparent neighbours never
//   darken edges.
// - CanvoraDataCreateFromMemory copies the bytes. A codec reads the caller's
//   bytes in place: they must stay valid until the codec is destroyed.
// - Paints start opaque black, style 0 (fill; 1 strokes), stroke width 0,
//   cap 0, join 0, miter limit 4, anti-aliasing off. Caps: 0 butt, 1 round,
//   2 square; joins: 0 miter, 1 round, 2 bevel. A stroke width of 0 is one
//   device pixel whatever the transform. Lines are stroked whatever the
//   style. Paths and bitmaps hold their settings (a bitmap refers to the
//   caller's pixels, never copies them).
// - A canvas draws into the descriptor's pixels: each drawing call is
//   complete when it returns, and pixels the drawing does not cover keep
//   every byte. Format 2 pixels are blended "over" in straight alpha;
//   format 0 pixels keep alpha 255. Save pushes the transform and the clip,
//   Restore pops them (with nothing saved it does nothing). Transforms apply
//   to what is drawn after them, in their units: Scale then Translate moves
//   by the scaled amount. Rotate and Rotate2 take degrees; a positive angle
//   turns clockwise on the screen (y grows downwards); Rotate2 turns about
//   the centre point. Skew (sx, sy) maps (x, y) to (x + sx·y, sy·x + y).
//   ClipRect with intersect 0 removes the rectangle instead.
// - DrawBitmapRect scales the source rectangle into the destination with the
//   sampling object (nil: nearest); the paint, when given, fades it by its
//   alpha and its anti-aliasing smooths the destination edges. Strict keeps
//   filters inside the source rectangle. DrawBitmapNine cuts the bitmap at
//   the centre rectangle: corners keep their size, edges stretch along
//   themselves, the centre both ways; when the destination is smaller than
//   the fixed parts of an axis they shrink in proportion. Filter 1 samples
//   linearly, 0 the nearest pixel.
// - Distinct canvases, bitmaps and codecs may be used from different
//   threads at once; one object is used by one thread at a time.
// - The filter entries (mask filters, image filters) are bound only and
//   answer nil; paints ignore them.
// SVG documents and Skottie animations:
// - CanvoraSVGDOMCreateFromMemory parses with no base address, so nothing
//   outside the bytes is read (only data: URLs are used); nil for malformed
//   input and for a document whose intrinsic size is beyond the limits of a
//   decoded picture (its callers make a picture of that size). The container
//   size is the width and height in pixels (96 dpi), else the viewBox size,
//   else 0 × 0; SetContainerSize replaces it. Render
//   draws into the viewport (0, 0, container size) under the canvas's
//   transform and clip, blended like the shapes.
// - CanvoraSkottieAnimationCreateFromMemory reads "w", "h", "fr", "ip" and
//   "op" from the JSON top level; nil for malformed JSON, a missing or
//   non-positive size, or a document beyond the renderer's limits (nesting
//   over 512 levels, a repeater of more than 1,000 copies, nested repeaters
//   of more than 100,000, more than 100,000 layers and shapes counting
//   copies and precomposition uses, more than 2,000,000 path vertices
//   counted the same way, a precomposition using itself, an object that
//   repeats a key, a key or text holding a NUL, two assets of one id, an image asset that declares or
//   embeds a picture larger than the codecs take). Numeric asset ids read
//   as their decimal text. Image assets come only from data: URLs of PNG,
//   JPEG, GIF or BMP pictures marked embedded ("e": 1) in strict base64
//   (an asset with layers and a picture counts as an image asset); a
//   document naming another is nil. An out point
//   not above the in point gives an animation that draws nothing. SeekFrame
//   takes an absolute frame clamped to [in, out], the out point showing the
//   last frame; Render scales the frame into the rectangle (aspect kept,
//   centred) under the canvas transform; Duration is (out − in) / fps
//   seconds, 0 without a frame rate.
// - A Skottie document from outside the program is drawn by a program of
//   the library's own, frame by frame as they are asked for: Render never
//   waits, drawing the latest frame that came (nothing before frame 0) and
//   asking for the one sought; FrameReady answers whether Render would draw
//   that frame now (asking for it when not), true at once for the
//   program's own documents. A frame past its budget of processor time (a
//   share of the frame's interval) ends the animation on the last frame
//   shown: FrameReady answers false from then on but for that frame.
// Text:
// - CanvoraTypefaceCreate asks fontconfig for the family (an empty name: the
//   default face), weight, width and slant and always answers the face it
//   found, whose real family CanvoraTypefaceGetFamilyName reports.
//   CanvoraTypefaceCreateFromMemory borrows the bytes, which must stay valid
//   while any typeface or font made from them lives; data FreeType refuses
//   gives nil. Typefaces and fonts share their face, so destroying a
//   typeface before its fonts is allowed.
// - Fonts measure without hinting. Metrics are in pixels with y growing
//   downwards: top and ascent negative, descent and bottom positive, the
//   underline position below the baseline (positive) and the strikeout
//   position above it (negative). Edging: 0 aliased, 1 anti-aliased, 2
//   subpixel anti-aliased, which is drawn as 1 (LCD colour fringes look
//   wrong on transparent pictures). Without subpixel positioning advances
//   are whole pixels.
// - CanvoraShaperCreateTextBlob lays the text out on one line (the width
//   argument is not used): the UTF-8 text is split into runs by bidi level
//   (the paragraph runs left to right when leftToRight is 1), script and
//   font coverage, characters the font lacks taking a fallback face that
//   fontconfig finds; runs are shaped by HarfBuzz and placed in visual
//   order from the origin, with the first baseline −top below it. Each run
//   names the font or one of its fallback fonts (owned by the font), its
//   glyphs, positions and cluster byte offsets into the whole text. Control
//   characters get glyph 0xFFFF: no advance and nothing drawn. Of marks
//   (combining class other than 0) in a row, the first 30 are shaped and the
//   rest left out, the stream-safe limit of Unicode (UAX #15). endPoint
//   gets the origin moved by the advance. A shaper keeps the texts it
//   shaped last (up to 256 KiB). CanvoraTextBlobCreate and
//   CanvoraFontMeasureText shape the same way without bidi reordering.
// - CanvoraCanvasDrawTextBlob draws glyph coverage masks (kept in a cache of
//   at most 8 MiB for the process, rendered at quarter-pixel phases) in the
//   paint's colour, blended in straight alpha like the other shapes and
//   inside the clip; under a transform that does more than move, the glyph
//   outlines are filled instead. CanvoraCanvasDrawSimpleText takes a
//   baseline point.
#pragma once

#include "interfaces/canvora/CanvoraTypes.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// The entry points, in table order: X (result, name, (parameters)).

// clang-format off
#define CANVORA_ENTRIES(X) \
    /* set-up */ \
    X(uint8_t, CanvoraSetup, (void)) \
    /* image decoding */ \
    X(CanvoraCodec*, CanvoraCodecCreate, (const void* data, size_t size)) \
    X(void, CanvoraCodecDestroy, (CanvoraCodec* codec)) \
    X(void, CanvoraCodecGetInfo, (CanvoraCodec* codec, CanvoraCodecInfo* info)) \
    X(uint8_t, CanvoraCodecGetPixels, (CanvoraCodec* codec, void* pixels, uint8_t premultiplied, int32_t frameIndex, int32_t priorFrame)) \
    X(uint8_t, CanvoraCodecGetFrameInfo, (CanvoraCodec* codec, int32_t frameIndex, CanvoraFrameInfo* info)) \
    X(uint8_t, CanvoraCodecFrameReady, (CanvoraCodec* codec, int32_t frameIndex)) \
    X(uint8_t, CanvoraCodecGetScaledPixels, (CanvoraCodec* codec, const CanvoraPixmap* dst, const CanvoraSamplingOptions* sampling)) \
    /* image encoding */ \
    X(uint8_t, CanvoraEncodePNG, (CanvoraEncodeDesc* desc, int32_t level)) \
    X(uint8_t, CanvoraEncodeJPEG, (CanvoraEncodeDesc* desc, int32_t quality, uint8_t mode)) \
    X(uint8_t, CanvoraEncodeWEBP, (CanvoraEncodeDesc* desc, int32_t quality, uint8_t lossless)) \
    /* pixel scaling */ \
    X(uint8_t, CanvoraPixmapScalePixels, (const CanvoraPixmap* src, const CanvoraPixmap* dst, const CanvoraSamplingOptions* sampling)) \
    /* paths */ \
    X(CanvoraPath*, CanvoraPathCreatePolygon, (const CanvoraPoint* points, int32_t count, uint8_t closed)) \
    X(void, CanvoraPathDestroy, (CanvoraPath* path)) \
    /* paints */ \
    X(CanvoraPaint*, CanvoraPaintCreate, (void)) \
    X(void, CanvoraPaintDestroy, (CanvoraPaint* paint)) \
    X(uint32_t, CanvoraPaintGetColor, (const CanvoraPaint* paint)) \
    X(void, CanvoraPaintSetColor, (CanvoraPaint* paint, uint32_t color)) \
    X(uint8_t, CanvoraPaintGetStyle, (const CanvoraPaint* paint)) \
    X(void, CanvoraPaintSetStyle, (CanvoraPaint* paint, uint8_t style)) \
    X(float, CanvoraPaintGetStrokeWidth, (const CanvoraPaint* paint)) \
    X(void, CanvoraPaintSetStrokeWidth, (CanvoraPaint* paint, float width)) \
    X(uint8_t, CanvoraPaintGetStrokeCap, (const CanvoraPaint* paint)) \
    X(void, CanvoraPaintSetStrokeCap, (CanvoraPaint* paint, uint8_t cap)) \
    X(uint8_t, CanvoraPaintGetStrokeJoin, (const CanvoraPaint* paint)) \
    X(void, CanvoraPaintSetStrokeJoin, (CanvoraPaint* paint, uint8_t join)) \
    X(float, CanvoraPaintGetStrokeMiter, (const CanvoraPaint* paint)) \
    X(void, CanvoraPaintSetStrokeMiter, (CanvoraPaint* paint, float miter)) \
    X(uint8_t, CanvoraPaintGetAntiAlias, (const CanvoraPaint* paint)) \
    X(void, CanvoraPaintSetAntiAlias, (CanvoraPaint* paint, uint8_t antiAlias)) \
    X(void, CanvoraPaintSetMaskFilter, (CanvoraPaint* paint, CanvoraMaskFilter* filter)) \
    X(void, CanvoraPaintSetImageFilter, (CanvoraPaint* paint, CanvoraImageFilter* filter)) \
    /* canvases */ \
    X(CanvoraCanvas*, CanvoraCanvasCreate, (const CanvoraPixmap* pixmap, const CanvoraSurfaceProps* props)) \
    X(void, CanvoraCanvasDestroy, (CanvoraCanvas* canvas)) \
    X(void, CanvoraCanvasDrawBitmapRect, (CanvoraCanvas* canvas, const CanvoraBitmap* bitmap, const CanvoraRect* src, const CanvoraRect* dst, const CanvoraSamplingOptions* sampling, const CanvoraPaint* paint, uint8_t strict)) \
    X(void, CanvoraCanvasDrawBitmapNine, (CanvoraCanvas* canvas, const CanvoraBitmap* bitmap, const CanvoraIRect* center, const CanvoraRect* dst, uint8_t filter, const CanvoraPaint* paint)) \
    X(void, CanvoraCanvasDrawLine, (CanvoraCanvas* canvas, const CanvoraPoint* p1, const CanvoraPoint* p2, const CanvoraPaint* paint)) \
    X(void, CanvoraCanvasDrawRect, (CanvoraCanvas* canvas, const CanvoraRect* rect, const CanvoraPaint* paint)) \
    X(void, CanvoraCanvasDrawRoundRect, (CanvoraCanvas* canvas, const CanvoraRect* rect, const CanvoraPaint* paint, float rx, float ry)) \
    X(void, CanvoraCanvasDrawOval, (CanvoraCanvas* canvas, const CanvoraRect* rect, const CanvoraPaint* paint)) \
    X(void, CanvoraCanvasDrawPath, (CanvoraCanvas* canvas, const CanvoraPath* path, const CanvoraPaint* paint)) \
    X(void, CanvoraCanvasSave, (CanvoraCanvas* canvas)) \
    X(void, CanvoraCanvasRestore, (CanvoraCanvas* canvas)) \
    X(void, CanvoraCanvasClipRect, (CanvoraCanvas* canvas, const CanvoraRect* rect, uint8_t intersect, uint8_t antiAlias)) \
    X(void, CanvoraCanvasDrawSimpleText, (CanvoraCanvas* canvas, const char* utf8, size_t size, float x, float y, const CanvoraFont* font, const CanvoraPaint* paint)) \
    X(void, CanvoraCanvasDrawTextBlob, (CanvoraCanvas* canvas, const CanvoraTextBlob* blob, const CanvoraPoint* origin, const CanvoraPaint* paint)) \
    X(void, CanvoraCanvasScale, (CanvoraCanvas* canvas, float sx, float sy)) \
    X(void, CanvoraCanvasRotate, (CanvoraCanvas* canvas, float degrees)) \
    X(void, CanvoraCanvasRotate2, (CanvoraCanvas* canvas, float degrees, const CanvoraPoint* centre)) \
    X(void, CanvoraCanvasSkew, (CanvoraCanvas* canvas, float sx, float sy)) \
    X(void, CanvoraCanvasTranslate, (CanvoraCanvas* canvas, float dx, float dy)) \
    /* bitmaps */ \
    X(CanvoraBitmap*, CanvoraBitmapCreate, (const CanvoraPixmap* pixmap, uint8_t sharePixels)) \
    X(void, CanvoraBitmapDestroy, (CanvoraBitmap* bitmap)) \
    /* typefaces */ \
    X(CanvoraTypeface*, CanvoraTypefaceCreate, (const char* family, const CanvoraFontStyle* style)) \
    X(CanvoraTypeface*, CanvoraTypefaceCreateFromMemory, (const void* data, size_t size)) \
    X(void, CanvoraTypefaceDestroy, (CanvoraTypeface* typeface)) \
    X(const char*, CanvoraTypefaceGetFamilyName, (const CanvoraTypeface* typeface)) \
    X(CanvoraTypeface*, CanvoraTypefaceMatchFamilyStyleCharacter, (const char* family, const CanvoraFontStyle* style, int32_t character)) \
    X(uint32_t, CanvoraTypefaceUniqueID, (const CanvoraTypeface* typeface)) \
    /* fonts */ \
    X(CanvoraFont*, CanvoraFontCreate, (CanvoraTypeface* typeface, float size)) \
    X(void, CanvoraFontDestroy, (CanvoraFont* font)) \
    X(float, CanvoraFontMeasureText, (const CanvoraFont* font, const char* utf8, size_t size, CanvoraRect* bounds, const CanvoraPaint* paint)) \
    X(int32_t, CanvoraFontTextToGlyphs, (const CanvoraFont* font, const char* utf8, size_t size, uint16_t* glyphs, int32_t maxCount)) \
    X(void, CanvoraFontGetWidthsBounds, (const CanvoraFont* font, const uint16_t* glyphs, int32_t count, float* widths, CanvoraRect* bounds, const CanvoraPaint* paint)) \
    X(void, CanvoraFontGetFontMetrics, (const CanvoraFont* font, CanvoraFontMetrics* metrics)) \
    X(uint8_t, CanvoraFontGetEdging, (const CanvoraFont* font)) \
    X(void, CanvoraFontSetEdging, (CanvoraFont* font, uint8_t edging)) \
    X(uint8_t, CanvoraFontGetSubpixel, (const CanvoraFont* font)) \
    X(void, CanvoraFontSetSubpixel, (CanvoraFont* font, uint8_t subpixel)) \
    /* text blobs */ \
    X(CanvoraTextBlob*, CanvoraTextBlobCreate, (const char* utf8, size_t size, const CanvoraFont* font)) \
    X(void, CanvoraTextBlobDestroy, (CanvoraTextBlob* blob)) \
    X(void, CanvoraTextBlobIterReset, (CanvoraTextBlob* blob)) \
    X(uint8_t, CanvoraTextBlobIterNext, (CanvoraTextBlob* blob, CanvoraTextRun* run)) \
    /* text shaping */ \
    X(CanvoraShaper*, CanvoraShaperCreate, (void)) \
    X(void, CanvoraShaperDestroy, (CanvoraShaper* shaper)) \
    X(CanvoraTextBlob*, CanvoraShaperCreateTextBlob, (CanvoraShaper* shaper, const char* utf8, size_t size, const CanvoraPoint* origin, const CanvoraFont* font, uint8_t leftToRight, float width, CanvoraPoint* endPoint)) \
    /* sampling options */ \
    X(CanvoraSamplingOptions*, CanvoraSamplingOptionsNormalCreate, (int32_t filter, int32_t mipmap)) \
    X(CanvoraSamplingOptions*, CanvoraSamplingOptionsCubicCreate, (int32_t kind)) \
    X(CanvoraSamplingOptions*, CanvoraSamplingOptionsAnisoCreate, (int32_t maxAniso)) \
    X(void, CanvoraSamplingOptionsDestroy, (CanvoraSamplingOptions* sampling)) \
    /* SVG documents */ \
    X(CanvoraSVGDOM*, CanvoraSVGDOMCreateFromMemory, (const void* data, size_t size)) \
    X(void, CanvoraSVGDOMSetContainerSize, (CanvoraSVGDOM* dom, const CanvoraSize* size)) \
    X(void, CanvoraSVGDOMGetContainerSize, (const CanvoraSVGDOM* dom, CanvoraSize* size)) \
    X(void, CanvoraSVGDOMRender, (const CanvoraSVGDOM* dom, CanvoraCanvas* canvas)) \
    X(void, CanvoraSVGDOMDestroy, (CanvoraSVGDOM* dom)) \
    /* Skottie animations */ \
    X(CanvoraSkottieAnimation*, CanvoraSkottieAnimationCreateFromMemory, (const void* data, size_t size)) \
    X(void, CanvoraSkottieAnimationGetSize, (const CanvoraSkottieAnimation* animation, CanvoraSize* size)) \
    X(double, CanvoraSkottieAnimationFPS, (const CanvoraSkottieAnimation* animation)) \
    X(double, CanvoraSkottieAnimationDuration, (const CanvoraSkottieAnimation* animation)) \
    X(double, CanvoraSkottieAnimationInPoint, (const CanvoraSkottieAnimation* animation)) \
    X(double, CanvoraSkottieAnimationOutPoint, (const CanvoraSkottieAnimation* animation)) \
    X(void, CanvoraSkottieAnimationSeekFrame, (CanvoraSkottieAnimation* animation, double frame)) \
    X(void, CanvoraSkottieAnimationRender, (const CanvoraSkottieAnimation* animation, CanvoraCanvas* canvas, const CanvoraRect* dst)) \
    X(uint8_t, CanvoraSkottieAnimationFrameReady, (CanvoraSkottieAnimation* animation, double frame)) \
    X(void, CanvoraSkottieAnimationDestroy, (CanvoraSkottieAnimation* animation)) \
    /* data blobs */ \
    X(CanvoraData*, CanvoraDataCreateFromMemory, (const void* data, size_t size)) \
    X(void, CanvoraDataDestroy, (CanvoraData* data)) \
    /* mask filters */ \
    X(CanvoraMaskFilter*, CanvoraMaskFilterCreateBlur, (uint8_t style, float sigma)) \
    X(void, CanvoraMaskFilterDestroy, (CanvoraMaskFilter* filter)) \
    /* image filters */ \
    X(CanvoraImageFilter*, CanvoraImageFilterCreateBlur, (float sigmaX, float sigmaY, CanvoraImageFilter* input)) \
    X(CanvoraImageFilter*, CanvoraImageFilterCreateDropShadow, (float dx, float dy, float sigmaX, float sigmaY, uint32_t color, CanvoraImageFilter* input)) \
    X(void, CanvoraImageFilterDestroy, (CanvoraImageFilter* filter)) \
    /* surface properties */ \
    X(CanvoraSurfaceProps*, CanvoraSurfacePropsCreate, (uint32_t flags, uint8_t pixelGeometry)) \
    X(void, CanvoraSurfacePropsDestroy, (CanvoraSurfaceProps* props))
// clang-format on

// Function-pointer types: CanvoraCodecCreateProc and so on.
#define CANVORA_PROC_TYPE(result, name, params) typedef result(*name##Proc) params;
CANVORA_ENTRIES(CANVORA_PROC_TYPE)
#undef CANVORA_PROC_TYPE

// The binding's table: one pointer per entry, nil until bound.
struct TCanvoraEntries
{
#define CANVORA_TABLE_FIELD(result, name, params) name##Proc name = nullptr;
    CANVORA_ENTRIES(CANVORA_TABLE_FIELD)
#undef CANVORA_TABLE_FIELD
};

// The entry names in table order.
inline constexpr const char* kCanvoraEntryNames[] = {
#define CANVORA_ENTRY_NAME(result, name, params) #name,
    CANVORA_ENTRIES(CANVORA_ENTRY_NAME)
#undef CANVORA_ENTRY_NAME
};
constexpr size_t kCanvoraEntryCount = sizeof(kCanvoraEntryNames) / sizeof(kCanvoraEntryNames[0]);
static_assert(kCanvoraEntryCount == 104);

#ifdef CANVORA_BUILDING_LIBRARY
// The library's exports. An entry whose name is defined as the macro
// CANVORA_OMIT_<name> (to 1) is built hidden, so a copy of the library can
// lack chosen entries (the binding's tests use such copies).
#define CANVORA_PICK_1 0,
#define CANVORA_SECOND(first, second, ...) second
#define CANVORA_VISIBILITY_OF(name) CANVORA_VISIBILITY_E(CANVORA_OMIT_##name)
#define CANVORA_VISIBILITY_E(flag) CANVORA_VISIBILITY_A(flag)
#define CANVORA_VISIBILITY_A(flag) CANVORA_VISIBILITY_B(CANVORA_PICK_##flag)
#define CANVORA_VISIBILITY_B(picked)                                                                         \
    CANVORA_SECOND(picked __attribute__((visibility("hidden"))), __attribute__((visibility("default"))), )

extern "C" {
#define CANVORA_EXPORT_DECL(result, name, params) CANVORA_VISIBILITY_OF(name) result name params;
CANVORA_ENTRIES(CANVORA_EXPORT_DECL)
#undef CANVORA_EXPORT_DECL
}
#endif
