/*
 * Repackages a delta between two layouts that differ in their magic and in whether the three
 * blocks are bzip2 streams. Each conversion checks the header, recodes the control, diff and extra
 * blocks one by one, and then writes a new header with the new lengths of the first two. The extra
 * block has no length field: it is whatever follows the other two. The contents of the blocks are
 * not examined.
 */
#include "updatelib/generator/BsdiffFormat.h"

#include "updatelib/DeltaPatch.h"

#include <bzlib.h>

#include <cstring>
#include <stdexcept>

namespace {

constexpr char BsdiffMagic[8] = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0'};

CBytes Compress(const uint8_t* data, size_t size)
{
    // bzip2's documented worst case: 1 % more than the input plus 600 bytes.
    CBytes out(size + size / 100 + 601);
    // Holds the room on the way in and the compressed length on the way out.
    auto outLength = unsigned(out.size());
    int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &outLength,
                                      const_cast<char*>(reinterpret_cast<const char*>(data)), unsigned(size),
                                      9, 0, 0);
    if (rc != BZ_OK)
        throw std::runtime_error("bzip2 compression failed");
    out.resize(outLength);
    return out;
}

CBytes Decompress(const uint8_t* data, size_t size)
{
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2 init failed");
    // Only a first guess, 1424 bytes for an input of 100; the loop doubles it when it is full.
    CBytes out(size * 4 + 1024);
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    stream.avail_in = unsigned(size);
    size_t produced = 0;
    int rc;
    for (;;) {
        // Set anew on each pass, because the resize below may have moved the buffer.
        stream.next_out = reinterpret_cast<char*>(out.data() + produced);
        stream.avail_out = unsigned(out.size() - produced);
        rc = BZ2_bzDecompress(&stream);
        produced = out.size() - stream.avail_out;
        if (rc != BZ_OK)
            break;
        // Full output is tested first, since the decoder may still hold bytes to deliver after
        // taking the last input. Input used up with room left means a stream that was cut; rc is
        // then still BZ_OK and the check after the loop raises.
        if (stream.avail_out == 0)
            out.resize(out.size() * 2);
        else if (stream.avail_in == 0)
            break;
    }
    BZ2_bzDecompressEnd(&stream);
    if (rc != BZ_STREAM_END)
        throw std::runtime_error("broken bzip2 stream");
    out.resize(produced);
    return out;
}

struct CHeader
{
    // K and D are the stored lengths of the control and diff blocks. N must not be negative and is
    // otherwise copied unchanged into the new header.
    int64_t K, D, N;
};

CHeader ReadHeader(const CBytes& data, const char* magic)
{
    if (data.size() < DELTA_HEADER_SIZE || std::memcmp(data.data(), magic, 8) != 0)
        throw std::runtime_error("not a delta of the expected kind");
    CHeader h{ReadDeltaInt(data.data() + 8), ReadDeltaInt(data.data() + 16), ReadDeltaInt(data.data() + 24)};
    uint64_t body = data.size() - DELTA_HEADER_SIZE;
    // K is tested first, so the subtraction cannot wrap, and K + D is never formed before both are
    // known to fit. With a body of 100 and K = 40, D may be at most 60.
    if (h.K < 0 || h.D < 0 || h.N < 0 || uint64_t(h.K) > body || uint64_t(h.D) > body - uint64_t(h.K))
        throw std::runtime_error("bad delta header");
    return h;
}

void AppendHeader(CBytes& out, const char* magic, int64_t k, int64_t d, int64_t n)
{
    uint8_t header[DELTA_HEADER_SIZE];
    std::memcpy(header, magic, 8);
    WriteDeltaInt(k, header + 8);
    WriteDeltaInt(d, header + 16);
    WriteDeltaInt(n, header + 24);
    out.insert(out.end(), header, header + sizeof(header));
}

} // namespace

CBytes DiffDiffToBsdiff(const CBytes& delta)
{
    CHeader h = ReadHeader(delta, DELTA_MAGIC);
    const uint8_t* blocks = delta.data() + DELTA_HEADER_SIZE;
    CBytes control = Compress(blocks, size_t(h.K));
    CBytes diff = Compress(blocks + h.K, size_t(h.D));
    CBytes extra = Compress(blocks + h.K + h.D, delta.size() - DELTA_HEADER_SIZE - size_t(h.K + h.D));
    CBytes out;
    // The lengths are known only after compression, so the header is made last. N is not affected
    // by it.
    AppendHeader(out, BsdiffMagic, int64_t(control.size()), int64_t(diff.size()), h.N);
    out.insert(out.end(), control.begin(), control.end());
    out.insert(out.end(), diff.begin(), diff.end());
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

CBytes BsdiffToDiffDiff(const CBytes& patch)
{
    CHeader h = ReadHeader(patch, BsdiffMagic);
    const uint8_t* blocks = patch.data() + DELTA_HEADER_SIZE;
    CBytes control = Decompress(blocks, size_t(h.K));
    CBytes diff = Decompress(blocks + h.K, size_t(h.D));
    CBytes extra = Decompress(blocks + h.K + h.D, patch.size() - DELTA_HEADER_SIZE - size_t(h.K + h.D));
    CBytes out;
    // Here the two lengths are those of the unpacked blocks.
    AppendHeader(out, DELTA_MAGIC, int64_t(control.size()), int64_t(diff.size()), h.N);
    out.insert(out.end(), control.begin(), control.end());
    out.insert(out.end(), diff.begin(), diff.end());
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}
