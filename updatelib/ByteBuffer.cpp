/*
 * Owns one block of the C allocator through realloc and free. Moving, Adopt and Release pass the
 * pointer on without copying bytes, and the source of a move is left empty.
 */
#include "updatelib/ByteBuffer.h"

#include <cstdlib>
#include <utility>

CByteBuffer::~CByteBuffer()
{
    std::free(FData);
}

CByteBuffer::CByteBuffer(CByteBuffer&& other) noexcept
    : FData(std::exchange(other.FData, nullptr)), FSize(std::exchange(other.FSize, 0u))
{
}

CByteBuffer& CByteBuffer::operator=(CByteBuffer&& other) noexcept
{
    if (this != &other) {
        std::free(FData);
        FData = std::exchange(other.FData, nullptr);
        FSize = std::exchange(other.FSize, 0u);
    }
    return *this;
}

bool CByteBuffer::SetSize(uint32_t size) noexcept
{
    if (size == FSize)
        return true;
    if (size == 0) {
        Free();
        return true;
    }
    // A failed realloc leaves the old block valid, so the result is checked before FData is
    // overwritten.
    void* block = std::realloc(FData, size);
    if (!block)
        return false;
    FData = static_cast<uint8_t*>(block);
    FSize = size;
    return true;
}

void CByteBuffer::Adopt(uint8_t* block, uint32_t size) noexcept
{
    // Adopting the block already held only changes the size; freeing it would leave FData
    // dangling.
    if (block != FData)
        std::free(FData);
    FData = block;
    FSize = size;
}

uint8_t* CByteBuffer::Release() noexcept
{
    FSize = 0;
    return std::exchange(FData, nullptr);
}

void CByteBuffer::Free() noexcept
{
    std::free(FData);
    FData = nullptr;
    FSize = 0;
}
