/*
 * Packs and unpacks LZMA-alone blobs (five property bytes, an eight-byte little-endian decoded
 * size, then the coded stream) with the LZMA SDK. lzmaDecompress reads the header and lets Decode
 * grow one block that holds the whole output; lzmaCompress encodes into memory, then decodes its
 * own result and compares it with the input. CLzmaBlobStream decodes piece by piece instead: Open
 * prepares the state, Fill moves decoded bytes from the dictionary to the piece buffer, and Take,
 * Skip and Finish draw on Fill. Open must succeed first, since Fill raises "Read error" without a
 * state.
 */
#include "updatelib/LzmaBlob.h"

#include "updatelib/Error.h"
#include "updatelib/MemoryStreams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include "LzmaDec.h"
#include "LzmaEnc.h"
}

namespace {

// A size field with all 64 bits set says that the size is not recorded and an end marker closes
// the stream.
constexpr uint64_t UnknownSize = ~uint64_t(0);
// Decoded data stays below 4 GiB.
constexpr uint64_t MaxDecodedSize = 0xFFFFFFFEu;

void* SzAlloc(void*, size_t size)
{
    return std::malloc(size);
}

void SzFree(void*, void* address)
{
    std::free(address);
}

// Supplies the decoder's probability tables and the encoder's memory. Decode's block and the
// stream's dictionary are allocated directly with malloc and so are freed separately.
ISzAlloc g_Alloc = {SzAlloc, SzFree};

// The SDK's C stream interfaces over our stream objects. The SDK keeps the
// pointer to the C structure, which is the first member.
struct CSeqInStreamAdapter
{
    ISeqInStream Vt;
    ISequentialInStream* Stream;

    // Success with zero bytes tells the SDK that the input has ended. Cutting a huge request to
    // UINT32_MAX is allowed, because a short read only leads to another call.
    static SRes Read(void* p, void* buf, size_t* size)
    {
        auto* self = static_cast<CSeqInStreamAdapter*>(p);
        uint32_t want = *size > UINT32_MAX ? UINT32_MAX : uint32_t(*size);
        uint32_t got = 0;
        HRESULT res = self->Stream->Read(buf, want, &got);
        *size = got;
        return res == S_OK ? SZ_OK : SZ_ERROR_READ;
    }
};

struct CSeqOutStreamAdapter
{
    ISeqOutStream Vt;
    ISequentialOutStream* Stream;

    // The SDK takes a result other than `size` as a write error, so returning 0 stops the encoder.
    static size_t Write(void* p, const void* buf, size_t size)
    {
        auto* self = static_cast<CSeqOutStreamAdapter*>(p);
        if (size > UINT32_MAX)
            return 0;
        uint32_t written = 0;
        if (self->Stream->Write(buf, uint32_t(size), &written) != S_OK)
            return 0;
        return written;
    }
};

// Decodes into a block that grows with the output, so that a declared size
// reserves nothing the stream cannot fill. With a known size the stream must
// end exactly there; otherwise it ends with the end marker. The block is the
// decoder's whole dictionary, so moving it is harmless.
int32_t Decode(const uint8_t* props, const uint8_t* src, uint32_t srcLength, bool knownSize, uint64_t limit,
               uint8_t** out, uint32_t* outLength)
{
    CLzmaDec dec;
    LzmaDec_Construct(&dec);
    if (LzmaDec_AllocateProbs(&dec, props, LZMA_PROPS_SIZE, &g_Alloc) != SZ_OK)
        return LZMA_RESULT_FAILED;
    // The first capacity is four times the input, at least 64 KiB and at most `limit`: 20000 input
    // bytes start at 80000, while 100 input bytes with a known size of 1000 start at 1000.
    uint64_t capacity = uint64_t(srcLength) * 4;
    if (capacity < (1u << 16))
        capacity = 1u << 16;
    if (capacity > limit)
        capacity = limit;
    // malloc(0) may return null, which would look like a lack of memory, so an empty output still
    // gets one byte.
    auto* block = static_cast<uint8_t*>(std::malloc(capacity ? size_t(capacity) : 1));
    if (!block) {
        LzmaDec_FreeProbs(&dec, &g_Alloc);
        return LZMA_RESULT_FAILED;
    }
    dec.dic = block;
    dec.dicBufSize = size_t(capacity);
    LzmaDec_Init(&dec);

    int32_t result = LZMA_RESULT_FAILED;
    for (;;) {
        bool last = capacity == limit;
        // Goes in as the bytes available and comes back as the bytes consumed, which then advance
        // `src`.
        SizeT inLength = srcLength;
        ELzmaStatus status;
        // At the final capacity of a known size, LZMA_FINISH_END makes the decoder check that the
        // stream can end there. Before that, a full block is just a pause for growth.
        SRes res = LzmaDec_DecodeToDic(&dec, size_t(capacity), src, &inLength,
                                       knownSize && last ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
        src += inLength;
        srcLength -= uint32_t(inLength);
        if (res != SZ_OK)
            break;
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
            // With a known size the marker may only follow the last byte.
            if (!knownSize || dec.dicPos == limit)
                result = LZMA_RESULT_OK;
            break;
        }
        if (knownSize && last) {
            if (dec.dicPos == limit && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
                result = LZMA_RESULT_OK;
            break;
        }
        if (dec.dicPos < capacity || last)
            break; // the input ended early, or the output would pass the limit
        // Doubles, for example from 65536 to 131072, but lands exactly on `limit` in the end, so
        // that `last` comes true and the end test above runs.
        uint64_t grown = capacity * 2 > limit ? limit : capacity * 2;
        // The result goes to a second pointer because a failed realloc leaves the old block alive;
        // it is then freed after the loop.
        auto* moved = static_cast<uint8_t*>(std::realloc(block, size_t(grown)));
        if (!moved)
            break;
        block = moved;
        capacity = grown;
        // The decoder must follow the block to its new address. dicPos is an offset, so it stays
        // valid.
        dec.dic = block;
        dec.dicBufSize = size_t(capacity);
    }
    uint32_t decoded = uint32_t(dec.dicPos);
    LzmaDec_FreeProbs(&dec, &g_Alloc);
    if (result != LZMA_RESULT_OK) {
        std::free(block);
        return result;
    }
    // Returning the unused tail is optional: if the shrink fails, the larger block is handed out.
    // Zero is left out because realloc to size 0 may free the block.
    if (decoded < capacity && decoded != 0) {
        if (auto* shrunk = static_cast<uint8_t*>(std::realloc(block, decoded)))
            block = shrunk;
    }
    *out = block;
    *outLength = decoded;
    return LZMA_RESULT_OK;
}

} // namespace

int32_t lzmaDecompress(const uint8_t* blob, uint32_t blobLength, uint8_t** out, uint32_t* outLength) noexcept
{
    if (!out || !outLength)
        return LZMA_RESULT_FAILED;
    *out = nullptr;
    *outLength = 0;
    if (!blob && blobLength != 0)
        return LZMA_RESULT_FAILED;

    CInMemoryStream input(blob, blobLength);
    uint8_t props[LZMA_PROPS_SIZE];
    uint32_t got = 0;
    input.Read(props, LZMA_PROPS_SIZE, &got);
    if (got != LZMA_PROPS_SIZE)
        return LZMA_RESULT_FAILED;
    CLzmaProps checked;
    if (LzmaProps_Decode(&checked, props, LZMA_PROPS_SIZE) != SZ_OK)
        return LZMA_RESULT_FAILED;

    uint64_t size = 0;
    for (int i = 0; i < 8; ++i) {
        uint8_t b;
        input.Read(&b, 1, &got);
        if (got != 1)
            return LZMA_RESULT_FAILED;
        // The lowest byte comes first: 0x10, 0x27 and six zeros give 10000.
        size |= uint64_t(b) << (8 * i);
    }

    const uint8_t* stream = blob + input.Position();
    if (size == UnknownSize)
        return Decode(props, stream, input.Left(), false, MaxDecodedSize, out, outLength);
    if (size > MaxDecodedSize)
        return LZMA_RESULT_FAILED;
    return Decode(props, stream, input.Left(), true, size, out, outLength);
}

int32_t lzmaCompress(const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* outLength) noexcept
{
    if (!out || !outLength)
        return LZMA_RESULT_ENCODER_FAILED;
    *out = nullptr;
    *outLength = 0;
    if (!data && length != 0)
        return LZMA_RESULT_ENCODER_FAILED;

    CLzmaEncHandle enc = LzmaEnc_Create(&g_Alloc);
    if (!enc)
        return LZMA_RESULT_ENCODER_FAILED;
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.dictSize = 1u << 23;
    props.pb = 2;
    props.lc = 3;
    props.lp = 0;
    props.algo = 1; // the SDK's "normal" (optimal parsing) mode
    props.fb = 128;
    props.btMode = 1;
    props.numHashBytes = 4;
    props.mc = 80;
    // No marker is needed, since the header written below carries the exact length.
    props.writeEndMark = 0;
    props.numThreads = 1;

    uint8_t* block = nullptr;
    uint32_t capacity = 0;
    // The streams live on the stack; their reference counts are not used.
    CInMemoryStream input(data, length);
    // The stream gets the addresses of `block` and `capacity`; its buffer is reached through
    // `block` afterwards and must be freed on every failure path below.
    COutMemoryStream output(&block, &capacity);
    CSeqInStreamAdapter inAdapter{{&CSeqInStreamAdapter::Read}, &input};
    CSeqOutStreamAdapter outAdapter{{&CSeqOutStreamAdapter::Write}, &output};

    bool encoded = false;
    uint8_t header[LZMA_ALONE_HEADER_SIZE];
    SizeT propsSize = LZMA_PROPS_SIZE;
    if (LzmaEnc_SetProps(enc, &props) == SZ_OK && LzmaEnc_WriteProperties(enc, header, &propsSize) == SZ_OK &&
        propsSize == LZMA_PROPS_SIZE) {
        for (int i = 0; i < 8; ++i)
            header[LZMA_PROPS_SIZE + i] = uint8_t(uint64_t(length) >> (8 * i));
        uint32_t written = 0;
        if (output.Write(header, sizeof(header), &written) == S_OK &&
            LzmaEnc_Encode(enc, &outAdapter.Vt, &inAdapter.Vt, nullptr, &g_Alloc, &g_Alloc) == SZ_OK)
            encoded = true;
    }
    LzmaEnc_Destroy(enc, &g_Alloc, &g_Alloc);
    uint32_t blobLength = output.Position();
    if (!encoded) {
        std::free(block);
        return LZMA_RESULT_ENCODER_FAILED;
    }

    uint8_t* check = nullptr;
    uint32_t checkLength = 0;
    // The blob is decoded again before it is handed out, at the cost of a second buffer as large
    // as the input. A blob that does not decode and one that decodes to other bytes give different
    // result codes, both distinct from an encoder failure.
    if (lzmaDecompress(block, blobLength, &check, &checkLength) != LZMA_RESULT_OK) {
        std::free(block);
        return LZMA_RESULT_FAILED;
    }
    bool same = checkLength == length && (length == 0 || std::memcmp(check, data, length) == 0);
    std::free(check);
    if (!same) {
        std::free(block);
        return LZMA_RESULT_CHECK_DIFFERS;
    }
    *out = block;
    *outLength = blobLength;
    return LZMA_RESULT_OK;
}

// The dictionary grows with the output up to its full size and only then
// wraps, so a blob reserves no more than it has decoded (or the full size).
struct CLzmaBlobStream::SState
{
    CLzmaDec Dec;
    uint8_t* Dic = nullptr;
    size_t FullDic = 0;
};

CLzmaBlobStream::CLzmaBlobStream() noexcept = default;

CLzmaBlobStream::~CLzmaBlobStream()
{
    if (FState) {
        // This releases the probability tables only, so the dictionary needs its own free.
        LzmaDec_FreeProbs(&FState->Dec, &g_Alloc);
        std::free(FState->Dic);
        delete FState;
    }
    std::free(FPiece);
}

bool CLzmaBlobStream::Open(const uint8_t* blob, uint32_t length, uint32_t maxDictionary) noexcept
{
    // A non-null FState marks the stream as open, so a second Open is refused.
    if (FState || !blob || length < LZMA_ALONE_HEADER_SIZE)
        return false;
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i)
        size |= uint64_t(blob[LZMA_PROPS_SIZE + i]) << (8 * i);
    // The size is required here: it bounds the dictionary below and tells Fill where the output
    // must end.
    if (size == UnknownSize || size > MaxDecodedSize)
        return false;
    // No distance reaches before the first byte, so a dictionary as large as
    // the whole output is always enough.
    uint32_t dictionary =
        uint32_t(blob[1]) | uint32_t(blob[2]) << 8 | uint32_t(blob[3]) << 16 | uint32_t(blob[4]) << 24;
    // An 8 MiB dictionary with 100000 decoded bytes needs just 100000; 10 decoded bytes are raised
    // to 4096, the smallest dictionary the decoder works with.
    uint64_t full = std::max<uint64_t>(std::min<uint64_t>(dictionary, size), 1u << 12);
    if (full > maxDictionary)
        return false;
    // Twice PieceSize leaves room for a whole new piece behind the unread bytes that Fill slides
    // to the front.
    FPiece = static_cast<uint8_t*>(std::malloc(2 * PieceSize));
    auto* state = new (std::nothrow) SState;
    if (!FPiece || !state) {
        delete state;
        return false;
    }
    LzmaDec_Construct(&state->Dec);
    state->FullDic = size_t(full);
    size_t first = std::min<size_t>(state->FullDic, 1u << 16);
    state->Dic = static_cast<uint8_t*>(std::malloc(first));
    if (!state->Dic || LzmaDec_AllocateProbs(&state->Dec, blob, LZMA_PROPS_SIZE, &g_Alloc) != SZ_OK) {
        std::free(state->Dic);
        delete state;
        return false;
    }
    state->Dec.dic = state->Dic;
    // The decoder is told the size allocated so far, which Fill raises step by step up to FullDic.
    state->Dec.dicBufSize = first;
    LzmaDec_Init(&state->Dec);
    // Set only when nothing more can fail, so an unsuccessful Open leaves the stream closed.
    FState = state;
    // The blob is not copied; it must stay in place for as long as the stream is read.
    FSrc = blob + LZMA_ALONE_HEADER_SIZE;
    FSrcLeft = length - LZMA_ALONE_HEADER_SIZE;
    FSize = size;
    return true;
}

// Makes at least `count` bytes available in the piece buffer.
void CLzmaBlobStream::Fill(uint32_t count)
{
    if (!FState || count > PieceSize)
        throw CError("Read error");
    if (FPieceEnd - FPieceStart >= count)
        return;
    // Slides the unread bytes to the front, which overwrites what earlier Take calls pointed to.
    std::memmove(FPiece, FPiece + FPieceStart, FPieceEnd - FPieceStart);
    FPieceEnd -= FPieceStart;
    FPieceStart = 0;
    CLzmaDec& dec = FState->Dec;
    while (FPieceEnd < count) {
        if (FEnded)
            throw CError("Read error");
        // A full dictionary doubles until it reaches FullDic, then starts again at 0. Growth has
        // to come before the first wrap, while the bytes still lie in decoding order; afterwards
        // dicBufSize stays fixed and the decoder resolves distances across the seam.
        if (dec.dicPos == dec.dicBufSize) {
            if (dec.dicBufSize < FState->FullDic) {
                size_t grown = std::min(FState->FullDic, dec.dicBufSize * 2);
                auto* moved = static_cast<uint8_t*>(std::realloc(FState->Dic, grown));
                if (!moved)
                    throw CError("Mem");
                FState->Dic = moved;
                dec.dic = moved;
                dec.dicBufSize = grown;
            } else {
                dec.dicPos = 0;
            }
        }
        // One step is bounded by the free piece buffer, the bytes still due and the unbroken space
        // left in the dictionary, so the copy below is a single run.
        uint64_t room =
            std::min<uint64_t>({2 * PieceSize - FPieceEnd, FSize - FDecoded, dec.dicBufSize - dec.dicPos});
        size_t start = dec.dicPos;
        SizeT inLength = FSrcLeft;
        ELzmaStatus status;
        bool last = FDecoded + room == FSize;
        SRes res = LzmaDec_DecodeToDic(&dec, start + size_t(room), FSrc, &inLength,
                                       last ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
        FSrc += inLength;
        FSrcLeft -= uint32_t(inLength);
        auto produced = uint32_t(dec.dicPos - start);
        // The bytes are copied out because the dictionary may move when it grows and is
        // overwritten after a wrap.
        std::memcpy(FPiece + FPieceEnd, dec.dic + start, produced);
        FPieceEnd += produced;
        FDecoded += produced;
        if (res != SZ_OK)
            throw CError("Read error");
        if (status == LZMA_STATUS_FINISHED_WITH_MARK || FDecoded == FSize) {
            // The marker may only follow the last byte; at the size the
            // stream must be able to end.
            if (FDecoded != FSize || (status != LZMA_STATUS_FINISHED_WITH_MARK &&
                                      status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK))
                throw CError("Read error");
            FEnded = true;
        } else if (produced == 0) {
            throw CError("Read error"); // the input ended early
        }
    }
}

// The pointer holds only until the next Take, Skip or Finish, which may shift the buffer; callers
// copy or parse the bytes at once. At most PieceSize bytes can be asked for.
const uint8_t* CLzmaBlobStream::Take(uint32_t count)
{
    Fill(count);
    const uint8_t* at = FPiece + FPieceStart;
    FPieceStart += count;
    return at;
}

// Skipped bytes must still be decoded, since later ones can refer back to them; the count may
// exceed PieceSize and is split into steps.
void CLzmaBlobStream::Skip(uint64_t count)
{
    while (count > 0) {
        auto step = uint32_t(std::min<uint64_t>(count, PieceSize));
        Take(step);
        count -= step;
    }
}

// Reads and drops the rest so that the end checks in Fill cover the whole stream. It takes what is
// buffered, up to PieceSize, or a single byte when the buffer is empty, which makes Fill decode
// more.
void CLzmaBlobStream::Finish()
{
    while (!FEnded)
        Take(std::min<uint32_t>(PieceSize, std::max<uint32_t>(FPieceEnd - FPieceStart, 1u)));
}
