// A byte block allocated with the C allocator. Blocks that the decoders and
// the delta applier hand out are adopted as they are, never copied.
#pragma once

#include <cstdint>
#include <cstdlib>

// Frees a block of the C allocator: the deleter of unique_ptr owners of such
// blocks.
struct CFreeDeleter
{
    void operator()(uint8_t* p) const noexcept { std::free(p); }
};

class CByteBuffer
{
public:
    CByteBuffer() noexcept = default;
    ~CByteBuffer();
    CByteBuffer(CByteBuffer&& other) noexcept;
    CByteBuffer& operator=(CByteBuffer&& other) noexcept;
    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;

    // Makes the buffer `size` bytes long, keeping the leading bytes; False
    // (and the buffer unchanged) when the memory cannot be had.
    bool SetSize(uint32_t size) noexcept;
    // Takes over a block allocated with malloc; the previous block is freed.
    void Adopt(uint8_t* block, uint32_t size) noexcept;
    // Hands the block to the caller (who frees it) and leaves the buffer empty.
    uint8_t* Release() noexcept;
    void Free() noexcept;

    uint8_t* Data() noexcept { return FData; }
    const uint8_t* Data() const noexcept { return FData; }
    uint32_t Size() const noexcept { return FSize; }
    bool IsEmpty() const noexcept { return FSize == 0; }

private:
    uint8_t* FData = nullptr;
    uint32_t FSize = 0;
};
