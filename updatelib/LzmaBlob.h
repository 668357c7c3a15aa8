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
