// One patch of an update: the blob and delta operations on byte buffers.
#pragma once

#include "updatelib/ByteBuffer.h"

class CPatch
{
public:
    // Decodes an LZMA-alone blob; False for an empty blob or a failed
    // decoding. The decoded block moves into `out`.
    static bool Decompress(const CByteBuffer& blob, CByteBuffer& out) noexcept;
    // Rebuilds new bytes from old bytes and a "DIFFDIFF" delta; False when the
    // delta does not apply. The rebuilt block moves into `out`.
    static bool DoPatch(const CByteBuffer& delta, const CByteBuffer& old, CByteBuffer& out) noexcept;
};
