// Write-only streams that compress what is written to them into a target
// stream: TZLibCompressStream (zlib format, or raw deflate data with negative
// window bits) and TGZIPCompressionStream (one gzip member, RFC 1952).
//
// Output reaches the target in whole buffers until the stream is flushed.
// Freeing a stream flushes it (in BeforeDestruction), so the target must
// still exist then. Reading, and seeking other than the cases documented on
// TZLibCompressStream::Seek, raise EStreamError.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Exceptions.h"
#include "base/core/Methods.h"
#include "base/io/Streams.h"

#include <zlib.h>

#include <cstdint>
#include <memory>

// The size of the output buffer of a new compression stream.
constexpr uint32_t kCompressionBufferSize = 131072;

// Answers a zlib result of 0 or more; a negative one raises Exception
// "zlib returned: <reason>".
int CheckZLibResult(int code);

class TCompressionStream : public TStream
{
    QS_CLASS(TCompressionStream, TStream)

    explicit TCompressionStream(TStream* target);
    ~TCompressionStream() override = default;
    TCompressionStream(const TCompressionStream&) = delete;
    TCompressionStream& operator=(const TCompressionStream&) = delete;

    // Called with this stream each time a full or final output buffer has
    // been written to the target.
    TNotifyEvent OnProgress;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;

    // Replaces the output buffer by one of `size` bytes (none for 0) and
    // answers the size.
    virtual uint32_t SetBufferSize(uint32_t size);
    virtual void DoProgress();
    // Raises here; the compressors start a new compressed stream.
    virtual void Reset();

    TStream* Target() const { return target_; }
    uint32_t BufferSize() const { return bufferSize_; }

protected:
    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t bufferSize_ = 0;
    TStream* target_ = nullptr;
};

class TCompressStream : public TCompressionStream
{
    QS_CLASS(TCompressStream, TCompressionStream)

    using TCompressionStream::TCompressionStream;

    // Completes the compressed output; answers the bytes written to the
    // target by this call.
    virtual int64_t Flush() = 0;

    // Flushes.
    void BeforeDestruction() override;
};

class TZLibCompressStream : public TCompressStream
{
    QS_CLASS(TZLibCompressStream, TCompressStream)

    // Raises EAssertionFailed when there is no output buffer.
    TZLibCompressStream(TStream* target, int32_t level);
    ~TZLibCompressStream() override;

    // 15 (the default) gives the zlib format, -15 raw deflate data. Takes
    // effect when the deflater is made, on the first write.
    void SetWindowBits(int32_t bits) { windowBits_ = bits; }

    // Compresses the bytes and answers count.
    int32_t Write(const void* buffer, int32_t count) override;
    // Seek(0, soFromCurrent) answers the uncompressed bytes written so far;
    // Seek(0, soFromBeginning) answers 0 while nothing has been written.
    // Anything else raises.
    int64_t Seek(int64_t offset, int origin) override;
    // Flushes, then starts a new compressed stream.
    void Reset() override;
    int64_t Flush() override;

    void BeforeDestruction() override;

private:
    void WriteOutput(uint32_t count);
    void ResetOutput();

    int32_t windowBits_ = 15;
    bool initialized_ = false;
    int32_t level_;
    z_stream zstream_{};
};

class TGZIPCompressionStream : public TCompressStream
{
    QS_CLASS(TGZIPCompressionStream, TCompressStream)

    TGZIPCompressionStream(TStream* target, int32_t level);
    ~TGZIPCompressionStream() override;

    // Writes the header first, then compresses the bytes; answers count.
    int32_t Write(const void* buffer, int32_t count) override;
    // Starts a new deflate stream and restarts the CRC and the size; the
    // header and the trailer are still written once.
    void Reset() override;
    // Completes the deflate data and writes the trailer (once). A stream
    // that got no data still gives a complete, empty gzip member.
    int64_t Flush() override;

    void BeforeDestruction() override;

private:
    int64_t WriteHeader();
    void MakeDeflater();
    void DeflaterProgress(TObject* sender);

    int32_t level_;
    TOwned<TZLibCompressStream> deflater_;
    uint32_t size_ = 0;
    uint32_t crc_ = 0;
    bool headerWritten_ = false;
    bool trailerWritten_ = false;
};
