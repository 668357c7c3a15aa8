// PNG, JPEG and WebP encoders. Output reaches the caller only through the
// descriptor's resize routine, called with growing totals; the last total is
// the encoded size.
#include "platform/canvora/Encoders.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

namespace {

// The check the three encoders share. The null test comes first, so a null descriptor is refused
// before its fields are read, and any format but the two named is refused too.
bool DescriptorUsable(const CanvoraEncodeDesc* desc)
{
    return desc && desc->Pixels && desc->Resize && CanvoraSizeAllowedForEncode(desc->Width, desc->Height) &&
           (desc->Format == kCanvoraFormatBGRA || desc->Format == kCanvoraFormatOpaque);
}

// Appends bytes through the resize routine.
struct TOutput
{
    CanvoraEncodeDesc* Desc;
    // Bytes delivered so far, which is also the offset of the next write.
    int64_t Total;

    bool Append(const void* data, size_t size)
    {
        if (size == 0)
            return true;
        // Asks for the new total, not the increment, and takes the pointer afresh each time since
        // the block may move. With Total 8 and size 25 it requests 33 bytes and copies to offset
        // 8.
        auto* memory = static_cast<uint8_t*>(Desc->Resize(Desc, Total + int64_t(size)));
        if (!memory)
            return false;
        std::memcpy(memory + Total, data, size);
        Total += int64_t(size);
        return true;
    }
};

// PNG

struct TPngWrite
{
    TOutput Output;
};

// A refused resize does not return from here: png_error calls PngFail, which jumps back to the
// setjmp in EncodePng.
void PngWrite(png_structp png, png_bytep data, png_size_t size)
{
    auto* state = static_cast<TPngWrite*>(png_get_io_ptr(png));
    if (!state->Output.Append(data, size))
        png_error(png, "output refused");
}

// Append has already handed the bytes over, so there is nothing to flush. A null routine would
// make libpng fall back to its stdio flush.
void PngFlush(png_structp) {}

void PngFail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngWarn(png_structp, png_const_charp) {}

} // namespace

// The lower bound of 1 matters as much as the upper one: the encoders cast both sides to unsigned
// types.
bool CanvoraSizeAllowedForEncode(int32_t width, int32_t height)
{
    return width >= 1 && height >= 1 && width <= kCanvoraMaxSide && height <= kCanvoraMaxSide;
}

bool EncodePng(CanvoraEncodeDesc* desc, int32_t level)
{
    if (!DescriptorUsable(desc))
        return false;
    TPngWrite state{{desc, 0}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarn);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // Errors in the libpng calls below land here with a nonzero value. Chunks already appended
    // stay with the caller, so only the false result marks them as incomplete.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &state, PngWrite, PngFlush);
    png_set_compression_level(png, level < 0 ? 0 : level > 9 ? 9 : level);
    const bool opaque = desc->Format == kCanvoraFormatOpaque;
    png_set_IHDR(png, info, png_uint_32(desc->Width), png_uint_32(desc->Height), 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Writes the header first, as the transforms below depend on the colour type it sets in the
    // write struct.
    png_write_info(png, info);
    png_set_bgr(png);
    // When writing, a filler after the colour means the fourth byte of each input pixel is
    // dropped, leaving three-byte RGB.
    if (opaque)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    const size_t stride = size_t(desc->Width) * 4;
    for (int32_t y = 0; y < desc->Height; ++y)
        png_write_row(png, static_cast<png_const_bytep>(desc->Pixels) + size_t(y) * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// JPEG

namespace {

struct TJpegWriteError
{
    // Must stay the first member: JpegWriteFail casts the pointer to it back to the whole struct.
    jpeg_error_mgr Manager;
    jmp_buf Jump;
};

void JpegWriteFail(j_common_ptr info)
{
    longjmp(reinterpret_cast<TJpegWriteError*>(info->err)->Jump, 1);
}

void JpegWriteSilence(j_common_ptr) {}

} // namespace

bool EncodeJpeg(CanvoraEncodeDesc* desc, int32_t quality, uint8_t mode)
{
    if (!DescriptorUsable(desc))
        return false;
    jpeg_compress_struct info;
    TJpegWriteError error;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegWriteFail;
    error.Manager.output_message = JpegWriteSilence;
    if (setjmp(error.Jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    // With a null buffer and size 0 the library allocates the memory itself, and it remains ours
    // to free after the compressor is destroyed.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(desc->Width);
    info.image_height = JDIMENSION(desc->Height);
    info.input_components = 4;
    // The fourth byte is ignored, so alpha is dropped rather than blended.
    info.in_color_space = JCS_EXT_BGRX;
    // Needs the input colour space set above, and resets quality and sampling, so both are set
    // after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality < 0 ? 0 : quality > 100 ? 100 : quality, TRUE);
    // Mode 0 halves chroma both ways (4:2:0), mode 1 only horizontally (4:2:2), and higher modes
    // keep it full (4:4:4).
    const int horizontal = mode <= 1 ? 2 : 1, vertical = mode == 0 ? 2 : 1;
    info.comp_info[0].h_samp_factor = horizontal;
    info.comp_info[0].v_samp_factor = vertical;
    for (int i = 1; i < info.num_components; ++i)
        info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    const size_t stride = size_t(desc->Width) * 4;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = static_cast<uint8_t*>(desc->Pixels) + size_t(info.next_scanline) * stride;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The finished file goes out in a single resize call, so a failed compression delivers
    // nothing.
    TOutput output{desc, 0};
    const bool ok = output.Append(buffer, size);
    std::free(buffer);
    return ok;
}

// WebP

namespace {

// Returning 0 makes WebPEncode stop and fail.
int WebpWrite(const uint8_t* data, size_t size, const WebPPicture* picture)
{
    return static_cast<TOutput*>(picture->custom_ptr)->Append(data, size) ? 1 : 0;
}

} // namespace

bool EncodeWebp(CanvoraEncodeDesc* desc, int32_t quality, uint8_t lossless)
{
    if (!DescriptorUsable(desc))
        return false;
    // Values above 100 count in thousandths: 85 and 85000 both give 85, while 101 gives 0.101. The
    // result is then clamped to 0 .. 100.
    float q = quality > 100 ? float(quality) / 1000.0f : float(quality);
    q = q < 0 ? 0 : q > 100 ? 100 : q;
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return false;
    config.quality = q;
    config.lossless = lossless ? 1 : 0;
    // Keeps the colour under fully transparent pixels, which libwebp may otherwise change.
    config.exact = lossless ? 1 : 0;
    if (!WebPValidateConfig(&config))
        return false;
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return false;
    // Set before the import, which then fills the ARGB plane that lossless coding works from.
    picture.use_argb = 1;
    picture.width = desc->Width;
    picture.height = desc->Height;
    const int stride = desc->Width * 4;
    const auto* pixels = static_cast<const uint8_t*>(desc->Pixels);
    const int imported = desc->Format == kCanvoraFormatOpaque
                             ? WebPPictureImportBGRX(&picture, pixels, stride)
                             : WebPPictureImportBGRA(&picture, pixels, stride);
    if (!imported) {
        WebPPictureFree(&picture);
        return false;
    }
    TOutput output{desc, 0};
    picture.writer = WebpWrite;
    picture.custom_ptr = &output;
    const bool ok = WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);
    return ok;
}
