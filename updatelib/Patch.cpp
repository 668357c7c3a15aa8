#include "updatelib/Patch.h"

#include "updatelib/DeltaPatch.h"
#include "updatelib/LzmaBlob.h"

bool CPatch::Decompress(const CByteBuffer& blob, CByteBuffer& out) noexcept
{
    if (blob.IsEmpty())
        return false;
    uint8_t* block = nullptr;
    uint32_t length = 0;
    if (lzmaDecompress(blob.Data(), blob.Size(), &block, &length) != LZMA_RESULT_OK)
        return false;
    out.Adopt(block, length);
    return true;
}

bool CPatch::DoPatch(const CByteBuffer& delta, const CByteBuffer& old, CByteBuffer& out) noexcept
{
    uint8_t* block = nullptr;
    uint32_t length = 0;
    if (Patch(delta.Data(), delta.Size(), old.Data(), old.Size(), &block, &length) != DELTA_RESULT_OK)
        return false;
    out.Adopt(block, length);
    return true;
}
