// Pictures and vector documents for the picture trial's tests: ordinary
// JPEG XL and AVIF codings made through libjxl's and libavif's own encoders,
// forms of a few kilobytes whose decoding costs hundreds of megabytes or
// seconds of processor time (layered and cropped JPEG XL, AVIF grids and
// sequences), and SVG documents written as text that cost librsvg far more
// to draw than their size. Every generator is a pure function of its
// arguments, safe on any thread; an encoder's failure gives empty bytes.
// Encoding stays fast: the attack forms are flat, encoded at the encoders'
// fastest settings.
#pragma once

#include "FixtureImages.h"

#include <cstdint>
#include <string>
#include <vector>

// MakeGradient's colours under an alpha rising from 0 at the left edge to
// 255 at the right: a smooth picture with alpha, which lossy and lossless
// codings keep small (a 2048² one: tens of KB lossy, about 0.5 MB lossless).
TPicture MakeAlphaGradient(int32_t width, int32_t height);

// How EncodeJxlCodingFixture codes a picture.
struct TJxlCoding
{
    // Lossless modular in the picture's own colours; else lossy (VarDCT at
    // distance 1, in XYB).
    bool Lossless = false;
    // The picture's alpha kept as an extra channel; else opaque RGB.
    bool Alpha = false;
    // Lossy: progressive DC, progressive and quantised-progressive AC;
    // lossless: the responsive (squeezed) modular form.
    bool Progressive = false;
    // Lossy in modular mode (JXL_ENC_FRAME_SETTING_MODULAR = 1) instead of
    // VarDCT.
    bool Modular = false;
    // More than 1: an animation of that many frames of 100 ms, looping, frame
    // k being the picture shifted right by 8 k pixels (wrapping round).
    int Frames = 1;
    // libjxl's effort, 1 (the fastest) .. 9; 0 for its default (7).
    int Effort = 0;
};
// The picture coded as asked, a bare codestream; empty on failure.
TBytes EncodeJxlCodingFixture(const TPicture& picture, const TJxlCoding& coding);

// A looping JPEG XL animation of width × height (opaque RGB, lossless at
// effort 1) of `frames` frames of 100 ms: frame 0 is MakeGradient's picture,
// each later frame replaces one square × square of the frame before (a frame
// cropped to it, blended by replacing), placed and coloured as
// JxlSquaresFrame draws them. The encoder saves each frame as the reference
// the next one is blended onto, so that a frame is composed from all the
// frames before it (300 frames of 1024 × 576 with squares of 48: about 160 KB,
// most of it the first frame).
TBytes JxlSquaresAnimationFixture(uint32_t width, uint32_t height, int frames, uint32_t square);
// The composed picture of JxlSquaresAnimationFixture's frame `frame`.
TPicture JxlSquaresFrame(uint32_t width, uint32_t height, int frame, uint32_t square);

// A looping WebP animation through libwebp's WebPAnimEncoder (lossless) of
// width × height frames of one colour each, frame i of WebpDurationsColour(i),
// shown for durations[i] milliseconds; empty when the encoder fails.
TBytes WebpAnimationOfDurationsFixture(int32_t width, int32_t height, const std::vector<int>& durations);
// The colour of that animation's frame i, 0xAARRGGBB, opaque.
uint32_t WebpDurationsColour(int frame);

// A still JPEG XL of side × side (opaque RGB, lossless at effort 1) made of
// `layers` flat layers of the whole picture, each a different colour: the
// first replaces, each later one is added (clamped) onto the layer before it;
// the first `references` layers (at most 4) are saved as reference frames 0,
// 1, 2 and 3 after blending (the frame header's save_as_reference), which the
// layer after each takes as its bottom. The encoder takes each layer at an
// eighth of its side (JXL_ENC_FRAME_SETTING_RESAMPLING 8, already
// downsampled) and the decoder upsamples it: a few hundred bytes, made in a
// fraction of a second, whose decoding libjxl 0.7 holds in whole 32-bit
// planes per saved layer (4 layers, 3 saved: about 200 MB at 2048², 800 MB
// at 4096²).
TBytes JxlLayeredFixture(uint32_t side, int layers, int references);
// A still JPEG XL of side × side (opaque RGB, lossless at effort 1) made of
// `layers` flat layers of layerSide × layerSide, each a different colour,
// placed by crop (have_crop) at (-(layerSide - side) / 2, the same) so that
// each covers the picture and reaches beyond it on every side (for example
// two 8192² layers over a 512² picture), blended and saved as
// JxlLayeredFixture's are (all of them, up to 4); taken by the encoder at an
// eighth of their side, so an 8192² layer costs it a 1024² buffer. libjxl
// 0.7 decodes only what falls on the picture, so this form decodes cheaply.
TBytes JxlCroppedLayersFixture(uint32_t side, uint32_t layerSide, int layers);

// A still AVIF of the picture through libavif's encoder (its first AV1
// encoder, aom in Debian, at its fastest speed and default quality), at
// depth 8, 10 or 12 bits, 4:4:4 when yuv444 (else 4:2:0), with the
// picture's alpha as an auxiliary image when alpha (else opaque). Empty when
// this system's libavif has no encoder or refuses the form.
TBytes EncodeAvifFixture(const TPicture& picture, int depth, bool yuv444, bool alpha);
// A still AVIF grid (avifEncoderAddImageGrid) of columns × rows identical
// flat opaque tiles of tileWidth × tileHeight, each its own item with its
// own small payload: a picture of (columns × tileWidth) × (rows ×
// tileHeight), or of width × height when given, the tiles of the last
// column and row then cut to fit (47 × 47 tiles of 88² make 4136², or 4096²
// with last tiles of 48). libavif wants tiles of at least 64 × 64 (the cut
// ones excepted). Empty when the encoder refuses it or a given side does not
// end within the last column or row.
TBytes AvifGridFixture(uint32_t columns, uint32_t rows, uint32_t tileWidth, uint32_t tileHeight, int depth,
                       bool yuv444, uint32_t width = 0, uint32_t height = 0);
// An AVIF image sequence of `frames` identical flat frames of width ×
// height, 1/30 s each, with a flat half-transparent alpha when alpha, at a
// fixed quantizer (at libavif's default ones, libaom 3.6's rate control fails
// an assertion on large flat sequences and ends the process). Empty when the
// encoder refuses it. Costly to make at large sizes: libaom holds a look-ahead
// of whole frames (4096² 12-bit 4:4:4 with alpha: over 1 GB, seconds a
// frame).
TBytes AvifSequenceFixture(uint32_t width, uint32_t height, int frames, int depth, bool yuv444, bool alpha);

// SVG documents of a few KB at most, of side × side user units and
// pixels, whose drawing costs librsvg far more than their size; each draws a
// visible picture when drawn whole.
// One filter over the whole picture of `primitives` primitives, each keeping
// its result under a name (r1, r2, ...): a flood, then blends each of which
// reads the result before it and one from half-way back, so that librsvg
// keeps every result, a picture-sized surface each (200: about 9 KB).
std::string SvgFilterChainFixture(int primitives, int side);
// `levels` levels of half-transparent groups, each of `fan` <use> of the
// level below (each shifted one unit further right), over a flat rectangle
// of the whole picture: fan ^ levels compositions of picture-sized surfaces
// (6 × 10: about 1.8 KB).
std::string SvgNestedUseFixture(int levels, int fan, int side);
// A circle of the radius about the picture's centre stroked with a dash
// array of 0.01 (about 200 bytes): over a million dashes, which cairo holds
// all at once whatever falls on the picture (radius 25000: about 0.8 GB).
std::string SvgDashedCircleFixture(int side, int radius = 25000);
// A rectangle of the whole picture under `depth` masks, each mask's content
// masked by the next: one picture-sized surface per level.
std::string SvgNestedMasksFixture(int depth, int side);
// One filter of `blurs` Gaussian blurs of standard deviation side / 8, each
// blurring the result of the one before, over a flat picture.
std::string SvgChainedBlursFixture(int blurs, int side);
// An ordinary icon-like document of a 64-unit view box drawn at side ×
// side: a rounded square under a linear gradient, a circle, a check mark
// path and a star; no text, no filter.
std::string SvgOrdinaryFixture(int side);
