/*
 * Compresses bytes on their way to a target stream, either as zlib data or as a gzip member.
 * Callers push plain bytes through Write; deflate output gathers in a buffer that goes to the
 * target when full, and Flush finishes the format. The gzip stream writes its own header and
 * trailer and leaves the compressed body to an inner zlib stream on the same target, so header,
 * body and trailer must reach that target in this order. BeforeDestruction flushes, so output
 * errors surface there as exceptions.
 */
#include "base/io/CompressionStreams.h"

#include <ctime>
#include <string>

namespace {

constexpr uint8_t kGzipFlagHeaderCrc = 2;
constexpr uint8_t kGzipOsUnknown = 255;
// The deflater's memory level: zlib's default.
constexpr int kDeflateMemLevel = 8;

// Least significant byte first on any host: 0x12345678 is stored as 78 56 34 12.
void PutLittleEndian32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

// Passes codes of 0 and above through, because Flush must tell Z_STREAM_END from Z_OK; negative
// codes become exceptions.
int CheckZLibResult(int code)
{
    if (code >= 0)
        return code;
    switch (code) {
    case Z_ERRNO:
        throw Exception("zlib returned: ERRNO");
    case Z_STREAM_ERROR:
        throw Exception("zlib returned: Stream error");
    case Z_DATA_ERROR:
        throw Exception("zlib returned: data error");
    case Z_MEM_ERROR:
        throw Exception("zlib returned: memory error");
    case Z_BUF_ERROR:
        throw Exception("zlib returned: buffer error");
    case Z_VERSION_ERROR:
        throw Exception("zlib returned: version error");
    default:
        throw Exception("zLib returned: unknown error (" + std::to_string(code) + ")");
    }
}

// ---- TCompressionStream ----

TCompressionStream::TCompressionStream(TStream* target) : target_(target)
{
    SetBufferSize(kCompressionBufferSize);
}

int32_t TCompressionStream::Read(void*, int32_t)
{
    throw EStreamError("read is not an supported operation.");
}

int32_t TCompressionStream::Write(const void*, int32_t)
{
    throw EStreamError("write is not an supported operation.");
}

int64_t TCompressionStream::Seek(int64_t, int)
{
    throw EStreamError("seek is not an supported operation.");
}

uint32_t TCompressionStream::SetBufferSize(uint32_t size)
{
    // Freeing first and zeroing the size keeps the two fields consistent if the allocation throws.
    // A size of 0 leaves no buffer.
    buffer_.reset();
    bufferSize_ = 0;
    if (size > 0) {
        buffer_ = std::make_unique_for_overwrite<uint8_t[]>(size);
        bufferSize_ = size;
    }
    return bufferSize_;
}

void TCompressionStream::DoProgress()
{
    if (OnProgress)
        OnProgress(this);
}

void TCompressionStream::Reset()
{
    throw EStreamError("reset is not an supported operation.");
}

// ---- TCompressStream ----

void TCompressStream::BeforeDestruction()
{
    // Flush is virtual and must run here: inside a base destructor the call would no longer reach
    // the derived class's override.
    Flush();
    TCompressionStream::BeforeDestruction();
}

// ---- TZLibCompressStream ----

TZLibCompressStream::TZLibCompressStream(TStream* target, int32_t level)
    : TCompressStream(target), level_(level)
{
    if (!buffer_)
        throw EAssertionFailed("Wrong buffer");
    if (bufferSize_ == 0)
        throw EAssertionFailed("Wrong buffer size");
    ResetOutput();
}

TZLibCompressStream::~TZLibCompressStream()
{
    // Only after a failed flush: the result no longer matters.
    if (initialized_)
        deflateEnd(&zstream_);
}

void TZLibCompressStream::ResetOutput()
{
    zstream_.next_out = buffer_.get();
    zstream_.avail_out = bufferSize_;
}

void TZLibCompressStream::WriteOutput(uint32_t count)
{
    target_->WriteBuffer(buffer_.get(), static_cast<int32_t>(count));
    DoProgress();
    ResetOutput();
}

int32_t TZLibCompressStream::Write(const void* buffer, int32_t count)
{
    if (!initialized_) {
        CheckZLibResult(
            deflateInit2(&zstream_, level_, Z_DEFLATED, windowBits_, kDeflateMemLevel, Z_DEFAULT_STRATEGY));
        initialized_ = true;
        // Points zlib at the buffer again, since SetBufferSize may have replaced it after the
        // constructor ran.
        ResetOutput();
    }
    // Tested after the initialization on purpose: a Write of 0 bytes still opens the deflate
    // stream, so that a later Flush emits a valid empty one.
    if (count <= 0)
        return 0;
    zstream_.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    zstream_.avail_in = static_cast<uInt>(count);
    // Ends once the input is consumed, not once all output is out; a partly filled buffer waits
    // for later calls or Flush.
    while (zstream_.avail_in > 0) {
        CheckZLibResult(deflate(&zstream_, Z_NO_FLUSH));
        if (zstream_.avail_out == 0)
            WriteOutput(bufferSize_);
    }
    zstream_.next_in = nullptr;
    return count;
}

int64_t TZLibCompressStream::Seek(int64_t offset, int origin)
{
    // Position counts uncompressed bytes taken in. Asking for it, or rewinding before any input,
    // is answered; other seeks go to the base class, which raises.
    const int64_t written = initialized_ ? static_cast<int64_t>(zstream_.total_in) : 0;
    if (offset == 0 && origin == soFromCurrent)
        return written;
    if (offset == 0 && origin == soFromBeginning && written == 0)
        return 0;
    return TCompressStream::Seek(offset, origin);
}

// Ends the deflate stream, so further data needs Reset first. Returns the compressed bytes written
// by this call; a repeated call finds the stream ended and writes nothing.
int64_t TZLibCompressStream::Flush()
{
    if (!initialized_)
        return 0;
    int64_t written = 0;
    zstream_.next_in = nullptr;
    zstream_.avail_in = 0;
    for (;;) {
        const int rc = CheckZLibResult(deflate(&zstream_, Z_FINISH));
        // A full buffer without Z_STREAM_END means more output is waiting. With a 100-byte buffer
        // and 250 bytes left, two rounds write 200 and the code below writes the last 50.
        if (rc == Z_STREAM_END || zstream_.avail_out != 0)
            break;
        WriteOutput(bufferSize_);
        written += bufferSize_;
    }
    const uint32_t pending = bufferSize_ - zstream_.avail_out;
    if (pending > 0) {
        WriteOutput(pending);
        written += pending;
    }
    return written;
}

void TZLibCompressStream::Reset()
{
    Flush();
    if (initialized_) {
        CheckZLibResult(deflateReset(&zstream_));
        ResetOutput();
    }
}

void TZLibCompressStream::BeforeDestruction()
{
    TCompressStream::BeforeDestruction();
    if (initialized_) {
        // Cleared before the check so that the destructor does not call deflateEnd again if this
        // raises.
        initialized_ = false;
        CheckZLibResult(deflateEnd(&zstream_));
    }
}

// ---- TGZIPCompressionStream ----

TGZIPCompressionStream::TGZIPCompressionStream(TStream* target, int32_t level)
    : TCompressStream(target), level_(level), crc_(static_cast<uint32_t>(crc32(0, nullptr, 0)))
{
}

TGZIPCompressionStream::~TGZIPCompressionStream() = default;

int64_t TGZIPCompressionStream::WriteHeader()
{
    uint8_t header[12] = {0x1F, 0x8B, Z_DEFLATED, kGzipFlagHeaderCrc};
    // True Unix seconds; the field holds them modulo 2^32.
    PutLittleEndian32(header + 4, static_cast<uint32_t>(std::time(nullptr)));
    header[8] = level_ == 9 ? 2 : level_ == 1 ? 4 : 0;
    header[9] = kGzipOsUnknown;
    // Covers the ten bytes before it, so it must follow the time, level and system fields; the low
    // 16 bits are stored.
    const uLong headerCrc = crc32(0, header, 10);
    header[10] = static_cast<uint8_t>(headerCrc);
    header[11] = static_cast<uint8_t>(headerCrc >> 8);
    target_->WriteBuffer(header, sizeof header);
    headerWritten_ = true;
    return sizeof header;
}

void TGZIPCompressionStream::DeflaterProgress(TObject*)
{
    DoProgress();
}

void TGZIPCompressionStream::MakeDeflater()
{
    deflater_ = New<TZLibCompressStream>(target_, level_);
    // Negative window bits select raw deflate without zlib's own header and checksum. They must be
    // set before the first Write, where deflateInit2 reads them.
    deflater_->SetWindowBits(-15);
    deflater_->OnProgress = TNotifyEvent(this, &TGZIPCompressionStream::DeflaterProgress);
}

int32_t TGZIPCompressionStream::Write(const void* buffer, int32_t count)
{
    if (!headerWritten_)
        WriteHeader();
    if (!deflater_)
        MakeDeflater();
    const int32_t n = deflater_->Write(buffer, count);
    // The checksum and size cover uncompressed bytes. Skipping 0 matters because crc32 with a null
    // buffer returns the initial value and would discard the running checksum.
    if (n > 0) {
        crc_ = static_cast<uint32_t>(crc32(crc_, static_cast<const Bytef*>(buffer), static_cast<uInt>(n)));
        size_ += static_cast<uint32_t>(n);
    }
    return n;
}

void TGZIPCompressionStream::Reset()
{
    if (deflater_)
        deflater_->Reset();
    crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
    size_ = 0;
}

int64_t TGZIPCompressionStream::Flush()
{
    int64_t written = 0;
    if (!trailerWritten_ && !deflater_) {
        // Nothing was written: still give a complete member.
        if (!headerWritten_)
            written += WriteHeader();
        MakeDeflater();
        // Opens the inner stream without data; otherwise its Flush would return 0 and the member
        // would have no body.
        deflater_->Write(nullptr, 0);
    }
    if (deflater_)
        written += deflater_->Flush();
    if (!trailerWritten_) {
        uint8_t trailer[8];
        PutLittleEndian32(trailer, crc_);
        PutLittleEndian32(trailer + 4, size_);
        // A target that refuses the trailer raises like any other output.
        target_->WriteBuffer(trailer, sizeof trailer);
        trailerWritten_ = true;
        written += sizeof trailer;
    }
    return written;
}

void TGZIPCompressionStream::BeforeDestruction()
{
    try {
        TCompressStream::BeforeDestruction();
    } catch (...) {
        // The output is broken already: drop the deflater without flushing
        // it again.
        delete deflater_.release();
        throw;
    }
    FreeAndNil(deflater_);
}
