// The byte-level delta "DIFFDIFF": bsdiff 4 with a 32-byte header (magic, K,
// D, N) and uncompressed control, diff and extra blocks.
#pragma once

#include <cstdint>

constexpr int32_t DELTA_RESULT_OK = 0;
constexpr int32_t DELTA_RESULT_BUILD_FAILED = 12;
constexpr int32_t DELTA_RESULT_APPLY_FAILED = 13;
constexpr int32_t DELTA_RESULT_CHECK_DIFFERS = 14;

constexpr uint32_t DELTA_HEADER_SIZE = 32;
constexpr char DELTA_MAGIC[8] = {'D', 'I', 'F', 'F', 'D', 'I', 'F', 'F'};

// Integers of the format: magnitude in the low 63 bits, little-endian, sign in
// the top bit of the last byte. A negative zero reads as 0.
int64_t ReadDeltaInt(const uint8_t* p) noexcept;
void WriteDeltaInt(int64_t value, uint8_t* p) noexcept;

// Takes the new bytes of a delta in order, in pieces of at most PieceSize.
class CDeltaSink
{
public:
    static constexpr uint32_t PieceSize = 1u << 16;

    // Called once, before any piece, with the new size (below 4 GiB).
    virtual void Begin(uint32_t newLength) = 0;
    // Room for the next `count` bytes; the applier fills it, then calls Put.
    virtual uint8_t* Room(uint32_t count) = 0;
    virtual void Put(uint32_t count) = 0;

protected:
    ~CDeltaSink() = default;
};

// Applies a delta to the old bytes, handing the new bytes to `sink`. Raises
// "Read error", "Corrupt patch" or what the sink raises. The header's new size
// is refused when the diff and extra blocks cannot hold that many bytes, so a
// forged header never makes a sink reserve more than the delta can fill.
void ApplyDelta(const uint8_t* delta, uint32_t deltaLength, const uint8_t* old, uint32_t oldLength,
                CDeltaSink& sink);

// The same for a delta inside an LZMA-alone blob, decoded on the way by two
// streams with dictionaries of their own (at most MaxStreamDictionary each),
// so that neither the delta nor the new bytes are ever held whole. False,
// with nothing handed to the sink, for a blob that cannot be read that way
// (its size unknown, its dictionary too large); it is then decoded whole and
// given to ApplyDelta. A blob that does not decode raises "Read error".
constexpr uint32_t MaxStreamDictionary = 1u << 26;
bool ApplyDeltaBlob(const uint8_t* blob, uint32_t blobLength, const uint8_t* old, uint32_t oldLength,
                    CDeltaSink& sink);

// Rebuilds the new bytes from the old bytes and a delta into a block
// allocated with malloc (freed by the caller). 0 done, 13 failed with nothing
// returned.
int32_t Patch(const uint8_t* delta, uint32_t deltaLength, const uint8_t* old, uint32_t oldLength,
              uint8_t** out, uint32_t* outLength) noexcept;
