/*
 * Moves bytes between files and memory, building exact transfers out of Read and Write calls that
 * may do less than asked. ReadBuffer and WriteBuffer repeat those calls until the count is reached
 * or raise, and CopyFrom stands on them, with a shortcut for memory sources. Handle streams report
 * a failed read or write as 0 bytes, so an error shows only as a short transfer until one of the
 * exact routines raises it. TMemoryStream separates size from capacity, so that small writes
 * seldom reallocate, and sends each change of its block through SetCapacity.
 */
#include "base/io/Streams.h"

#include "base/io/FileUtil.h"
#include "base/io/SystemCalls.h"
#include "base/text/Format.h"
#include "base/text/Utf.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

constexpr int64_t kMinGrowth = 128;
constexpr int64_t kMaxGrowth = 10000000;

// Writes a block of any size through the 32-bit WriteBuffer.
void WriteWhole(TStream* destination, const char* p, int64_t count)
{
    while (count > 0) {
        // 3,000,000,000 bytes go out as 2,147,483,647 and then 852,516,353.
        const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
        destination->WriteBuffer(p, chunk);
        p += chunk;
        count -= chunk;
    }
}

} // namespace

// ---- TStream ----

int64_t TStream::GetSize()
{
    // Moves the real position and puts it back, so nothing else may use the stream meanwhile. On a
    // handle that cannot seek, such as a pipe, the answer is -1.
    const int64_t position = Seek(0, soFromCurrent);
    const int64_t size = Seek(0, soFromEnd);
    Seek(position, soFromBeginning);
    return size;
}

void TStream::SetSize(int64_t) {}

bool TStream::CopyProgress(int64_t)
{
    return true;
}

int64_t TStream::Seek(int64_t, int)
{
    throw EStreamError(Format("%s.Seek not implemented", {ClassName()}));
}

void TStream::ReadBuffer(void* buffer, int32_t count)
{
    // A first answer of 0 or less is not yet an error: the loop asks once more before it raises. A
    // count of 0 still makes one Read call and then returns.
    int32_t done = std::max(Read(buffer, count), 0);
    while (done < count) {
        const int32_t n = Read(static_cast<char*>(buffer) + done, count - done);
        if (n <= 0)
            throw EReadError("Stream read error");
        done += n;
    }
}

void TStream::WriteBuffer(const void* buffer, int32_t count)
{
    int32_t done = std::max(Write(buffer, count), 0);
    while (done < count) {
        const int32_t n = Write(static_cast<const char*>(buffer) + done, count - done);
        if (n <= 0)
            throw EWriteError("Stream write error");
        done += n;
    }
}

int64_t TStream::CopyFrom(TStream* source, int64_t count, int32_t bufferSize)
{
    // Only a count of 0 rewinds the source; other counts start where it stands.
    if (count == 0) {
        source->SetPosition(0);
        count = source->GetSize();
    }

    if (source->Is<TCustomMemoryStream>()) {
        // Straight from the source block, without a buffer.
        auto* memory = static_cast<TCustomMemoryStream*>(source);
        int64_t result = 0;
        const int64_t position = memory->GetPosition();
        if (count > 0 && position >= 0) {
            const int64_t available = memory->GetSize() - position;
            if (available > 0) {
                // A count beyond the end is cut here: 100 asked with 40 left copies 40. The
                // buffered way below raises EReadError in that case.
                result = std::min(available, count);
                WriteWhole(this, static_cast<const char*>(memory->Memory()) + position, result);
                // The block was read behind the source's back, so its position is moved by hand,
                // and only after the write succeeded.
                memory->SetPosition(position + result);
            }
        }
        // Called once at the end with its answer ignored, so a copy from memory cannot be
        // cancelled.
        CopyProgress(0);
        return result;
    }

    // A negative count (or a source of unknown size) copies nothing.
    if (count < 0)
        count = 0;
    // The buffer is never larger than the count. 100,000 bytes with the default size go as 61,440
    // and 38,560.
    const int64_t size = std::min<int64_t>(bufferSize < 1 ? kDefaultCopyBufferSize : bufferSize, count);
    auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
    int64_t remaining = count;
    while (remaining > 0) {
        const int32_t chunk = static_cast<int32_t>(std::min(size, remaining));
        // Asked before each chunk; on a cancel the chunks already written stay in the destination
        // and are counted in the answer.
        if (!CopyProgress(remaining))
            return count - remaining;
        source->ReadBuffer(buffer.get(), chunk);
        WriteBuffer(buffer.get(), chunk);
        remaining -= chunk;
    }
    CopyProgress(0);
    return count;
}

// ---- THandleStream ----

int32_t THandleStream::Read(void* buffer, int32_t count)
{
    // A negative count would turn into a huge size_t in the system call.
    if (count < 0)
        return 0;
    const ssize_t n = RetryIfInterrupted([&] { return ::read(handle_, buffer, static_cast<size_t>(count)); });
    return n < 0 ? 0 : static_cast<int32_t>(n);
}

int32_t THandleStream::Write(const void* buffer, int32_t count)
{
    if (count < 0)
        return 0;
    const ssize_t n =
        RetryIfInterrupted([&] { return ::write(handle_, buffer, static_cast<size_t>(count)); });
    return n < 0 ? 0 : static_cast<int32_t>(n);
}

int64_t THandleStream::Seek(int64_t offset, int origin)
{
    int whence;
    switch (origin) {
    case soFromBeginning:
        whence = SEEK_SET;
        break;
    case soFromCurrent:
        whence = SEEK_CUR;
        break;
    case soFromEnd:
        whence = SEEK_END;
        break;
    default:
        // The same answer as a failed lseek, so callers have one value to test.
        return -1;
    }
    return ::lseek(handle_, static_cast<off_t>(offset), whence);
}

void THandleStream::SetSize(int64_t newSize)
{
    // The file is cut only at the size asked for: when the seek fails the
    // current position is not a size anybody asked for.
    if (Seek(newSize, soFromBeginning) != newSize)
        throw EStreamError("Error setting stream size");
    if (RetryIfInterrupted([&] { return ::ftruncate(handle_, static_cast<off_t>(newSize)); }) != 0)
        throw EStreamError("Error setting stream size");
}

// ---- TUnicodeFileStream ----

TUnicodeFileStream::~TUnicodeFileStream()
{
    if (handle_ != -1)
        ::close(handle_);
}

TDateTime TUnicodeFileStream::GetFileDate() const
{
    return handle_ == -1 ? 0 : FileGetDate(handle_);
}

// ---- TCustomMemoryStream ----

void TCustomMemoryStream::SetPointer(void* memory, int64_t size)
{
    // The former block is not freed; a descendant that owns it has to do so.
    memory_ = memory;
    size_ = size;
}

int32_t TCustomMemoryStream::Read(void* buffer, int32_t count)
{
    if (position_ < 0 || count < 0)
        return 0;
    // Large blocks offer at most the largest count a read can answer.
    const int64_t available = std::min<int64_t>(size_ - position_, INT32_MAX);
    if (available <= 0)
        return 0;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, available));
    std::memcpy(buffer, static_cast<const char*>(memory_) + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, int origin)
{
    switch (origin) {
    case soFromBeginning:
        position_ = offset;
        break;
    case soFromCurrent:
        position_ += offset;
        break;
    case soFromEnd:
        // The offset is added, so going back from the end takes a negative one: size 100 and
        // offset -10 give 90.
        position_ = size_ + offset;
        break;
    default:
        break;
    }
    return position_;
}

void TCustomMemoryStream::SaveToStream(TStream* destination)
{
    if (size_ != 0)
        WriteWhole(destination, static_cast<const char*>(memory_), size_);
}

// ---- TMemoryStream ----

TMemoryStream::~TMemoryStream()
{
    // Realloc with 0 only frees; done without the virtual call.
    std::free(memory_);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count)
{
    if (position_ < 0 || count < 0)
        return 0;
    const int64_t newPosition = position_ + count;
    // Catches an empty write at position 0, where there may be no block to copy into.
    if (newPosition <= 0)
        return 0;
    if (newPosition > size_) {
        // Growing comes before size and position change, so a failed allocation leaves the stream
        // as it was.
        if (newPosition > capacity_)
            SetCapacity(GrowCapacity(newPosition));
        size_ = newPosition;
    }
    // The buffer must lie outside this stream's own block: growing may have moved the block, and
    // memcpy allows no overlap.
    std::memcpy(static_cast<char*>(memory_) + position_, buffer, static_cast<size_t>(count));
    position_ = newPosition;
    return count;
}

void TMemoryStream::SetSize(int64_t newSize)
{
    // Remembered because SetCapacity already cuts position_ when the block shrinks.
    const int64_t oldPosition = position_;
    SetCapacity(newSize);
    size_ = newSize;
    if (oldPosition > newSize)
        Seek(0, soFromEnd);
}

void TMemoryStream::SetCapacity(int64_t newCapacity)
{
    // Realloc may raise, so the fields change only after it returns. Lowering the capacity cuts
    // size and position with it.
    void* block = Realloc(newCapacity);
    memory_ = block;
    capacity_ = newCapacity;
    size_ = std::min(size_, newCapacity);
    position_ = std::min(position_, newCapacity);
}

void TMemoryStream::ShrinkKeepingCapacity(int64_t newSize)
{
    // Negative sizes and requests to grow are ignored.
    if (newSize < 0 || newSize >= size_)
        return;
    size_ = newSize;
    position_ = std::min(position_, newSize);
}

void TMemoryStream::Clear()
{
    SetCapacity(0);
}

void TMemoryStream::SaveToFile(const UnicodeString& fileName)
{
    TOwned<TUnicodeFileStream> file = OpenFileStream(fileName, fomCreate);
    if (!file)
        throw Exception("Unable to create file " + StrToUtf8(fileName));
    // Writes from the start of the block whatever the position, and leaves the position alone.
    SaveToStream(file.get());
}

void* TMemoryStream::Realloc(int64_t newCapacity)
{
    if (newCapacity == capacity_)
        return memory_;
    // Freed explicitly, since what realloc does with size 0 differs between C libraries. The
    // caller must replace memory_ at once, because it now points to freed memory.
    if (newCapacity == 0) {
        std::free(memory_);
        return nullptr;
    }
    void* block = nullptr;
    // A size that is negative or too large for an allocation leaves block null and ends in the
    // exception. A failed realloc keeps the old block valid.
    if (newCapacity > 0 && static_cast<uint64_t>(newCapacity) <= static_cast<uint64_t>(PTRDIFF_MAX))
        block = std::realloc(memory_, static_cast<size_t>(newCapacity));
    if (!block)
        throw EStreamError("Out of memory while expanding memory stream");
    return block;
}

int64_t TMemoryStream::GrowCapacity(int64_t neededSize)
{
    if (capacity_ >= neededSize)
        return capacity_;
    // From capacity 0 the step is 128; from 8,000 it is 1,000, so needing 8,001 gives 9,000; from
    // 800,000,000 it is held at 10,000,000. A single large write wins over the step: capacity 128
    // and a need of 5,000 give 5,000.
    const int64_t step = std::clamp(capacity_ / 8, kMinGrowth, kMaxGrowth);
    return std::max(capacity_ + step, neededSize);
}

// ---- Plain routines ----

RawByteString ReadStreamRest(TStream* stream)
{
    RawByteString s;
    if (!stream)
        return s;
    const int64_t size = stream->GetSize();
    // A stream of unknown size (a pipe) is read in pieces until it ends.
    const int64_t left = size > 0 ? std::max<int64_t>(size - stream->GetPosition(), 0) : 0;
    const int64_t piece = left > 0 ? std::min<int64_t>(left, INT32_MAX) : kDefaultCopyBufferSize;
    s.resize(static_cast<size_t>(left > 0 ? left : piece));
    size_t done = 0;
    for (;;) {
        if (done == s.size()) {
            // With a known size the loop ends at exactly that many bytes, even if the source has
            // grown meanwhile. Otherwise the string grows by another piece.
            if (left > 0 && static_cast<int64_t>(done) >= left)
                break;
            s.resize(done + static_cast<size_t>(piece));
        }
        const int32_t want = static_cast<int32_t>(std::min<size_t>(s.size() - done, INT32_MAX));
        const int32_t n = stream->Read(s.data() + done, want);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // Cuts off room that was reserved but never filled.
    s.resize(done);
    return s;
}

void ReadStreamToRawString(RawByteString& s, TStream* stream)
{
    s.clear();
    if (!stream)
        return;
    // A pipe cannot be rewound; the failed seek is ignored and reading starts where the stream
    // stands.
    stream->SetPosition(0);
    s = ReadStreamRest(stream);
}
