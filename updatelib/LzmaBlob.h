// LZMA-alone blobs: 5 property bytes, the 64-bit little-endian decoded size
// (all ones: unknown, the stream ends with an end marker), the LZMA stream.
#pragma once

#include <cstdint>

constexpr int32_t LZMA_RESULT_OK = 0;
constexpr int32_t LZMA_RESULT_ENCODER_FAILED = 9;
constexpr int32_t LZMA_RESULT_FAILED = 10; // decoding failed
constexpr int32_t LZMA_RESULT_CHECK_DIFFERS = 11;

constexpr uint32_t LZMA_ALONE_HEADER_SIZE = 13;

// Decodes a blob into a block allocated with malloc (freed by the caller with
// free). 0 decoded, 10 failed with nothing returned.
int32_t lzmaDecompress(const uint8_t* blob, uint32_t blobLength, uint8_t** out, uint32_t* outLength) noexcept;

// Encodes bytes as a blob with the producer's settings and checks that it
// decodes back. 0 done, 9 the encoder failed, 10 the check failed to decode,
// 11 the check decoded other bytes; nothing is returned on failure.
int32_t lzmaCompress(const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* outLength) noexcept;

// Decodes a blob of known size front to back in pieces through a dictionary
// of its own, so that the decoded bytes are never held whole. The dictionary
// grows with the output up to its declared size (capped at the blob's size)
// before it wraps. Several streams may read one blob at different places.
class CLzmaBlobStream
{
public:
    // The largest piece Take hands out.
    static constexpr uint32_t PieceSize = 1u << 16;

    CLzmaBlobStream() noexcept;
    ~CLzmaBlobStream();
    CLzmaBlobStream(const CLzmaBlobStream&) = delete;
    CLzmaBlobStream& operator=(const CLzmaBlobStream&) = delete;

    // False when the blob is shorter than its header, its properties are
    // refused, its size is unknown, or its dictionary (capped at the size)
    // would be larger than `maxDictionary`.
    bool Open(const uint8_t* blob, uint32_t length, uint32_t maxDictionary) noexcept;
    uint64_t Size() const noexcept { return FSize; }
    // The next `count` bytes (at most PieceSize), valid until the next call.
    // Raises "Read error" when the stream ends before them or is corrupt.
    const uint8_t* Take(uint32_t count);
    void Skip(uint64_t count);
    // Decodes what is left; raises "Read error" unless the stream ends
    // properly exactly at its size.
    void Finish();

private:
    void Fill(uint32_t count);

    struct SState;
    SState* FState = nullptr;
    const uint8_t* FSrc = nullptr;
    uint32_t FSrcLeft = 0;
    uint64_t FSize = 0;
    uint64_t FDecoded = 0;
    uint8_t* FPiece = nullptr;
    uint32_t FPieceStart = 0;
    uint32_t FPieceEnd = 0;
    bool FEnded = false;
};
