// Byte streams: the abstract TStream with buffer and copy operations, handle
// streams over operating-system files, and memory streams.
//
// Read and write counts are 32-bit signed; sizes, positions and seek offsets
// are 64-bit signed. Streams are not thread-safe: one thread uses a stream at
// a time. Plain Read and Write answer fewer bytes at the end of the data;
// ReadBuffer, WriteBuffer and CopyFrom raise on a short transfer.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Exceptions.h"
#include "base/core/RootObject.h"

#include <cstdint>

// Seek origins.
constexpr int soFromBeginning = 0;
constexpr int soFromCurrent = 1;
constexpr int soFromEnd = 2;

// The buffer that CopyFrom uses when no buffer size is given.
constexpr int32_t kDefaultCopyBufferSize = 61440;

class TStream : public TObject
{
    QS_CLASS(TStream, TObject)

    // The size, found by seeking to the end and back.
    virtual int64_t GetSize();
    // Does nothing here.
    virtual void SetSize(int64_t newSize);
    // Asked by CopyFrom with the bytes still to copy; False cancels the copy.
    virtual bool CopyProgress(int64_t bytesRemaining);
    // The number of bytes read / written.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // The new position; raises EStreamError "<class>.Seek not implemented".
    virtual int64_t Seek(int64_t offset, int origin);

    int64_t GetPosition() { return Seek(0, soFromCurrent); }
    void SetPosition(int64_t position) { Seek(position, soFromBeginning); }

    // Reads exactly count bytes; raises EReadError "Stream read error" when a
    // Read after the first one answers 0 or less. The bytes that did arrive
    // are stored in the buffer.
    void ReadBuffer(void* buffer, int32_t count);
    // Writes exactly count bytes; raises EWriteError "Stream write error".
    void WriteBuffer(const void* buffer, int32_t count);
    // Copies count bytes from the current position of source (0: the whole
    // source from its beginning) and answers the bytes copied. A buffer size
    // below 1 means kDefaultCopyBufferSize.
    int64_t CopyFrom(TStream* source, int64_t count, int32_t bufferSize = 0);
};

// A stream over an operating-system file handle it does not own.
class THandleStream : public TStream
{
    QS_CLASS(THandleStream, TStream)

    explicit THandleStream(int handle) : handle_(handle) {}

    int Handle() const { return handle_; }

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    // Truncates or extends the file; raises EStreamError "Error setting
    // stream size" when that fails.
    void SetSize(int64_t newSize) override;

protected:
    int handle_ = -1;
};

// A handle stream that owns its handle and closes it when destroyed. Made by
// OpenFileStream.
class TUnicodeFileStream : public THandleStream
{
    QS_CLASS(TUnicodeFileStream, THandleStream)

    explicit TUnicodeFileStream(int handle) : THandleStream(handle) {}
    ~TUnicodeFileStream() override;

    // Modification time of the open file (UTC); 0 when there is no handle.
    TDateTime GetFileDate() const;
};

// A stream over a memory block it does not own. No range checks: a position
// beyond the size or below zero is allowed and reads nothing. Writing is left
// to descendants.
class TCustomMemoryStream : public TStream
{
    QS_CLASS(TCustomMemoryStream, TStream)

    void* Memory() const { return memory_; }

    int32_t Read(void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    // Writes the whole block into the destination.
    virtual void SaveToStream(TStream* destination);

protected:
    // Points the stream at a block; the position is kept.
    void SetPointer(void* memory, int64_t size);

    void* memory_ = nullptr;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

// A memory stream over a heap block it owns and grows. Blocks grow by one
// eighth of the capacity, at least 128 and at most 10,000,000 bytes per step.
class TMemoryStream : public TCustomMemoryStream
{
    QS_CLASS(TMemoryStream, TCustomMemoryStream)

    TMemoryStream() = default;
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    int32_t Write(const void* buffer, int32_t count) override;
    // The capacity becomes exactly the new size.
    void SetSize(int64_t newSize) override;

    int64_t Capacity() const { return capacity_; }
    void SetCapacity(int64_t newCapacity);
    // Lowers the size and keeps the block, for a buffer that is refilled
    // right away; the position is cut to the new size.
    void ShrinkKeepingCapacity(int64_t newSize);
    // Frees the block; size and position become 0.
    void Clear();
    // Creates (or empties) the file and writes the whole stream into it;
    // raises Exception "Unable to create file <name>" when it cannot.
    void SaveToFile(const UnicodeString& fileName);

protected:
    // The block for the new capacity (nil for 0); raises EStreamError "Out of
    // memory while expanding memory stream" when none can be had.
    virtual void* Realloc(int64_t newCapacity);
    // The capacity to allocate for the needed size.
    virtual int64_t GrowCapacity(int64_t neededSize);

    int64_t capacity_ = 0;
};

// Reads the stream from its current position to its end (empty for a nil
// stream). Reads until the end or until a read answers nothing, so streams
// that deliver their data in pieces (pipes) are read whole.
RawByteString ReadStreamRest(TStream* stream);
// Rewinds the stream and reads all of it into s, as ReadStreamRest does
// (empty for a nil stream).
void ReadStreamToRawString(RawByteString& s, TStream* stream);
