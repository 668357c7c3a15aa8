/*
 * Two reference-counted streams over plain memory: one copies out of a block it borrows, the other
 * into a block it grows. Counts start at 0, so a holder calls AddRef before its first Release. The
 * Release that reaches 0 deletes the object, which therefore has to come from new.
 */
#include "updatelib/MemoryStreams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

CInMemoryStream::CInMemoryStream(const void* data, uint32_t size) noexcept
    : FSize(size), FData(static_cast<const uint8_t*>(data))
{
}

HRESULT CInMemoryStream::QueryInterface(const GUID&, void** object)
{
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

uint32_t CInMemoryStream::AddRef()
{
    return ++FRefCount;
}

uint32_t CInMemoryStream::Release()
{
    if (--FRefCount != 0)
        return FRefCount;
    delete this;
    return 0;
}

HRESULT CInMemoryStream::Read(void* data, uint32_t size, uint32_t* processedSize)
{
    // A request past the end is cut short: with FSize 10 and FPos 8, asking for 5 gives 2. At the
    // end the count is 0 with S_OK, which is how a reader learns that the data is over.
    uint32_t count = std::min(size, FSize - FPos);
    if (count != 0)
        std::memcpy(data, FData + FPos, count);
    FPos += count;
    if (processedSize)
        *processedSize = count;
    return S_OK;
}

COutMemoryStream::COutMemoryStream(uint8_t** block, uint32_t* capacity) noexcept
    : FPublishedBlock(block), FPublishedCapacity(capacity)
{
}

HRESULT COutMemoryStream::QueryInterface(const GUID&, void** object)
{
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

uint32_t COutMemoryStream::AddRef()
{
    return ++FRefCount;
}

uint32_t COutMemoryStream::Release()
{
    if (--FRefCount != 0)
        return FRefCount;
    delete this;
    return 0;
}

HRESULT COutMemoryStream::Write(const void* data, uint32_t size, uint32_t* processedSize)
{
    if (processedSize)
        *processedSize = 0;
    // Summed in 64 bits, as 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 and pass the capacity
    // check.
    uint64_t end = uint64_t(FPos) + size;
    if (end > UINT32_MAX)
        return E_OUTOFMEMORY;
    if (end > FCapacity) {
        // On failure realloc leaves the old block valid, so FBlock and the published pointer still
        // hold.
        void* grown = std::realloc(FBlock, size_t(end));
        if (!grown)
            return E_OUTOFMEMORY;
        FBlock = static_cast<uint8_t*>(grown);
        FCapacity = uint32_t(end);
        if (FPublishedBlock)
            *FPublishedBlock = FBlock;
        if (FPublishedCapacity)
            *FPublishedCapacity = FCapacity;
    }
    if (size != 0)
        std::memcpy(FBlock + FPos, data, size);
    FPos = uint32_t(end);
    if (processedSize)
        *processedSize = size;
    return S_OK;
}
