/*
 * Makes small image files in memory for tests and decodes PNG, JPEG and WebP back into pictures
 * through the format libraries themselves. Pictures hold tightly packed B, G, R, A bytes, and
 * encoders whose library wants another order convert on the way in. Some files come straight from
 * an encoder; others are assembled byte by byte, or encoded validly and then patched so that their
 * headers claim sizes their data doesn't have. The patching functions rely on fixed offsets, so
 * they depend on the exact layout their encoder writes. Several builders report failure as an
 * empty byte vector, which callers have to check for.
 */
#include "FixtureImages.h"

#include <avif/avif.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
#include <jxl/encode.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

// Reads the four bytes at (y * Width + x) * 4 as one number. On a little-endian machine B, G, R, A
// becomes 0xAARRGGBB, the form that Set takes and the pattern makers build. The coordinates must
// lie inside the picture.
uint32_t TPicture::At(int32_t x, int32_t y) const
{
    uint32_t v;
    std::memcpy(&v, &Pixels[(size_t(y) * size_t(Width) + size_t(x)) * 4], 4);
    return v;
}

void TPicture::Set(int32_t x, int32_t y, uint32_t colour)
{
    std::memcpy(&Pixels[(size_t(y) * size_t(Width) + size_t(x)) * 4], &colour, 4);
}

// Makes a picture with sharp changes between neighbours and values that depend only on the
// position, so every call with the same arguments gives the same bytes. With alpha, pixel (1, 0)
// is r 53, g 29, b 47 and the second alpha, 0, thus 0x00351D2F.
TPicture MakePattern(int32_t width, int32_t height, bool alpha)
{
    TPicture p{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
    static const uint8_t kAlphas[] = {255, 0, 128, 255, 1, 254, 64};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t r = uint32_t(x * 53 + y * 17) & 0xFF, g = uint32_t(x * 29 + y * 91) & 0xFF,
                           b = uint32_t(x * 7 + y * 131 + 40) & 0xFF;
            // The running pixel number, not x, selects the alpha, so the cycle of seven carries on
            // across row ends.
            const uint32_t a = alpha ? kAlphas[size_t(x + y * width) % sizeof kAlphas] : 255;
            p.Set(x, y, a << 24 | r << 16 | g << 8 | b);
        }
    return p;
}

// Makes an opaque picture that changes slowly, which lossy coders reproduce closely. The integer
// division stays below 255: the last column of 64 gets 63 * 255 / 64 = 251.
TPicture MakeGradient(int32_t width, int32_t height)
{
    TPicture p{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t r = uint32_t(x * 255 / width), g = uint32_t(y * 255 / height),
                           b = uint32_t((x + y) * 255 / (width + height));
            p.Set(x, y, 0xFF000000u | r << 16 | g << 8 | b);
        }
    return p;
}

// PNG

TBytes EncodePngFixture(const TPicture& picture)
{
    png_image image;
    // libpng's simplified interface expects the structure zeroed and its version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.Width);
    image.height = png_uint_32(picture.Height);
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // With no memory to write to, the first call only reports the size needed; the second one
    // writes. A row stride of 0 means tightly packed rows, which is how pictures are stored.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.Pixels.data(), 0, nullptr))
        return {};
    TBytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.Pixels.data(), 0, nullptr))
        return {};
    out.resize(size);
    return out;
}

// Appends length, type, body and checksum, the numbers with their highest byte first. The type
// must have four characters, as exactly four are copied.
void AppendPngChunk(TBytes& png, const char* type, const TBytes& body)
{
    const uint32_t n = uint32_t(body.size());
    png.insert(png.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    // Taken after the length was written, because the checksum covers the type and body but not
    // the length.
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    const uint32_t crc = uint32_t(crc32(0, &png[start], uInt(png.size() - start)));
    png.insert(png.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
}

// Builds a PNG from raw scanlines, which must already carry their filter byte in front of each
// row. Nothing compares the rows with the width, height or depth, so the header can declare more
// than the data gives, and the additional chunks go between IHDR and IDAT with valid checksums.
TBytes BuildPngFixture(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, const TBytes& rows,
                       const std::vector<TPngChunkSpec>& before)
{
    TBytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    AppendPngChunk(png, "IHDR",
                   {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                    uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height),
                    depth, colourType, 0, 0, 0});
    for (const TPngChunkSpec& chunk : before)
        AppendPngChunk(png, chunk.Type.c_str(), chunk.Body);
    TBytes packed;
    // Without rows the IDAT chunk is written with an empty body, not with an empty compressed
    // stream.
    if (!rows.empty()) {
        // compressBound gives the largest possible result; compress then replaces length with the
        // real one, to which the buffer is cut.
        uLongf length = compressBound(uLong(rows.size()));
        packed.resize(length);
        compress(packed.data(), &length, rows.data(), uLong(rows.size()));
        packed.resize(length);
    }
    AppendPngChunk(png, "IDAT", packed);
    AppendPngChunk(png, "IEND", {});
    return png;
}

// Writes an 8-bit PNG with all samples zero by feeding one row to the compressor height times.
// Memory use thus follows one row and the compressed size, not the full picture, which makes very
// large dimensions practical.
TBytes BuildBlankPngFixture(uint32_t width, uint32_t height, uint8_t colourType)
{
    // Samples per pixel, indexed by the PNG colour type: 3 for type 2 and 4 for type 6. The zeros
    // stand at 1 and 5, which are not colour types; the index must not exceed 6.
    static constexpr uint8_t kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    // The leading byte is the row's filter type, 0 for none, so a type 6 row of 10 pixels takes 41
    // bytes.
    const TBytes row(1 + size_t(width) * kChannels[colourType], 0);
    TBytes packed;
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    const auto pack = [&](uInt size, int flush) {
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = size;
        int result;
        do {
            // Keeps at least 4096 bytes free before each deflate call; the buffer grows to 4096,
            // 12288, 28672 and so on. The output pointer is worked out again from total_out each
            // time because a resize may move the buffer.
            if (packed.size() - z.total_out < 4096)
                packed.resize(packed.size() * 2 + 4096);
            z.next_out = packed.data() + z.total_out;
            z.avail_out = uInt(packed.size() - z.total_out);
            result = deflate(&z, flush);
        } while (z.avail_in > 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    };
    for (uint32_t y = 0; y < height; ++y)
        pack(uInt(row.size()), Z_NO_FLUSH);
    // Output may still be held inside the compressor after the last row; finishing repeats until
    // the end of the stream is reported, and only then is total_out the final size.
    pack(0, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    TBytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    AppendPngChunk(png, "IHDR",
                   {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                    uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height), 8,
                    colourType, 0, 0, 0});
    AppendPngChunk(png, "IDAT", packed);
    AppendPngChunk(png, "IEND", {});
    return png;
}

// Reads the header first and then the pixels as B, G, R, A. When the header is unreadable the
// picture is left as it was; when the pixel data is bad the result is false but the picture
// already has its new size.
bool DecodePngIndependently(const TBytes& png, TPicture& picture)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return false;
    // Must be set before the size is computed, since PNG_IMAGE_SIZE depends on the format's bytes
    // per pixel.
    image.format = PNG_FORMAT_BGRA;
    picture = {int32_t(image.width), int32_t(image.height), std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    return png_image_finish_read(&image, nullptr, picture.Pixels.data(), 0, nullptr) != 0;
}

// JPEG

TBytes EncodeJpegFixture(const TPicture& picture, int quality, bool progressive, bool scanPerCoefficient)
{
    // The compressor keeps a pointer to this list while it works, so the list is declared out here
    // and not in the branch that fills it.
    std::vector<jpeg_scan_info> scans;
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The standard error manager prints a fatal error and exits the process, so the calls below
    // have no failure results to check.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.Width);
    info.image_height = JDIMENSION(picture.Height);
    info.input_components = 4;
    // The fourth byte is treated as padding, so the alpha of the picture does not reach the file.
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Equal factors keep the colour components at full resolution; the defaults would halve them
    // in both directions.
    for (int i = 0; i < info.num_components; ++i)
        info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    if (progressive && scanPerCoefficient) {
        // The DC coefficients of all components, then each AC coefficient
        // of each component in a scan of its own.
        jpeg_scan_info dc{};
        // First and last coefficient stay at the zero they were initialised to, which makes this
        // the DC scan. Only DC scans may combine several components in progressive JPEG.
        dc.comps_in_scan = info.num_components;
        for (int c = 0; c < info.num_components; ++c)
            dc.component_index[c] = c;
        scans.push_back(dc);
        // With three components this adds 3 * 63 = 189 scans to the DC scan, 190 in total.
        for (int c = 0; c < info.num_components; ++c)
            for (int k = 1; k < 64; ++k) {
                jpeg_scan_info ac{};
                ac.comps_in_scan = 1;
                ac.component_index[0] = c;
                ac.Ss = ac.Se = k;
                scans.push_back(ac);
            }
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    } else if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row =
            const_cast<uint8_t*>(&picture.Pixels[size_t(info.next_scanline) * size_t(picture.Width) * 4]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer was allocated by the memory destination and is not released with the compressor,
    // so it is copied and then freed here.
    TBytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Varies the entropy coding, the scan structure and the component layout independently of each
// other. A layout other than the two tested for keeps the library's default sampling, and the
// quality also stays at the default.
TBytes EncodeJpegCodingFixture(const TPicture& picture, bool arithmetic, bool progressive, TJpegLayout layout)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.Width);
    info.image_height = JDIMENSION(picture.Height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    if (layout == TJpegLayout::jlGrey)
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    if (layout == TJpegLayout::jlFull)
        for (int i = 0; i < info.num_components; ++i)
            info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    info.arith_code = arithmetic ? TRUE : FALSE;
    // Has to come after the colour space is chosen, because the scan script is built for the
    // number of components set at that moment; a greyscale file needs a different script from a
    // three-component one.
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row =
            const_cast<uint8_t*>(&picture.Pixels[size_t(info.next_scanline) * size_t(picture.Width) * 4]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    TBytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Overwrites the dimensions in the first frame header and leaves the coded data alone. After the
// two marker bytes come a two-byte length and one byte of precision, so the height starts at
// offset 5 and the width at 7, each high byte first. A width of 300 is stored as 1, 44. Without
// such a marker the bytes return unchanged.
TBytes WithJpegFrameSize(TBytes jpeg, uint16_t width, uint16_t height)
{
    // SOF0-SOF2 and SOF9-SOF10.
    const auto isFrame = [](uint8_t m) { return (m >= 0xC0 && m <= 0xC2) || m == 0xC9 || m == 0xCA; };
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && isFrame(jpeg[i + 1])) {
            jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
            break;
        }
    return jpeg;
}

// Writes a WebP whose pixels cost no bits at all: each of the five prefix codes has a single
// symbol, so the decoder fills the picture with opaque black without reading more. The file is 30
// bytes long whatever the size. The sides take 14 bits each, so they must lie between 1 and 16384.
TBytes SolidWebpLosslessFixture(uint32_t width, uint32_t height)
{
    // The bit stream, least significant bit first.
    TBytes bits;
    size_t used = 0;
    const auto put = [&](uint32_t value, int count) {
        for (int i = 0; i < count; ++i, ++used) {
            // A new byte is started only when a bit needs it, so the stream ends with the byte
            // holding the last bit.
            if (used % 8 == 0)
                bits.push_back(0);
            bits.back() = uint8_t(bits.back() | ((value >> i) & 1) << (used % 8));
        }
    };
    put(0x2F, 8);        // signature
    put(width - 1, 14);  //
    put(height - 1, 14); //
    put(0, 1);           // no alpha
    put(0, 3);           // version 0
    put(0, 1);           // no transform
    put(0, 1);           // no colour cache
    put(0, 1);           // one set of codes for the whole image
    for (int code = 0; code < 5; ++code) {
        put(1, 1);       // a simple code
        put(0, 1);       // of one symbol
        if (code == 3) { // alpha 255
            // The first bit says that the symbol is stored in 8 bits; in the other branch a 0
            // there announces a one-bit symbol.
            put(1, 1), put(255, 8);
        } else { // green, red, blue 0; distance 0
            put(0, 1), put(0, 1);
        }
    }
    // The stream comes to 70 bits, thus 9 bytes, and RIFF chunks take an even space. The padding
    // byte is added before the length is written, so the chunk length counts it as well: 10.
    if (bits.size() % 2)
        bits.push_back(0);
    const auto le32 = [](TBytes& out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    TBytes webp{'R', 'I', 'F', 'F'};
    // The RIFF length leaves out its own first 8 bytes: 4 for the form name, 8 for the chunk
    // header and then the stream.
    le32(webp, uint32_t(4 + 8 + bits.size()));
    webp.insert(webp.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
    le32(webp, uint32_t(bits.size()));
    webp.insert(webp.end(), bits.begin(), bits.end());
    return webp;
}

// Decodes to B, G, R, A with alpha 255, so the result compares directly with an opaque source
// picture. Errors that the library treats as fatal end the process instead of returning false.
bool DecodeJpegIndependently(const TBytes& jpeg, TPicture& picture)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), (unsigned long)jpeg.size());
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Reading the header resets the output format to its default, so the choice is made after it
    // and before decompression starts.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    // The output dimensions are final only once decompression has started.
    picture = {int32_t(info.output_width), int32_t(info.output_height),
               std::vector<uint8_t>(size_t(info.output_width) * info.output_height * 4)};
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &picture.Pixels[size_t(info.output_scanline) * size_t(picture.Width) * 4];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// WebP

TBytes EncodeWebpLosslessFixture(const TPicture& picture)
{
    uint8_t* output = nullptr;
    // The simple lossless call uses the library's default of not preserving colours under alpha 0,
    // so pictures with fully transparent pixels may come back with other colours there. A failure
    // gives size 0 and thus an empty result.
    const size_t size = WebPEncodeLosslessBGRA(picture.Pixels.data(), picture.Width, picture.Height,
                                               picture.Width * 4, &output);
    TBytes out(output, output + size);
    WebPFree(output);
    return out;
}

TBytes EncodeWebpLossyFixture(const TPicture& picture, float quality)
{
    uint8_t* output = nullptr;
    const size_t size = WebPEncodeBGRA(picture.Pixels.data(), picture.Width, picture.Height,
                                       picture.Width * 4, quality, &output);
    TBytes out(output, output + size);
    WebPFree(output);
    return out;
}

// Encodes two frames that should have the same size, as the canvas is taken from the first. The
// animation repeats forever, which is what a loop count of 0 means.
TBytes EncodeWebpAnimationFixture(const TPicture& first, const TPicture& second, bool lossless)
{
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    options.anim_params.loop_count = 0;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(first.Width, first.Height, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = lossless ? 1 : 0;
    int timestamp = 0;
    for (const TPicture* p : {&first, &second}) {
        WebPPicture frame;
        WebPPictureInit(&frame);
        // Makes the import below fill the ARGB buffer; otherwise the pixels would be converted to
        // YUV first, which a lossless frame could not undo.
        frame.use_argb = 1;
        frame.width = p->Width;
        frame.height = p->Height;
        WebPPictureImportBGRA(&frame, p->Pixels.data(), p->Width * 4);
        WebPAnimEncoderAdd(encoder, &frame, timestamp, &config);
        WebPPictureFree(&frame);
        // Timestamps are start times, so the frames begin at 0 and 40 ms. The closing call without
        // a picture carries 110 ms and so gives the second frame its 70 ms.
        timestamp += p == &first ? 40 : 70;
    }
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    TBytes out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return out;
}

bool DecodeWebpIndependently(const TBytes& webp, TPicture& picture)
{
    int width = 0, height = 0;
    // The library allocates the pixels, so they are copied into the picture and released with
    // WebPFree.
    uint8_t* pixels = WebPDecodeBGRA(webp.data(), webp.size(), &width, &height);
    if (!pixels)
        return false;
    picture = {width, height, std::vector<uint8_t>(pixels, pixels + size_t(width) * size_t(height) * 4)};
    WebPFree(pixels);
    return true;
}

// GdkPixbuf savers

namespace {

// Saves a picture through the GdkPixbuf saver named by type, with one optional setting. Without
// alpha the fourth byte is dropped and not blended. A failed save gives an empty result.
TBytes SaveWithPixbuf(const TPicture& picture, bool alpha, const char* type, const char* key,
                      const char* value)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, picture.Width, picture.Height);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = alpha ? 4 : 3;
    guchar* target = gdk_pixbuf_get_pixels(pixbuf);
    for (int32_t y = 0; y < picture.Height; ++y)
        for (int32_t x = 0; x < picture.Width; ++x) {
            const uint32_t c = picture.At(x, y);
            // Rows in a pixbuf may be padded, so the row offset uses its stride: 5 pixels of 3
            // bytes take 15 bytes but commonly occupy 16.
            guchar* p = target + y * stride + x * channels;
            p[0] = guchar(c >> 16), p[1] = guchar(c >> 8), p[2] = guchar(c);
            if (alpha)
                p[3] = guchar(c >> 24);
        }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    // The options are a list ended by a null key, so passing a null key ends the list at once and
    // means no options.
    const gboolean ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, key, value, nullptr);
    g_clear_error(&error);
    g_object_unref(pixbuf);
    TBytes out;
    if (ok)
        out.assign(buffer, buffer + size);
    g_free(buffer);
    return out;
}

} // namespace

TBytes EncodeBmpFixture(const TPicture& picture)
{
    return SaveWithPixbuf(picture, false, "bmp", nullptr, nullptr);
}

// Joins icons saved one at a time into a single file, as each of those has a 6-byte header, one
// 16-byte directory entry and then its image at offset 22. The entries are copied and only their
// offsets rewritten. The count is stored in one byte here, so at most 255 pictures fit.
TBytes EncodeIcoFixture(const std::vector<TPicture>& entries)
{
    std::vector<TBytes> singles;
    for (const TPicture& p : entries)
        singles.push_back(SaveWithPixbuf(p, true, "ico", "depth", "32"));
    TBytes out{0, 0, 1, 0, uint8_t(entries.size()), 0};
    // Room for the whole directory is reserved first, so that the end of the buffer is the offset
    // of the next image: 38 for the first of two.
    out.resize(6 + 16 * entries.size());
    for (size_t i = 0; i < singles.size(); ++i) {
        const TBytes& s = singles[i];
        // Too short to hold a header and an entry means that saving this picture failed; the whole
        // icon is then given up.
        if (s.size() < 22)
            return {};
        const uint32_t offset = uint32_t(out.size());
        std::memcpy(&out[6 + 16 * i], &s[6], 16);
        std::memcpy(&out[6 + 16 * i + 12], &offset, 4);
        out.insert(out.end(), s.begin() + 22, s.end());
    }
    return out;
}

// Wraps ready-made RLE8 codes in a BMP header and a palette of 256 colours, without comparing the
// codes with the declared size. Colour 1 is red, colour 2 blue and the rest black. The codes start
// at 14 + 40 + 1024 = 1078.
TBytes BuildRleBmpFixture(int32_t width, int32_t height, const TBytes& runs)
{
    TBytes bmp(14 + 40 + 256 * 4);
    const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
    bmp[0] = 'B', bmp[1] = 'M';
    put32(2, uint32_t(bmp.size() + runs.size()));
    put32(10, uint32_t(bmp.size()));
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    bmp[26] = 1, bmp[28] = 8;
    put32(30, 1); // RLE8
    put32(34, uint32_t(runs.size()));
    put32(54 + 4, 0x00FF0000); // palette entries are B, G, R, 0
    put32(54 + 8, 0x000000FF);
    bmp.insert(bmp.end(), runs.begin(), runs.end());
    return bmp;
}

// Changes the count of palette colours in the bitmap header of a valid 32-bit icon. The image
// offset is read from the directory entry, and the count lies 32 bytes into the 40-byte bitmap
// header found there.
TBytes IconWithColoursFixture(uint32_t colours)
{
    TBytes ico = EncodeIcoFixture({MakePattern(16, 16, true)});
    uint32_t offset = 0;
    std::memcpy(&offset, &ico[6 + 12], 4);
    std::memcpy(&ico[offset + 32], &colours, 4);
    return ico;
}

// Writes one bit per pixel, set where the mean of red, green and blue is at least 128; alpha plays
// no part. Each row starts on a new byte, so 10 pixels take two bytes with the last six bits zero.
TBytes EncodeWbmpFixture(const TPicture& picture)
{
    TBytes out{0, 0};
    for (int32_t v : {picture.Width, picture.Height}) {
        // Sides are stored in groups of 7 bits, with the high bit marking that another byte
        // follows. A side of 200 becomes 0x81, 0x48. Two bytes are the most written here, so sides
        // may go up to 16383.
        if (v >= 128)
            out.push_back(uint8_t(0x80 | (v >> 7)));
        out.push_back(uint8_t(v & 0x7F));
    }
    for (int32_t y = 0; y < picture.Height; ++y) {
        uint8_t byte = 0;
        for (int32_t x = 0; x < picture.Width; ++x) {
            const uint32_t c = picture.At(x, y);
            if (((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) / 3 >= 128)
                byte |= uint8_t(0x80 >> (x & 7));
            if ((x & 7) == 7 || x == picture.Width - 1)
                out.push_back(byte), byte = 0;
        }
    }
    return out;
}

TBytes EncodeAvifLosslessFixture(const TPicture& picture)
{
    avifImage* image =
        avifImageCreate(uint32_t(picture.Width), uint32_t(picture.Height), 8, AVIF_PIXEL_FORMAT_YUV444);
    // The identity matrix stores the colour channels themselves as planes. Together with unreduced
    // 4:4:4 planes and the full range this avoids the rounding of a YUV conversion, which lossless
    // quantizers alone could not.
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
    image->yuvRange = AVIF_RANGE_FULL;
    // The library's RGB description takes a pointer to writable pixels, so it gets a copy of the
    // constant picture.
    std::vector<uint8_t> pixels = picture.Pixels;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_BGRA;
    rgb.depth = 8;
    rgb.pixels = pixels.data();
    rgb.rowBytes = uint32_t(picture.Width) * 4;
    TBytes out;
    if (avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK) {
        avifEncoder* encoder = avifEncoderCreate();
        encoder->minQuantizer = encoder->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
        encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
        encoder->speed = AVIF_SPEED_FASTEST;
        avifRWData data = AVIF_DATA_EMPTY;
        if (avifEncoderWrite(encoder, image, &data) == AVIF_RESULT_OK)
            out.assign(data.data, data.data + data.size);
        avifRWDataFree(&data);
        avifEncoderDestroy(encoder);
    }
    avifImageDestroy(image);
    return out;
}

// Collects everything the encoder has to give, doubling the buffer whenever it runs full. The
// encoder's input must have been closed first for the final status to be success; any other final
// status gives an empty result.
TBytes JxlEncoderOutputFixture(JxlEncoder* encoder)
{
    TBytes out(4096);
    uint8_t* next = out.data();
    size_t avail = out.size();
    JxlEncoderStatus status;
    while ((status = JxlEncoderProcessOutput(encoder, &next, &avail)) == JXL_ENC_NEED_MORE_OUTPUT) {
        const size_t used = size_t(next - out.data());
        out.resize(out.size() * 2);
        // The resize may have moved the buffer, so the write position is rebuilt from the number
        // of bytes already used.
        next = out.data() + used;
        avail = out.size() - used;
    }
    out.resize(status == JXL_ENC_SUCCESS ? size_t(next - out.data()) : 0);
    return out;
}

// Effort 0 is not passed on to the encoder, which therefore keeps its own default.
TBytes EncodeJxlLosslessFixture(const TPicture& picture)
{
    return EncodeJxlLosslessAtEffortFixture(picture, 0);
}

namespace {

TBytes EncodeJxl(const TPicture& picture, int effort, bool lossless)
{
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(picture.Width);
    info.ysize = uint32_t(picture.Height);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.num_extra_channels = 1;
    info.alpha_bits = 8;
    // Lossless coding needs the original colour profile kept; otherwise the samples would be
    // converted to the codec's internal colour space.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    TBytes out;
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    if (JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS &&
        JxlEncoderSetColorEncoding(encoder, &colour) == JXL_ENC_SUCCESS) {
        JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
        if (lossless)
            JxlEncoderSetFrameLossless(settings, JXL_TRUE);
        else
            JxlEncoderSetFrameDistance(settings, 1.0f);
        if (effort > 0)
            JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, effort);
        // JPEG XL takes R, G, B, A, so red and blue are exchanged in a copy and the caller's
        // picture stays untouched.
        std::vector<uint8_t> rgba = picture.Pixels;
        for (size_t i = 0; i < rgba.size(); i += 4)
            std::swap(rgba[i], rgba[i + 2]);
        const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        if (JxlEncoderAddImageFrame(settings, &format, rgba.data(), rgba.size()) == JXL_ENC_SUCCESS) {
            // Tells the encoder that no more frames follow; without it the output loop could not
            // reach the success status.
            JxlEncoderCloseInput(encoder);
            out = JxlEncoderOutputFixture(encoder);
        }
    }
    JxlEncoderDestroy(encoder);
    return out;
}

} // namespace

TBytes EncodeJxlLosslessAtEffortFixture(const TPicture& picture, int effort)
{
    return EncodeJxl(picture, effort, true);
}

TBytes EncodeJxlLossyFixture(const TPicture& picture, int effort)
{
    return EncodeJxl(picture, effort, false);
}

// GIF

namespace {

// The library's write callback: the byte vector handed to EGifOpen arrives as UserData. A return
// value smaller than size would count as a write error.
int AppendGif(GifFileType* gif, const GifByteType* data, int size)
{
    auto* out = static_cast<TBytes*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}

} // namespace

namespace {

// The palette (colours 0xRRGGBB) as a colour map of a power of two of
// entries, bits their number's logarithm.
ColorMapObject* GifPaletteMap(const std::vector<uint32_t>& palette, int& bits)
{
    // Starts at one bit, so even a single colour gets a map of two entries; three colours give 2
    // bits and four entries. The unused entries are black. The palette may hold at most 256
    // colours, the limit of a GIF map.
    bits = 1;
    while ((1 << bits) < int(palette.size()))
        ++bits;
    std::vector<GifColorType> colours(size_t(1) << bits, GifColorType{0, 0, 0});
    for (size_t i = 0; i < palette.size(); ++i)
        colours[i] = {GifByteType(palette[i] >> 16), GifByteType(palette[i] >> 8), GifByteType(palette[i])};
    return GifMakeMapObject(1 << bits, colours.data());
}

} // namespace

// Writes the frames in order, each with its own control block and all sharing the global palette.
// A transparentIndex of -1 means no transparent colour. Each frame must supply Width * Height
// indexes that lie within the palette, and its delay counts in hundredths of a second.
TBytes EncodeGifFixture(int width, int height, const std::vector<uint32_t>& palette, int transparentIndex,
                        const std::vector<TGifFrameSpec>& frames)
{
    TBytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGif, &error);
    int bits = 0;
    ColorMapObject* map = GifPaletteMap(palette, bits);
    // Chooses the 89a version, which control blocks belong to; it must be set before the screen
    // descriptor because the signature is written with it.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, bits, 0, map);
    for (const TGifFrameSpec& f : frames) {
        GraphicsControlBlock control{f.Disposal, false, f.Delay, transparentIndex};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        // A control block applies to the image that follows it, so it is written before the image
        // descriptor.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        EGifPutImageDesc(gif, f.Left, f.Top, f.Width, f.Height, false, nullptr);
        std::vector<GifPixelType> row(size_t(f.Width));
        for (int y = 0; y < f.Height; ++y) {
            // EGifPutLine takes writable pixels, so each row goes through a buffer of its own.
            std::memcpy(row.data(), &f.Indexes[size_t(y) * size_t(f.Width)], size_t(f.Width));
            EGifPutLine(gif, row.data(), f.Width);
        }
    }
    EGifCloseFile(gif, &error);
    // The library made its own copy of the map for the screen descriptor, so this one remains ours
    // to free.
    GifFreeMapObject(map);
    return out;
}

// Pictures whose header declares more than their data can give

namespace {

// Writes the lowest bytes of the value, lowest first, and drops the rest: 299 in 3 bytes becomes
// 0x2B, 1, 0.
void PutLE(TBytes& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A chunk of a RIFF file: type, length, body padded to an even length.
TBytes RiffChunk(const char* type, const TBytes& body)
{
    TBytes chunk(type, type + 4);
    // The length is that of the body without padding, so a body of 5 bytes states 5 while the
    // chunk takes 14.
    PutLE(chunk, uint32_t(body.size()), 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    if (body.size() % 2)
        chunk.push_back(0);
    return chunk;
}

TBytes RiffWebp(const TBytes& chunks)
{
    TBytes webp{'R', 'I', 'F', 'F'};
    PutLE(webp, uint32_t(4 + chunks.size()), 4);
    webp.insert(webp.end(), {'W', 'E', 'B', 'P'});
    webp.insert(webp.end(), chunks.begin(), chunks.end());
    return webp;
}

// The chunks of a WebP file after its RIFF header.
TBytes WebpChunks(const TBytes& webp)
{
    // The input must hold at least the 12 bytes of RIFF, length and WEBP.
    return TBytes(webp.begin() + 12, webp.end());
}

} // namespace

// Encodes ten equal frames and then copies the file block by block, adding padding zero bytes
// behind the coded data of each image. A decoder has met the end code by then, so the file grows
// without any pixel changing.
TBytes PaddedGifFixture(uint16_t width, uint16_t height, int frameSide, size_t padding)
{
    const std::vector<TGifFrameSpec> frames(
        10,
        {0, 0, frameSide, frameSide, TBytes(size_t(frameSide) * size_t(frameSide), 1), DISPOSE_DO_NOT, 2});
    const TBytes gif = EncodeGifFixture(width, height, {0xFF0000, 0x00FF00}, -1, frames);
    // The screen with its global palette, then blocks: extensions (0x21,
    // label, sub-blocks), images (0x2C, descriptor, local palette, code
    // size, sub-blocks) and the trailer.
    size_t at = 13 + (gif[10] & 0x80 ? size_t(3) << ((gif[10] & 7) + 1) : 0);
    TBytes out(gif.begin(), gif.begin() + std::ptrdiff_t(at));
    // Copies sub-blocks up to the empty one that ends them, then adds the padding as further
    // sub-blocks and writes the ending itself. Both cases leave at behind the original ending. A
    // padding of 600 becomes blocks of 250, 250 and 100.
    const auto copySubBlocks = [&](bool pad) {
        while (gif[at] != 0) {
            out.insert(out.end(), gif.begin() + std::ptrdiff_t(at),
                       gif.begin() + std::ptrdiff_t(at + 1 + gif[at]));
            at += 1 + size_t(gif[at]);
        }
        for (size_t left = pad ? padding : 0; left > 0;) {
            const size_t n = std::min<size_t>(left, 250);
            out.push_back(uint8_t(n));
            out.insert(out.end(), n, 0);
            left -= n;
        }
        out.push_back(0);
        ++at;
    };
    // Stops at the trailer, which is written again after the loop. A block that is no extension is
    // taken for an image, as the encoder puts nothing else here.
    while (at < gif.size() && gif[at] != 0x3B) {
        if (gif[at] == 0x21) {
            out.insert(out.end(), gif.begin() + std::ptrdiff_t(at), gif.begin() + std::ptrdiff_t(at + 2));
            at += 2;
            copySubBlocks(false);
        } else {
            // The descriptor takes 10 bytes and the code size one; a local palette, flagged in the
            // descriptor's last byte, adds 3 bytes per colour.
            const size_t head = 11 + (gif[at + 9] & 0x80 ? size_t(3) << ((gif[at + 9] & 7) + 1) : 0);
            out.insert(out.end(), gif.begin() + std::ptrdiff_t(at), gif.begin() + std::ptrdiff_t(at + head));
            at += head;
            copySubBlocks(true);
        }
    }
    out.push_back(0x3B);
    return out;
}

// An animated WebP of a canvas of width x height whose one frame is a
// lossless 1 x 1 picture at its top left.
TBytes WebpAnimationOfOnePixelFixture(uint32_t width, uint32_t height, size_t imageBytes)
{
    // The extended header stores both canvas sides less one in 3 bytes each, so they must be at
    // least 1.
    TBytes vp8x = {0x02, 0, 0, 0}; // animation
    PutLE(vp8x, width - 1, 3);
    PutLE(vp8x, height - 1, 3);
    TBytes anim;
    PutLE(anim, 0, 4); // background
    PutLE(anim, 0, 2); // loops
    // The frame's left and top offsets, 3 bytes each, place it at the corner.
    TBytes frame = {0, 0, 0, 0, 0, 0};
    PutLE(frame, 0, 3);   // width - 1
    PutLE(frame, 0, 3);   // height - 1
    PutLE(frame, 100, 3); // duration
    frame.push_back(0);
    TBytes image = EncodeWebpLosslessFixture(TPicture{1, 1, {0, 0, 0xFF, 0xFF}});
    // The VP8L chunk (after the RIFF header) runs to the end: zeros after
    // its coded bits are read as nothing.
    uint32_t length = 0;
    std::memcpy(&length, &image[16], 4);
    // An imageBytes no larger than the encoded stream leaves the image as it is. Otherwise the
    // stream is extended, and the chunk and RIFF lengths are both rewritten to agree with it; 20
    // is the RIFF header plus the chunk header.
    if (length < imageBytes) {
        image.resize(20 + imageBytes, 0);
        const uint32_t chunk = uint32_t(imageBytes), riff = uint32_t(image.size() - 8);
        std::memcpy(&image[16], &chunk, 4);
        std::memcpy(&image[4], &riff, 4);
    }
    // A frame holds the image chunk directly after its 16-byte header, so the RIFF header of the
    // still picture must go.
    const TBytes pixel = WebpChunks(image);
    frame.insert(frame.end(), pixel.begin(), pixel.end());
    TBytes chunks = RiffChunk("VP8X", vp8x);
    for (const TBytes& c : {RiffChunk("ANIM", anim), RiffChunk("ANMF", frame)})
        chunks.insert(chunks.end(), c.begin(), c.end());
    return RiffWebp(chunks);
}

// A GIF of a width × height screen whose one frame, frameWidth × 1 at its
// top left, is coded by hand: clears clear codes, then one literal code of
// index 0 for each of its pixels, each pair after a clear code, then the
// end code (codes of 3 bits: a minimum code size of 2).
TBytes GifOfClearCodesFixture(uint16_t width, uint16_t height, uint16_t frameWidth, size_t clears)
{
    TBytes gif = {'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                  uint8_t(height >> 8), 0x80, 0, 0,
                  // two colours: red, green
                  0xFF, 0, 0, 0, 0xFF, 0,
                  // the frame's descriptor, then its code size
                  0x2C, 0, 0, 0, 0, uint8_t(frameWidth), uint8_t(frameWidth >> 8), 1, 0, 0, 2};
    constexpr uint32_t kClear = 4, kEnd = 5, kBits = 3;
    TBytes codes;
    uint32_t held = 0, heldBits = 0;
    // Packs codes from the lowest bit up and gives out a byte as soon as eight bits are held.
    // Three clear codes make 4 + 32 + 256 = 0x124: byte 0x24 goes out and one bit stays held.
    const auto put = [&](uint32_t code) {
        held |= code << heldBits;
        for (heldBits += kBits; heldBits >= 8; heldBits -= 8, held >>= 8)
            codes.push_back(uint8_t(held));
    };
    for (size_t i = 0; i < clears; ++i)
        put(kClear);
    // After a clear code, two codes keep the code table below 8 entries,
    // so every code stays 3 bits wide.
    for (uint16_t x = 0; x < frameWidth; ++x) {
        // Resets the table before each pair of pixels, so a width of 3 is coded as clear, 0, 0,
        // clear, 0.
        if (x % 2 == 0)
            put(kClear);
        put(0);
    }
    put(kEnd);
    // The last bits rarely fill a byte; the remainder goes out with zeros above it.
    if (heldBits > 0)
        codes.push_back(uint8_t(held));
    // A sub-block states its length in one byte, so 255 bytes is the most it can hold.
    for (size_t at = 0; at < codes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, codes.size() - at);
        gif.push_back(uint8_t(n));
        gif.insert(gif.end(), codes.begin() + std::ptrdiff_t(at), codes.begin() + std::ptrdiff_t(at + n));
    }
    gif.push_back(0);
    gif.push_back(0x3B);
    return gif;
}

// A still WebP of width x height in the extended form, its image followed
// by a metadata chunk of bytes bytes.
TBytes WebpWithMetadataFixture(const TBytes& webp, uint32_t width, uint32_t height, size_t bytes)
{
    TBytes vp8x = {0x08, 0, 0, 0}; // EXIF metadata
    PutLE(vp8x, width - 1, 3);
    PutLE(vp8x, height - 1, 3);
    TBytes chunks = RiffChunk("VP8X", vp8x);
    // The given file must be in the simple form, because its chunks are placed as they are behind
    // the new extended header, which has to come first.
    const TBytes image = WebpChunks(webp), exif = RiffChunk("EXIF", TBytes(bytes, 'x'));
    chunks.insert(chunks.end(), image.begin(), image.end());
    chunks.insert(chunks.end(), exif.begin(), exif.end());
    return RiffWebp(chunks);
}

// A lossy WebP of 16 x 16 whose frame header then claims width x height.
TBytes LossyWebpClaimingFixture(uint16_t width, uint16_t height)
{
    // An opaque picture is encoded in the simple form, which puts the VP8 chunk right behind the
    // RIFF header; the fixed offset below depends on that.
    TBytes webp = EncodeWebpLossyFixture(MakeGradient(16, 16), 75);
    // The VP8 chunk's frame tag (3 bytes), start code (3), then the sides.
    const size_t sides = 12 + 8 + 6;
    // Each side is 14 bits with two scaling bits above it, low byte first, so values up to 16383
    // state a plain size.
    webp[sides] = uint8_t(width), webp[sides + 1] = uint8_t(width >> 8);
    webp[sides + 2] = uint8_t(height), webp[sides + 3] = uint8_t(height >> 8);
    return webp;
}

// An AVIF whose image spatial extents box claims width x height.
TBytes AvifClaimingFixture(TBytes avif, uint32_t width, uint32_t height)
{
    const char* ispe = "ispe";
    // Finds the box by its type and changes only the first one. From the type on it needs 16
    // bytes: type, version with flags, width and height. If the box is absent or cut short the
    // result is empty.
    const auto at = std::search(avif.begin(), avif.end(), ispe, ispe + 4);
    if (at == avif.end() || avif.end() - at < 16)
        return {};
    const size_t sides = size_t(at - avif.begin()) + 8; // after the version and flags
    for (int i = 0; i < 4; ++i) {
        // Box numbers have their highest byte first, the reverse of the WebP and GIF fields
        // patched elsewhere.
        avif[sides + size_t(i)] = uint8_t(width >> (24 - 8 * i));
        avif[sides + 4 + size_t(i)] = uint8_t(height >> (24 - 8 * i));
    }
    return avif;
}

// Describes a red bar, 1 wide and 4 high, on an 80 x 4 canvas. It moves evenly from x = 0 at frame
// 0 to x = 60 at frame 60, so its left edge equals the frame number: at frame 25 it covers column
// 25. This lets a rendered picture show which frame was drawn.
std::string LottieBarFixture(double in, double out, double fps)
{
    const auto num = [](double v) {
        char text[32];
        // to_chars ignores the locale, so the decimal point stays a point as JSON needs, and it
        // writes the shortest exact form: 30 as 30, 29.97 as 29.97.
        return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
    };
    return "{\"v\":\"5.5.2\",\"fr\":" + num(fps) + ",\"ip\":" + num(in) + ",\"op\":" + num(out) +
           ",\"w\":80,\"h\":4,\"layers\":[{\"ddd\":0,\"ind\":1,\"ty\":4,\"nm\":\"bar\",\"sr\":1,"
           "\"ks\":{\"o\":{\"a\":0,\"k\":100},\"r\":{\"a\":0,\"k\":0},"
           "\"p\":{\"a\":1,\"k\":[{\"t\":0,\"s\":[0,2,0],\"e\":[60,2,0],\"i\":{\"x\":[1],\"y\":[1]},"
           "\"o\":{\"x\":[0],\"y\":[0]}},{\"t\":60}]},"
           "\"a\":{\"a\":0,\"k\":[0,0,0]},\"s\":{\"a\":0,\"k\":[100,100,100]}},\"ao\":0,"
           "\"shapes\":[{\"ty\":\"gr\",\"it\":[{\"ty\":\"rc\",\"d\":1,\"s\":{\"a\":0,\"k\":[1,4]},"
           "\"p\":{\"a\":0,\"k\":[0.5,0]},\"r\":{\"a\":0,\"k\":0}},"
           "{\"ty\":\"fl\",\"c\":{\"a\":0,\"k\":[1,0,0,1]},\"o\":{\"a\":0,\"k\":100}},"
           "{\"ty\":\"tr\",\"p\":{\"a\":0,\"k\":[0,0]},\"a\":{\"a\":0,\"k\":[0,0]},\"s\":{\"a\":0,\"k\":[100,"
           "100]},"
           "\"r\":{\"a\":0,\"k\":0},\"o\":{\"a\":0,\"k\":100}}]}],\"ip\":0,\"op\":1000,\"st\":0,\"bm\":0}]}";
}

// Nests compositions inside each other, each with a half-transparent blue square over the whole
// canvas. With two levels, c0 holds c1 and a square, c1 holds only a square, and the root shows
// c0. levels must be at least 1, since the root refers to c0 in any case.
std::string NestedSquaresFixture(int side, int levels, int fps)
{
    const std::string s = std::to_string(side), half = std::to_string(side / 2);
    const auto transform = [](int opacity) {
        return R"("ks":{"o":{"a":0,"k":)" + std::to_string(opacity) +
               R"(},"r":{"a":0,"k":0},"p":{"a":0,"k":[0,0,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}})";
    };
    const auto precomp = [&](int level) {
        // An opacity of 90 applies to the nested composition as a whole, so its content has to be
        // combined before it is blended into its parent.
        return R"({"ddd":0,"ind":1,"ty":0,"refId":"c)" + std::to_string(level) + R"(",)" + transform(90) +
               R"(,"w":)" + s + R"(,"h":)" + s + R"(,"ao":0,"ip":0,"op":60,"st":0,"bm":0})";
    };
    const std::string square =
        R"({"ddd":0,"ind":2,"ty":4,"sr":1,)" + transform(100) +
        R"(,"ao":0,"shapes":[{"ty":"rc","d":1,"s":{"a":0,"k":[)" + s + "," + s + R"(]},"p":{"a":0,"k":[)" +
        half + "," + half +
        R"(]},"r":{"a":0,"k":0}},{"ty":"fl","c":{"a":0,"k":[0,0,1,1]},"o":{"a":0,"k":50}}],)"
        R"("ip":0,"op":60,"st":0,"bm":0})";
    std::string assets;
    // The innermost composition leaves out the reference to a next one, which ends the chain.
    for (int level = 0; level < levels; ++level)
        assets += (level ? "," : "") + (R"({"id":"c)" + std::to_string(level) + R"(","layers":[)") +
                  (level + 1 < levels ? precomp(level + 1) + "," : "") + square + "]}";
    return R"({"v":"5.5.2","fr":)" + std::to_string(fps) + R"(,"ip":0,"op":60,"w":)" + s + R"(,"h":)" + s +
           R"(,"assets":[)" + assets + R"(],"layers":[)" + precomp(0) + "]}";
}

// Pictures whose decoders' own buffers would exceed what they hold

TBytes WebpFrameClaimingCanvasFixture(uint32_t side, size_t imageBytes)
{
    // Starts from an animation whose frame is truly 1 x 1 and enlarges only the size stated in the
    // frame header. The image chunk inside still says 1 x 1.
    TBytes webp = WebpAnimationOfOnePixelFixture(side, side, imageBytes);
    const char* anmf = "ANMF";
    const auto at = std::search(webp.begin(), webp.end(), anmf, anmf + 4);
    // After the chunk's header, the frame's offsets (3 bytes each), then its
    // width and height less one.
    const size_t sides = size_t(at - webp.begin()) + 8 + 6;
    // Both sides are stored less one in 3 bytes, low byte first: 1000 becomes 0xE7, 3, 0.
    for (size_t i = 0; i < 3; ++i) {
        webp[sides + i] = uint8_t((side - 1) >> (8 * i));
        webp[sides + 3 + i] = uint8_t((side - 1) >> (8 * i));
    }
    return webp;
}

TBytes GifOfOneColourFrameFixture(uint16_t screenWidth, uint16_t screenHeight, uint16_t frameSide,
                                  bool interlaced)
{
    TBytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGif, &error);
    GifColorType colours[2] = {{0xFF, 0, 0}, {0, 0xFF, 0}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifSetGifVersion(gif, true);
    // The encoder is given a screen that just fits the frame; the wanted screen size is patched in
    // after closing, so it may be smaller than the frame.
    EGifPutScreenDesc(gif, frameSide, frameSide, 1, 0, map);
    EGifPutImageDesc(gif, 0, 0, frameSide, frameSide, interlaced, nullptr);
    // All rows are the same, so writing them from top to bottom is also right for an interlaced
    // frame, where the order differs.
    std::vector<GifPixelType> row(frameSide, 1);
    for (int y = 0; y < frameSide; ++y)
        EGifPutLine(gif, row.data(), frameSide);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    out[6] = uint8_t(screenWidth), out[7] = uint8_t(screenWidth >> 8);
    out[8] = uint8_t(screenHeight), out[9] = uint8_t(screenHeight >> 8);
    return out;
}

TBytes EncodeGifPastScreenFixture(int width, int height, const std::vector<uint32_t>& palette,
                                  int transparentIndex, const std::vector<TGifFrameSpec>& frames,
                                  bool interlaced)
{
    // The library gets a screen large enough for every frame, while the requested and possibly
    // smaller one is written over it at the end. Frames can thus reach past the final screen.
    int right = width, bottom = height;
    for (const TGifFrameSpec& f : frames)
        right = std::max(right, f.Left + f.Width), bottom = std::max(bottom, f.Top + f.Height);
    TBytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGif, &error);
    int bits = 0;
    ColorMapObject* map = GifPaletteMap(palette, bits);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, right, bottom, bits, 0, map);
    // Interlaced rows are written 0, 8, 16, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (const TGifFrameSpec& f : frames) {
        GraphicsControlBlock control{f.Disposal, false, f.Delay, transparentIndex};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        EGifPutImageDesc(gif, f.Left, f.Top, f.Width, f.Height, interlaced, nullptr);
        std::vector<GifPixelType> row(size_t(f.Width));
        // The row's place in the picture picks its indexes, so the source stays in normal order.
        // An interlaced frame of 10 rows is written as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
            for (int y = interlaced ? kStart[pass] : 0; y < f.Height; y += interlaced ? kStep[pass] : 1) {
                std::memcpy(row.data(), &f.Indexes[size_t(y) * size_t(f.Width)], size_t(f.Width));
                EGifPutLine(gif, row.data(), f.Width);
            }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    // The screen's width and height follow the 6-byte signature, low byte first.
    out[6] = uint8_t(width), out[7] = uint8_t(width >> 8);
    out[8] = uint8_t(height), out[9] = uint8_t(height >> 8);
    return out;
}

// Makes a PNG of one grey pixel with count text chunks, zTXt and iTXt in turn. The text is a
// single repeated letter and shrinks very far, so a small file unpacks to count * textBytes of
// text.
TBytes PngWithCompressedTextFixture(int count, size_t textBytes)
{
    const TBytes text(textBytes, 'a');
    uLongf length = compressBound(uLong(text.size()));
    // Compressed only once; all chunks carry the same packed bytes.
    TBytes packed(length);
    compress2(packed.data(), &length, text.data(), uLong(text.size()), Z_BEST_COMPRESSION);
    packed.resize(length);
    std::vector<TPngChunkSpec> chunks;
    for (int i = 0; i < count; ++i) {
        // zTXt: keyword, NUL, method 0, the text deflated. iTXt: keyword,
        // NUL, compressed (1), method 0, empty language tag and translated
        // keyword (each NUL-ended), the text deflated.
        TBytes body = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
        const bool international = i % 2 == 1;
        if (international)
            body.insert(body.end(), {1, 0, 0, 0});
        else
            body.push_back(0);
        body.insert(body.end(), packed.begin(), packed.end());
        chunks.push_back({international ? "iTXt" : "zTXt", body});
    }
    return BuildPngFixture(1, 1, 8, 0, {0, 0x80}, chunks);
}

// Wraps a whole PNG file as the single image of an icon. The directory states side for both
// dimensions regardless of what the PNG says, and in this format a 0 there stands for 256.
TBytes IcoOfPngFixture(const TBytes& png, uint8_t side)
{
    TBytes ico = {0, 0, 1, 0, 1, 0, side, side, 0, 0, 1, 0, 32, 0};
    PutLE(ico, uint32_t(png.size()), 4);
    // The header of 6 bytes and one entry of 16 put the image at offset 22.
    PutLE(ico, 22, 4);
    ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}
