/*
 * Turns an image in place into a white mask, in one pass over its pixel array; an image without
 * pixels is left alone.
 */
#include "ui/widgets/panels/ImageMasks.h"

#include "ui/gfx/images/Images.h"

namespace {

// The luminance weights; they add up to 255, so white stays fully opaque.
constexpr uint32_t kRedWeight = 77;
constexpr uint32_t kGreenWeight = 127;
constexpr uint32_t kBlueWeight = 51;
constexpr uint32_t kWeightSum = 255;
constexpr TBGRAColor kWhiteRgb = 0x00FFFFFF;

} // namespace

void LuminanceToAlphaMask(TImage* image)
{
    if (!image || !image->GetPixels())
        return;
    TBGRAColor* pixels = image->GetPixels();
    const int64_t count = int64_t(image->Width()) * image->Height();
    for (int64_t i = count; i-- > 0;) {
        const TBGRAColor pixel = pixels[i];
        const uint32_t blue = pixel & 0xFF;
        const uint32_t green = (pixel >> 8) & 0xFF;
        const uint32_t red = (pixel >> 16) & 0xFF;
        // Pure red gives 77 * 255 / 255 = 77, and white gives exactly 255, so the result fits the
        // alpha byte.
        const uint32_t alpha = (kRedWeight * red + kGreenWeight * green + kBlueWeight * blue) / kWeightSum;
        pixels[i] = (alpha << 24) | kWhiteRgb;
    }
}
