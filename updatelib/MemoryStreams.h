// Sequential in-memory streams in the COM style of the LZMA SDK's C++
// interfaces: reference counted, QueryInterface, Read/Write answering 0.
#pragma once

#include <cstdint>

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);

struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

class IUnknown
{
public:
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

class ISequentialInStream : public IUnknown
{
public:
    virtual HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) = 0;
};

class ISequentialOutStream : public IUnknown
{
public:
    virtual HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) = 0;
};

// Reads a borrowed block; never owns it and never fails.
class CInMemoryStream : public ISequentialInStream
{
public:
    CInMemoryStream(const void* data, uint32_t size) noexcept;

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) override;

    uint32_t Position() const noexcept { return FPos; }
    uint32_t Left() const noexcept { return FSize - FPos; }

private:
    uint32_t FRefCount = 0;
    uint32_t FSize;
    const uint8_t* FData;
    uint32_t FPos = 0;
};

// Writes into a block allocated with malloc and grown with realloc. Every new
// block pointer and capacity is published to the caller's two variables; the
// block belongs to the caller and the stream never frees it.
class COutMemoryStream : public ISequentialOutStream
{
public:
    COutMemoryStream(uint8_t** block, uint32_t* capacity) noexcept;

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // Fails with nothing written when the end would pass 4 GiB or the block
    // cannot be grown.
    HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) override;

    uint32_t Position() const noexcept { return FPos; }
    // Moves the write position, e.g. back to 0 to rewrite a header.
    void SetPosition(uint32_t pos) noexcept { FPos = pos; }

private:
    uint32_t FRefCount = 0;
    uint32_t FCapacity = 0;
    uint8_t* FBlock = nullptr;
    uint8_t** FPublishedBlock;
    uint32_t* FPublishedCapacity;
    uint32_t FPos = 0;
};
