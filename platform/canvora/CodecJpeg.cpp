// JPEG through libjpeg-turbo. The library reports errors by longjmp, so the
// routines that call it hold no C++ objects while it runs.
//
// A progressive image is decoded through a buffer of all its coefficients
// (two bytes per sample), whatever the output: the header's sampling says
// how large it is, and one beyond kJpegMaxWorkingBytes is refused when the
// codec is made (the library is held to the same figure). Its scans each
// pass over that buffer, so the decoding fails past kJpegMaxScans scans, or
// earlier for a large image: past as many as keep the scans' passes within
// kJpegMaxScanBytes, but never below kJpegMinScans (encoders write about
// ten).
//
// The size is answered from the header, so the header must not declare more
// blocks than the entropy-coded data (all scans', markers and tables left
// out) can give, or the caller pays for its pixels first. Huffman codes
// take at least a bit a block for the DC coefficient: two bits (the DC and
// the end of the block) in a sequential image, one in a progressive one,
// whose first DC scans code every block and whose AC scans may skip runs of
// blocks. Arithmetic coding has no such floor (a flat picture of any size
// takes about 200 bytes), and its decoder reads zeros, without a warning,
// once the data end: any bytes give a whole picture. So an arithmetic-coded
// image is held to a size of its own, kCanvoraFreePixels, whatever its
// length.
#include "platform/canvora/CanvoraCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
// The message codes (JWRN_JPEG_EOF) come with the library's error header.
#include <jerror.h>

namespace {

constexpr uint64_t kJpegMaxWorkingBytes = 128ull << 20;
constexpr int kJpegMaxScans = 500;
constexpr int kJpegMinScans = 32;
constexpr uint64_t kJpegMaxScanBytes = 4ull << 30;
// Two bits a block at the least in a sequential image, one in a
// progressive one.
constexpr uint64_t kJpegBlocksPerByte = 4;
constexpr uint64_t kJpegProgressiveBlocksPerByte = 8;

struct TJpegError
{
    jpeg_error_mgr Manager;
    jmp_buf Jump;
    bool Truncated;
    int MaxScans;
};

void JpegFail(j_common_ptr info)
{
    longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1);
}

// Warnings are not printed; data that ends early counts as a failure.
void JpegMessage(j_common_ptr info, int level)
{
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    if (level < 0 && error->Manager.msg_code == JWRN_JPEG_EOF)
        error->Truncated = true;
}

void JpegSilence(j_common_ptr) {}

void JpegProgress(j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number >
                                     reinterpret_cast<TJpegError*>(info->err)->MaxScans)
        JpegFail(info);
}

// The coefficient buffer of a progressive image, known once the header is
// read: each component's blocks of 64 two-byte samples.
uint64_t ProgressiveBytes(const jpeg_decompress_struct& info)
{
    if (!info.progressive_mode)
        return 0;
    uint64_t bytes = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info& c = info.comp_info[i];
        const uint64_t rows = (uint64_t(c.height_in_blocks) + uint64_t(c.v_samp_factor) - 1) /
                              uint64_t(c.v_samp_factor) * uint64_t(c.v_samp_factor);
        bytes += uint64_t(c.width_in_blocks) * rows * DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
}

void InitError(jpeg_decompress_struct& info, TJpegError& error)
{
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegFail;
    error.Manager.emit_message = JpegMessage;
    error.Manager.output_message = JpegSilence;
    error.Truncated = false;
    error.MaxScans = kJpegMaxScans;
}

// The scans a progressive image of that many coefficient bytes may have.
int ScanLimit(uint64_t coefficientBytes)
{
    if (coefficientBytes == 0)
        return kJpegMaxScans;
    return int(std::clamp<uint64_t>(kJpegMaxScanBytes / coefficientBytes, kJpegMinScans, kJpegMaxScans));
}

// The entropy-coded bytes from the first scan's data to the end of the
// image: the bytes between markers, less the stuffed zero after each 0xFF.
// Restart markers lie inside the data; another segment between scans (a
// further scan's header, tables) is skipped by its length.
uint64_t EntropyBytes(const uint8_t* at, const uint8_t* end)
{
    uint64_t bytes = 0;
    while (at < end) {
        if (*at != 0xFF) {
            ++bytes, ++at;
            continue;
        }
        if (end - at < 2)
            break;
        const uint8_t marker = at[1];
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
            ++bytes, at += 2;
            continue;
        }
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9 || end - at < 4)
            break;
        at += 2 + size_t(at[2] << 8 | at[3]);
    }
    return bytes;
}

// Whether the entropy-coded data of the image can give the blocks (or for
// arithmetic coding, the pixels) its header declares; the header has just
// been read, so the source stands at the first scan's data.
bool DataHoldsBlocks(const jpeg_decompress_struct& info, const uint8_t* data, size_t size)
{
    const uint8_t* scan = data + (size - info.src->bytes_in_buffer);
    const uint64_t bytes = EntropyBytes(scan, data + size);
    if (info.arith_code)
        return uint64_t(info.image_width) * uint64_t(info.image_height) <= kCanvoraFreePixels;
    uint64_t blocks = 0;
    for (int i = 0; i < info.num_components; ++i)
        blocks += uint64_t(info.comp_info[i].width_in_blocks) * uint64_t(info.comp_info[i].height_in_blocks);
    return bytes * (info.progressive_mode ? kJpegProgressiveBlocksPerByte : kJpegBlocksPerByte) >= blocks;
}

// Reads the header: the size. False when it is not a readable JPEG header,
// a progressive image needs too much working memory or the data cannot
// give what the header declares.
bool ReadJpegHeader(const uint8_t* data, size_t size, int64_t& width, int64_t& height)
{
    jpeg_decompress_struct info;
    TJpegError error;
    InitError(info, error);
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, (unsigned long)size);
    jpeg_read_header(&info, TRUE);
    width = info.image_width;
    height = info.image_height;
    const bool within = ProgressiveBytes(info) <= kJpegMaxWorkingBytes && DataHoldsBlocks(info, data, size);
    jpeg_destroy_decompress(&info);
    return within;
}

// CMYK as Adobe writes it (inverted) or plain, to B, G, R, A in place.
void CmykRowToBgra(uint8_t* row, int32_t width, bool inverted)
{
    for (int32_t x = 0; x < width; ++x, row += 4) {
        unsigned c = row[0], m = row[1], y = row[2], k = row[3];
        if (!inverted)
            c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        row[0] = uint8_t(y * k / 255);
        row[1] = uint8_t(m * k / 255);
        row[2] = uint8_t(c * k / 255);
        row[3] = 255;
    }
}

bool DecodeJpeg(const uint8_t* data, size_t size, int32_t width, int32_t height, uint8_t* out)
{
    jpeg_decompress_struct info;
    TJpegError error;
    InitError(info, error);
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = long(kJpegMaxWorkingBytes);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = JpegProgress;
    info.progress = &progress;
    jpeg_mem_src(&info, data, (unsigned long)size);
    jpeg_read_header(&info, TRUE);
    error.MaxScans = ScanLimit(ProgressiveBytes(info));
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    if (int32_t(info.output_width) != width || int32_t(info.output_height) != height ||
        info.output_components != 4) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height && !error.Truncated) {
        JSAMPROW row = out + size_t(info.output_scanline) * size_t(width) * 4;
        jpeg_read_scanlines(&info, &row, 1);
        if (cmyk)
            CmykRowToBgra(row, width, info.saw_Adobe_marker);
    }
    const bool ok = !error.Truncated;
    if (ok)
        jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return ok;
}

struct TJpegCodec : CanvoraCodec
{
    const uint8_t* Data = nullptr;
    size_t Size = 0;

    bool DecodeFrame(int32_t, uint8_t* out) override { return DecodeJpeg(Data, Size, Width, Height, out); }
};

} // namespace

TCodecPtr CreateJpegCodec(const uint8_t* data, size_t size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return nullptr;
    int64_t width = 0, height = 0;
    if (!ReadJpegHeader(data, size, width, height) || !CanvoraSizeAllowed(width, height))
        return nullptr;
    auto codec = std::make_unique<TJpegCodec>();
    codec->Data = data;
    codec->Size = size;
    codec->Width = int32_t(width);
    codec->Height = int32_t(height);
    codec->EncodedFormat = kCanvoraCodecJpeg;
    codec->AlphaType = kCanvoraAlphaOpaque;
    return codec;
}
