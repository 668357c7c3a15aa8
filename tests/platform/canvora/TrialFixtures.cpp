/*
 * Builds encoded pictures in memory for tests: JPEG XL, WebP and AVIF through their encoder
 * libraries, SVG by joining strings. The binary builders share one path: make an encoder held by a
 * unique_ptr, describe the picture, add frames or tiles in order, end the input and copy the bytes
 * out. When a checked step fails they return empty bytes, so a caller can tell failure by the
 * size. Squares, layer colours and frame colours are computed from the frame or layer number
 * alone, which lets expected pixels be worked out without decoding. The SVG builders return text
 * in which a few short lines can stand for a great deal of drawing.
 */
#include "TrialFixtures.h"

#include <avif/avif.h>
#include <jxl/encode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

// Keeps the gradient's colours and replaces their alpha with a ramp from transparent at the left
// edge to opaque at the right.
TPicture MakeAlphaGradient(int32_t width, int32_t height)
{
    TPicture picture = MakeGradient(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // A width of 5 gives alphas 0, 63, 127, 191 and 255. The product is taken in 64 bits
            // so that wide pictures do not overflow, and a single column is made opaque instead of
            // dividing by zero.
            const uint32_t alpha = width > 1 ? uint32_t(int64_t(x) * 255 / (width - 1)) : 255;
            picture.Set(x, y, (picture.At(x, y) & 0xFFFFFFu) | alpha << 24);
        }
    return picture;
}

// JPEG XL

namespace {

using TJxlEncoderPtr = std::unique_ptr<JxlEncoder, decltype(&JxlEncoderDestroy)>;

// The result is null when the library cannot create an encoder, so callers test it before use.
// Frame settings made from the encoder belong to it and are freed with it, which is why no caller
// frees them.
TJxlEncoderPtr NewJxlEncoder()
{
    return TJxlEncoderPtr(JxlEncoderCreate(nullptr), &JxlEncoderDestroy);
}

// Basic information of an 8-bit sRGB picture, with an 8-bit alpha channel
// when alpha.
JxlBasicInfo JxlInfo(uint32_t width, uint32_t height, bool alpha, bool lossless)
{
    JxlBasicInfo info;
    // Fills in the library's defaults, so it has to come before the assignments below, which it
    // would otherwise overwrite.
    JxlEncoderInitBasicInfo(&info);
    info.xsize = width;
    info.ysize = height;
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // JPEG XL counts alpha as an extra channel beside the three colour channels, so this count and
    // alpha_bits have to change together.
    info.num_extra_channels = alpha ? 1 : 0;
    info.alpha_bits = alpha ? 8 : 0;
    // Lossless coding needs the samples kept in their own colour space; otherwise the encoder
    // converts them to its internal one, which does not give exact values back.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    return info;
}

bool SetJxlInfo(JxlEncoder* encoder, const JxlBasicInfo& info)
{
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    // The encoder accepts a colour encoding only after the basic information, and the
    // short-circuit keeps that order.
    return JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS &&
           JxlEncoderSetColorEncoding(encoder, &colour) == JXL_ENC_SUCCESS;
}

// The picture's rows as R, G, B (and A when alpha) bytes, shifted right by
// shift pixels, wrapping round.
std::vector<uint8_t> JxlSamples(const TPicture& picture, bool alpha, int32_t shift)
{
    const size_t channels = alpha ? 4 : 3;
    std::vector<uint8_t> out(size_t(picture.Width) * size_t(picture.Height) * channels);
    uint8_t* to = out.data();
    for (int32_t y = 0; y < picture.Height; ++y)
        for (int32_t x = 0; x < picture.Width; ++x) {
            // The remainder of a negative number is negative in C++, so the width is added and the
            // remainder taken again. With width 5 and shift 8, x = 0 gives -8 % 5 = -3, then 2,
            // and column 2 is read.
            const int32_t from = ((x - shift) % picture.Width + picture.Width) % picture.Width;
            const uint32_t c = picture.At(from, y);
            *to++ = uint8_t(c >> 16);
            *to++ = uint8_t(c >> 8);
            *to++ = uint8_t(c);
            if (alpha)
                *to++ = uint8_t(c >> 24);
        }
    return out;
}

void SetJxlCodingOptions(JxlEncoderFrameSettings* settings, const TJxlCoding& coding)
{
    if (coding.Lossless)
        JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    else
        JxlEncoderSetFrameDistance(settings, 1.0f);
    // Zero or less leaves the encoder's default effort in place.
    if (coding.Effort > 0)
        JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, coding.Effort);
    if (coding.Modular)
        JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_MODULAR, 1);
    // Progressive coding is a different option for each kind: the responsive setting serves the
    // modular coding that lossless frames use, while lossy frames get their DC and AC coefficients
    // split into passes.
    if (coding.Progressive && coding.Lossless)
        JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_RESPONSIVE, 1);
    else if (coding.Progressive) {
        JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_PROGRESSIVE_DC, 1);
        JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_PROGRESSIVE_AC, 1);
        JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_QPROGRESSIVE_AC, 1);
    }
}

// A flat layer's colour: layer i of a few, distinct and small enough that
// adding four of them stays below white.
void FlatLayerSamples(std::vector<uint8_t>& samples, int layer)
{
    // The products are taken before the remainders, so red stays within 20 to 79, green within 11
    // to 50 and blue within 10 to 59. Layer 0 is 20, 50, 10 and layer 1 is 57, 39, 33.
    const uint8_t rgb[3] = {uint8_t(20 + 37 * layer % 60), uint8_t(50 - 11 * layer % 40),
                            uint8_t(10 + 23 * layer % 50)};
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = rgb[i % 3];
}

// Adds one flat layer of width × height samples (RGB) as a frame of the
// header's layer information; true when the encoder took it.
bool AddFlatLayer(JxlEncoderFrameSettings* settings, const JxlFrameHeader& header, uint32_t width,
                  uint32_t height, int layer)
{
    std::vector<uint8_t> samples(size_t(width) * size_t(height) * 3);
    FlatLayerSamples(samples, layer);
    // The final 0 asks for no row alignment, so rows must be packed without padding. Byte order
    // has no effect on 8-bit samples.
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    return JxlEncoderSetFrameHeader(settings, &header) == JXL_ENC_SUCCESS &&
           JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()) == JXL_ENC_SUCCESS;
}

// The frame header of layer i of a still made of layers: the first replaces,
// later ones are added onto the reference frame the one before was saved as
// (onto reference frame 0 when it was not saved); a layer below `references`
// is saved as reference frame i % 4.
JxlFrameHeader LayerHeader(int layer, int references)
{
    JxlFrameHeader header;
    JxlEncoderInitFrameHeader(&header);
    header.layer_info.blend_info.blendmode = layer == 0 ? JXL_BLEND_REPLACE : JXL_BLEND_ADD;
    header.layer_info.blend_info.clamp = JXL_TRUE;
    // With references = 4, layer 3 is added onto reference 2 and saved as 3, layer 4 is added onto
    // 3, and layer 5 goes back to reference 0. Both callers cap references at 4, so the remainder
    // never wraps for them.
    header.layer_info.blend_info.source = layer > 0 && layer - 1 < references ? uint32_t(layer - 1) % 4 : 0;
    header.layer_info.save_as_reference = layer < references ? uint32_t(layer) % 4 : 0;
    return header;
}

// Layers are given to the encoder at an eighth of their side, which the
// decoder upsamples: a flat layer of 4096² costs the encoder a 512² buffer.
constexpr uint32_t kLayerDownsampling = 8;

uint32_t Downsampled(uint32_t side)
{
    // Rounds up so that a partial block at the edge still gets a sample: 4096 gives 512 and 100
    // gives 13.
    return (side + kLayerDownsampling - 1) / kLayerDownsampling;
}

void SetDownsampled(JxlEncoderFrameSettings* settings)
{
    // The two options belong together. This one states the factor, the next says that the buffers
    // already have the small size; without it the encoder would expect full-size samples and
    // shrink them itself.
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_RESAMPLING, kLayerDownsampling);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_ALREADY_DOWNSAMPLED, 1);
}

// A lossless encoder at effort 1 for opaque RGB stills of side × side.
JxlEncoderFrameSettings* LayeredSettings(JxlEncoder* encoder, uint32_t side)
{
    // Asks for the original profile here because the frame is set to lossless below. A null result
    // tells the caller that the encoder refused the information.
    if (!SetJxlInfo(encoder, JxlInfo(side, side, false, true)))
        return nullptr;
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 1);
    return settings;
}

} // namespace

// Encodes the picture as a still, or as an animation in which frame k is the picture moved 8 * k
// pixels to the right. Pixels pushed off one side return on the other, so the frames differ while
// their size and colours stay the same.
TBytes EncodeJxlCodingFixture(const TPicture& picture, const TJxlCoding& coding)
{
    const TJxlEncoderPtr encoder = NewJxlEncoder();
    JxlBasicInfo info =
        JxlInfo(uint32_t(picture.Width), uint32_t(picture.Height), coding.Alpha, coding.Lossless);
    // Zero and negative counts mean one frame, a still.
    const int frames = std::max(coding.Frames, 1);
    if (frames > 1) {
        info.have_animation = JXL_TRUE;
        // Ten ticks a second and a duration of one tick make a frame last 100 ms. Zero loops means
        // that the animation repeats without end.
        info.animation.tps_numerator = 10;
        info.animation.tps_denominator = 1;
        info.animation.num_loops = 0;
    }
    if (!encoder || !SetJxlInfo(encoder.get(), info))
        return {};
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    SetJxlCodingOptions(settings, coding);
    const JxlPixelFormat format{coding.Alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (int k = 0; k < frames; ++k) {
        JxlFrameHeader header;
        JxlEncoderInitFrameHeader(&header);
        header.duration = frames > 1 ? 1 : 0;
        const std::vector<uint8_t> samples = JxlSamples(picture, coding.Alpha, 8 * k);
        if (JxlEncoderSetFrameHeader(settings, &header) != JXL_ENC_SUCCESS ||
            JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()) != JXL_ENC_SUCCESS)
            return {};
    }
    // Tells the encoder that no frame follows. It cannot finish the last frame and the stream
    // without this, so it comes before the output is collected.
    JxlEncoderCloseInput(encoder.get());
    return JxlEncoderOutputFixture(encoder.get());
}

namespace {

// Where JxlSquaresAnimationFixture's frame (from 1) puts its square, and its
// colour (0xAARRGGBB, opaque).
struct TSquare
{
    uint32_t X, Y, Colour;
};
// The remainders keep the square inside the picture, provided that it is no larger than either
// side; a larger one would make the unsigned subtraction wrap. For 100 × 80 with a square of 10,
// frame 1 lies at 53, 29 with colour 0xFF258367, and frame 2 at 15, 58.
TSquare SquareOfFrame(uint32_t width, uint32_t height, int frame, uint32_t square)
{
    const auto k = uint32_t(frame);
    const uint32_t colour =
        0xFF000000u | ((k * 37) & 0xFF) << 16 | ((k * 91 + 40) & 0xFF) << 8 | ((k * 13 + 90) & 0xFF);
    return {k * 53 % (width - square + 1), k * 29 % (height - square + 1), colour};
}

// A frame of the animation: a whole picture replacing the one before, or a
// square cropped to its place; each saved as reference 1, which the next is
// blended onto.
JxlFrameHeader SquaresFrameHeader(const TSquare* square, uint32_t side)
{
    JxlFrameHeader header;
    JxlEncoderInitFrameHeader(&header);
    header.duration = 1;
    header.layer_info.blend_info.blendmode = JXL_BLEND_REPLACE;
    // A cropped frame replaces just its own rectangle, and the rest is taken from reference 1, the
    // picture so far. That is how squares of earlier frames stay visible.
    header.layer_info.blend_info.source = 1;
    header.layer_info.save_as_reference = 1;
    // A null square stands for the opening frame, which covers the whole picture and so needs no
    // crop.
    if (square) {
        header.layer_info.have_crop = JXL_TRUE;
        header.layer_info.crop_x0 = int32_t(square->X);
        header.layer_info.crop_y0 = int32_t(square->Y);
        header.layer_info.xsize = header.layer_info.ysize = side;
    }
    return header;
}

bool AddJxlRgbFrame(JxlEncoderFrameSettings* settings, const JxlFrameHeader& header,
                    const std::vector<uint8_t>& samples)
{
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    return JxlEncoderSetFrameHeader(settings, &header) == JXL_ENC_SUCCESS &&
           JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()) == JXL_ENC_SUCCESS;
}

} // namespace

// Works out what the animation shows at a frame by replaying the squares on the gradient, later
// ones covering earlier ones; frame 0 is the gradient alone. It must go on sharing MakeGradient
// and SquareOfFrame with the encoder below, or the expected and encoded pictures drift apart. The
// square must fit the picture, which is not checked here.
TPicture JxlSquaresFrame(uint32_t width, uint32_t height, int frame, uint32_t square)
{
    TPicture picture = MakeGradient(int32_t(width), int32_t(height));
    for (int k = 1; k <= frame; ++k) {
        const TSquare s = SquareOfFrame(width, height, k, square);
        for (uint32_t y = 0; y < square; ++y)
            for (uint32_t x = 0; x < square; ++x)
                picture.Set(int32_t(s.X + x), int32_t(s.Y + y), s.Colour);
    }
    return picture;
}

// The frame count includes the opening gradient: 3 gives the gradient, then squares 1 and 2.
// Frames are lossless, so decoded pixels can be compared exactly with JxlSquaresFrame.
TBytes JxlSquaresAnimationFixture(uint32_t width, uint32_t height, int frames, uint32_t square)
{
    const TJxlEncoderPtr encoder = NewJxlEncoder();
    JxlBasicInfo info = JxlInfo(width, height, false, true);
    info.have_animation = JXL_TRUE;
    info.animation.tps_numerator = 10;
    info.animation.tps_denominator = 1;
    info.animation.num_loops = 0;
    // The square's size is checked before SquareOfFrame uses it in a remainder.
    if (!encoder || square == 0 || square > std::min(width, height) || !SetJxlInfo(encoder.get(), info))
        return {};
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 1);
    if (!AddJxlRgbFrame(settings, SquaresFrameHeader(nullptr, 0),
                        JxlSamples(MakeGradient(int32_t(width), int32_t(height)), false, 0)))
        return {};
    for (int k = 1; k < frames; ++k) {
        const TSquare s = SquareOfFrame(width, height, k, square);
        std::vector<uint8_t> samples(size_t(square) * square * 3);
        // Shifts of 16, 8 and 0 pick red, green and blue in turn: 0xFF258367 becomes 0x25, 0x83,
        // 0x67.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = uint8_t(s.Colour >> (16 - 8 * (i % 3)));
        if (!AddJxlRgbFrame(settings, SquaresFrameHeader(&s, square), samples))
            return {};
    }
    JxlEncoderCloseInput(encoder.get());
    return JxlEncoderOutputFixture(encoder.get());
}

// Makes a still from full-size flat layers added on top of one another. The stream declares the
// full side while the encoder receives small buffers: at side 4096 a layer is 512 × 512 × 3 bytes,
// 768 KiB, yet covers 4096 × 4096 when decoded.
TBytes JxlLayeredFixture(uint32_t side, int layers, int references)
{
    const TJxlEncoderPtr encoder = NewJxlEncoder();
    JxlEncoderFrameSettings* settings = encoder ? LayeredSettings(encoder.get(), side) : nullptr;
    // Null covers both a missing encoder and refused basic information.
    if (!settings)
        return {};
    SetDownsampled(settings);
    const uint32_t small = Downsampled(side);
    for (int i = 0; i < layers; ++i)
        if (!AddFlatLayer(settings, LayerHeader(i, std::min(references, 4)), small, small, i))
            return {};
    JxlEncoderCloseInput(encoder.get());
    return JxlEncoderOutputFixture(encoder.get());
}

// Like the layered still, but with layers larger than the picture, centred on it so that they
// overhang on all sides. layerSide must be at least side, since the difference is taken unsigned.
TBytes JxlCroppedLayersFixture(uint32_t side, uint32_t layerSide, int layers)
{
    const TJxlEncoderPtr encoder = NewJxlEncoder();
    JxlEncoderFrameSettings* settings = encoder ? LayeredSettings(encoder.get(), side) : nullptr;
    if (!settings)
        return {};
    SetDownsampled(settings);
    const uint32_t small = Downsampled(layerSide);
    for (int i = 0; i < layers; ++i) {
        JxlFrameHeader header = LayerHeader(i, std::min(layers, 4));
        header.layer_info.have_crop = JXL_TRUE;
        // The origin is negative because the layer starts outside the picture: side 1024 with
        // layerSide 4096 gives -1536 on both axes.
        header.layer_info.crop_x0 = header.layer_info.crop_y0 = -int32_t((layerSide - side) / 2);
        header.layer_info.xsize = header.layer_info.ysize = layerSide;
        if (!AddFlatLayer(settings, header, small, small, i))
            return {};
    }
    JxlEncoderCloseInput(encoder.get());
    return JxlEncoderOutputFixture(encoder.get());
}

// WebP

uint32_t WebpDurationsColour(int frame)
{
    // Frame 0 is 0xFF1EC800 and frame 1 is 0xFF615F1D. Neighbouring frames must differ, because
    // libwebp's animation encoder merges equal ones into a single longer frame.
    const auto k = uint32_t(frame);
    return 0xFF000000u | ((k * 67 + 30) & 0xFF) << 16 | ((k * 151 + 200) & 0xFF) << 8 | ((k * 29) & 0xFF);
}

TBytes WebpAnimationOfDurationsFixture(int32_t width, int32_t height, const std::vector<int>& durations)
{
    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config))
        return {};
    options.anim_params.loop_count = 0;
    // Lossless, so that a decoded frame has exactly the colour WebpDurationsColour gives for it.
    config.lossless = 1;
    const std::unique_ptr<WebPAnimEncoder, decltype(&WebPAnimEncoderDelete)> encoder(
        WebPAnimEncoderNew(width, height, &options), &WebPAnimEncoderDelete);
    int timestamp = 0;
    // A null encoder skips the loop and is reported by the check after it.
    for (size_t i = 0; encoder && i < durations.size(); ++i) {
        TPicture frame = {width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                frame.Set(x, y, WebpDurationsColour(int(i)));
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Set before the import so that the pixels are stored as ARGB, the form lossless coding
        // works on, and not converted to YUV.
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        const bool added = WebPPictureImportBGRA(&picture, frame.Pixels.data(), width * 4) &&
                           WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config);
        // Freed before the result is looked at, so a refused frame releases its buffers too.
        WebPPictureFree(&picture);
        if (!added)
            return {};
        // The encoder takes start times, not durations. Durations 100 and 50 start the frames at 0
        // and 100, and the closing call without a picture, at 150, gives the last one its length.
        timestamp += durations[i];
    }
    WebPData data;
    WebPDataInit(&data);
    if (!encoder || !WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr) ||
        !WebPAnimEncoderAssemble(encoder.get(), &data))
        return {};
    // The bytes are copied out first, as clearing the data frees the memory they lie in.
    TBytes out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return out;
}

// AVIF

namespace {

using TAvifImagePtr = std::unique_ptr<avifImage, decltype(&avifImageDestroy)>;
using TAvifEncoderPtr = std::unique_ptr<avifEncoder, decltype(&avifEncoderDestroy)>;

TAvifImagePtr NewAvifImage(uint32_t width, uint32_t height, int depth, bool yuv444)
{
    return TAvifImagePtr(avifImageCreate(width, height, uint32_t(depth),
                                         yuv444 ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420),
                         &avifImageDestroy);
}

// An encoder at libavif's fastest speed, its default quality, one thread.
TAvifEncoderPtr NewAvifEncoder()
{
    TAvifEncoderPtr encoder(avifEncoderCreate(), &avifEncoderDestroy);
    if (encoder)
        encoder->speed = AVIF_SPEED_FASTEST;
    return encoder;
}

// Fills plane with value, 8-bit or 16-bit samples as the image's depth says.
void FillPlane(const avifImage* image, uint8_t* plane, uint32_t rowBytes, uint32_t width, uint32_t height,
               uint16_t value)
{
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = plane + size_t(y) * rowBytes;
        if (image->depth == 8)
            std::fill(row, row + width, uint8_t(value));
        else
            for (uint32_t x = 0; x < width; ++x) {
                // Scales an 8-bit value to the image's depth so the shade stays the same: 128
                // becomes 512 at 10 bits and 2048 at 12. The copy writes two bytes without
                // treating the byte buffer as 16-bit storage.
                const auto sample = uint16_t(value << (image->depth - 8));
                std::memcpy(row + 2 * size_t(x), &sample, 2);
            }
    }
}

// A flat image (a muted blue in limited-range YUV), with a flat alpha of
// about half when alpha; null when it cannot be made.
TAvifImagePtr FlatAvifImage(uint32_t width, uint32_t height, int depth, bool yuv444, bool alpha)
{
    TAvifImagePtr image = NewAvifImage(width, height, depth, yuv444);
    if (!image)
        return image;
    // A new image has no sample memory, so the planes must be allocated before they are filled.
    avifImageAllocatePlanes(image.get(), alpha ? AVIF_PLANES_ALL : AVIF_PLANES_YUV);
    static const uint16_t kValues[3] = {100, 160, 110};
    for (int plane = 0; plane < 3; ++plane) {
        // In 4:2:0 the two chroma planes have half the size, rounded up: a width of 5 has 3 chroma
        // samples. With 4:4:4 all three planes are full size.
        const uint32_t w = plane == 0 || yuv444 ? width : (width + 1) / 2;
        const uint32_t h = plane == 0 || yuv444 ? height : (height + 1) / 2;
        FillPlane(image.get(), image->yuvPlanes[plane], image->yuvRowBytes[plane], w, h, kValues[plane]);
    }
    if (alpha)
        FillPlane(image.get(), image->alphaPlane, image->alphaRowBytes, width, height, 128);
    return image;
}

// On libavif's scale from 0, lossless, to 63, the coarsest.
constexpr int kSequenceQuantizer = 40;

// Ends the encoding and copies the result. The library's buffer is released whether finishing
// worked or not, and a failure gives empty bytes.
TBytes AvifOutput(avifEncoder* encoder)
{
    avifRWData data = AVIF_DATA_EMPTY;
    TBytes out;
    if (avifEncoderFinish(encoder, &data) == AVIF_RESULT_OK)
        out.assign(data.data, data.data + data.size);
    avifRWDataFree(&data);
    return out;
}

} // namespace

TBytes EncodeAvifFixture(const TPicture& picture, int depth, bool yuv444, bool alpha)
{
    TAvifImagePtr image = NewAvifImage(uint32_t(picture.Width), uint32_t(picture.Height), depth, yuv444);
    TAvifEncoderPtr encoder = NewAvifEncoder();
    if (!image || !encoder)
        return {};
    // libavif's RGB description takes a pointer to writable pixels, while the picture is const,
    // hence the copy.
    std::vector<uint8_t> pixels = picture.Pixels;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_BGRA;
    // The defaults take the depth from the image, which may be 10 or 12 bits, but the picture's
    // samples are 8-bit whatever the target depth.
    rgb.depth = 8;
    rgb.ignoreAlpha = alpha ? AVIF_FALSE : AVIF_TRUE;
    rgb.pixels = pixels.data();
    rgb.rowBytes = uint32_t(picture.Width) * 4;
    // The conversion must come first, since it fills the YUV planes that the encoder then reads.
    if (avifImageRGBToYUV(image.get(), &rgb) != AVIF_RESULT_OK ||
        avifEncoderAddImage(encoder.get(), image.get(), 1, AVIF_ADD_IMAGE_FLAG_SINGLE) != AVIF_RESULT_OK)
        return {};
    return AvifOutput(encoder.get());
}

TBytes AvifGridFixture(uint32_t columns, uint32_t rows, uint32_t tileWidth, uint32_t tileHeight, int depth,
                       bool yuv444, uint32_t width, uint32_t height)
{
    if (columns == 0 || rows == 0)
        return {};
    // The last column's and row's tiles are cut to the picture's size.
    const uint32_t lastWidth = width ? width - std::min(width, (columns - 1) * tileWidth) : tileWidth;
    // Zero means whole tiles. Otherwise the last tile gets what the others leave: three columns of
    // 512 for a width of 1300 leave 276. A width of 1000 leaves 0 and one of 1700 leaves 676, more
    // than a tile, and both are refused below.
    const uint32_t lastHeight = height ? height - std::min(height, (rows - 1) * tileHeight) : tileHeight;
    if (lastWidth == 0 || lastWidth > tileWidth || lastHeight == 0 || lastHeight > tileHeight)
        return {};
    // The position in the array is 1 for the last column plus 2 for the last row, so four images
    // are enough for a grid of any size. With a single column, that column counts as the last.
    const TAvifImagePtr tiles[4] = {FlatAvifImage(tileWidth, tileHeight, depth, yuv444, false),
                                    FlatAvifImage(lastWidth, tileHeight, depth, yuv444, false),
                                    FlatAvifImage(tileWidth, lastHeight, depth, yuv444, false),
                                    FlatAvifImage(lastWidth, lastHeight, depth, yuv444, false)};
    TAvifEncoderPtr encoder = NewAvifEncoder();
    if (!tiles[0] || !tiles[1] || !tiles[2] || !tiles[3] || !encoder)
        return {};
    // The cells are borrowed pointers in row order, many of them to the same image; the tiles
    // array keeps the images alive until the encoder is done.
    std::vector<const avifImage*> cells;
    for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t column = 0; column < columns; ++column)
            cells.push_back(tiles[(column + 1 == columns ? 1 : 0) + (row + 1 == rows ? 2 : 0)].get());
    if (avifEncoderAddImageGrid(encoder.get(), columns, rows, cells.data(), AVIF_ADD_IMAGE_FLAG_SINGLE) !=
        AVIF_RESULT_OK)
        return {};
    return AvifOutput(encoder.get());
}

TBytes AvifSequenceFixture(uint32_t width, uint32_t height, int frames, int depth, bool yuv444, bool alpha)
{
    const TAvifImagePtr frame = FlatAvifImage(width, height, depth, yuv444, alpha);
    TAvifEncoderPtr encoder = NewAvifEncoder();
    if (!frame || !encoder)
        return {};
    // Thirty units a second and a duration of one unit make a frame last a thirtieth of a second.
    // The same flat image is added for every frame.
    encoder->timescale = 30;
    // At libavif's default quantizers, libaom 3.6 fails an assertion of its
    // rate control on large flat sequences and ends the process.
    encoder->minQuantizer = encoder->maxQuantizer = kSequenceQuantizer;
    // The alpha plane has quantizers of its own, so they are pinned in the same way as the colour
    // ones.
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = kSequenceQuantizer;
    for (int i = 0; i < frames; ++i)
        if (avifEncoderAddImage(encoder.get(), frame.get(), 1, AVIF_ADD_IMAGE_FLAG_NONE) != AVIF_RESULT_OK)
            return {};
    return AvifOutput(encoder.get());
}

// SVG

namespace {

// The opening of a document of side × side pixels and user units.
std::string SvgOpening(int side)
{
    const std::string s = std::to_string(side);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + s + "\" height=\"" + s +
           "\" viewBox=\"0 0 " + s + " " + s + "\">\n";
}

// A filter region of the whole picture, in user units.
std::string FilterOpening(int side)
{
    // User units fix the region to the whole picture. By default it would follow the bounding box
    // of the filtered shape, which in the blur fixture is half the picture's side.
    const std::string s = std::to_string(side);
    return "<filter id=\"f\" filterUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"" + s + "\" height=\"" +
           s + "\">\n";
}

std::string WholeRect(int side, std::string_view attributes)
{
    const std::string s = std::to_string(side);
    return "<rect width=\"" + s + "\" height=\"" + s + "\" " + std::string(attributes) + "/>\n";
}

} // namespace

// Primitive i blends results i - 1 and i / 2, so primitive 6 reads r5 and r3. A result is read
// again long after it was made, which obliges a renderer to keep about half of the results so far.
// With one primitive or fewer, the flood stands alone.
std::string SvgFilterChainFixture(int primitives, int side)
{
    std::string svg =
        SvgOpening(side) + FilterOpening(side) + "<feFlood flood-color=\"#3070b0\" result=\"r1\"/>\n";
    for (int i = 2; i <= primitives; ++i)
        svg += "<feBlend in=\"r" + std::to_string(i - 1) + "\" in2=\"r" + std::to_string(i / 2) +
               "\" result=\"r" + std::to_string(i) + "\"/>\n";
    return svg + "</filter>\n" + WholeRect(side, "fill=\"#808080\" filter=\"url(#f)\"") + "</svg>\n";
}

// Each level refers to the one below fan times, so the drawing grows as a power while the text
// grows as a product: 3 levels with a fan of 4 draw the rectangle 64 times. The opacity makes each
// group a layer that has to be composed before it is blended.
std::string SvgNestedUseFixture(int levels, int fan, int side)
{
    std::string svg =
        SvgOpening(side) + "<defs>\n<g id=\"g0\">" + WholeRect(side, "fill=\"#c04020\"") + "</g>\n";
    for (int level = 1; level <= levels; ++level) {
        svg += "<g id=\"g" + std::to_string(level) + "\" opacity=\".5\">";
        for (int i = 0; i < fan; ++i)
            svg += "<use href=\"#g" + std::to_string(level - 1) + "\" x=\"" + std::to_string(i) + "\"/>";
        svg += "</g>\n";
    }
    return svg + "</defs>\n<use href=\"#g" + std::to_string(levels) + "\"/>\n</svg>\n";
}

// A single dash length is used for the gap as well, so a dash and its gap take 0.02 units. A
// radius of 100 has an outline of about 628 units, hence some 31,400 dashes.
std::string SvgDashedCircleFixture(int side, int radius)
{
    const std::string half = std::to_string(side / 2);
    return SvgOpening(side) + "<circle cx=\"" + half + "\" cy=\"" + half + "\" r=\"" +
           std::to_string(radius) +
           "\" fill=\"none\" stroke=\"#204080\" stroke-width=\"4\" stroke-dasharray=\"0.01\"/>\n</svg>\n";
}

std::string SvgNestedMasksFixture(int depth, int side)
{
    std::string svg = SvgOpening(side) + "<defs>\n";
    for (int i = 0; i < depth; ++i) {
        // Each mask's rectangle is itself masked by the next mask, and the last has none, which
        // ends the chain. A depth of 3 runs m0, m1, m2, so drawing the final rectangle needs all
        // three.
        const std::string masked = i + 1 < depth ? "mask=\"url(#m" + std::to_string(i + 1) + ")\" " : "";
        svg += "<mask id=\"m" + std::to_string(i) + "\" maskUnits=\"userSpaceOnUse\">" +
               WholeRect(side, masked + "fill=\"#e0e0e0\"") + "</mask>\n";
    }
    return svg + "</defs>\n" + WholeRect(side, "fill=\"#2080c0\" mask=\"url(#m0)\"") + "</svg>\n";
}

std::string SvgChainedBlursFixture(int blurs, int side)
{
    std::string svg = SvgOpening(side) + FilterOpening(side);
    // The deviation grows with the picture, 512 at side 4096. It is held at 1 or more because a
    // deviation of 0 switches the blur off.
    const std::string deviation = std::to_string(std::max(side / 8, 1));
    // Without an input named, a primitive takes the result of the one before it, so the blurs run
    // one after another.
    for (int i = 0; i < blurs; ++i)
        svg += "<feGaussianBlur stdDeviation=\"" + deviation + "\"/>\n";
    const std::string quarter = std::to_string(side / 4), half = std::to_string(side / 2);
    return svg + "</filter>\n<rect x=\"" + quarter + "\" y=\"" + quarter + "\" width=\"" + half +
           "\" height=\"" + half + "\" fill=\"#e04080\" filter=\"url(#f)\"/>\n</svg>\n";
}

// A plain icon with a gradient, a disc, a tick and a star, and no filter, mask or reuse of groups.
// The view box stays at 64 units whatever the side, so the same drawing is scaled to the size
// asked for.
std::string SvgOrdinaryFixture(int side)
{
    const std::string s = std::to_string(side);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + s + "\" height=\"" + s +
           "\" viewBox=\"0 0 64 64\">\n"
           "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
           "<stop offset=\"0\" stop-color=\"#4a90d9\"/><stop offset=\"1\" stop-color=\"#1c4f8a\"/>"
           "</linearGradient></defs>\n"
           "<rect x=\"4\" y=\"4\" width=\"56\" height=\"56\" rx=\"10\" fill=\"url(#g)\"/>\n"
           "<circle cx=\"32\" cy=\"32\" r=\"18\" fill=\"#ffffff\" fill-opacity=\".85\"/>\n"
           "<path d=\"M22 33 l7 7 l14 -15\" fill=\"none\" stroke=\"#2e7d32\" stroke-width=\"5\" "
           "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n"
           "<path d=\"M52 6 l2 5 l5 0 l-4 3 l2 5 l-5 -3 l-5 3 l2 -5 l-4 -3 l5 0 z\" fill=\"#ffd54f\"/>\n"
           "</svg>\n";
}
