// Fuzz target over the readers of downloaded bytes in the update library.
// The first byte chooses the reader; for the deltas the second sets the
// length of the old file (4 bytes a step), whose bytes are a fixed pattern.
//   0  a DIFFDIFF delta, applied whole.
//   1  an LZMA-alone blob, decoded whole; when it holds a delta that can be
//      applied as it decodes, that application must give what the whole
//      delta gives (the same bytes, or a failure for both).
//   2  a version description.
// Any other first byte reads nothing.
#include "updatelib/Container.h"
#include "updatelib/DeltaPatch.h"
#include "updatelib/DescriptionLine.h"
#include "updatelib/LzmaBlob.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Collects the new bytes; a failed application gives "failed".
class CFuzzSink final : public CDeltaSink
{
public:
    void Begin(uint32_t) override {}
    uint8_t* Room(uint32_t count) override
    {
        FPiece.resize(count);
        return FPiece.data();
    }
    void Put(uint32_t count) override { Data.append(reinterpret_cast<const char*>(FPiece.data()), count); }

    std::string Data;

private:
    std::vector<uint8_t> FPiece;
};

std::string ApplyWhole(const uint8_t* delta, uint32_t length, const std::vector<uint8_t>& old)
{
    CFuzzSink sink;
    try {
        ApplyDelta(delta, length, old.data(), uint32_t(old.size()), sink);
    } catch (...) {
        return "failed";
    }
    return sink.Data;
}

void FuzzDelta(const uint8_t* data, uint32_t size, const std::vector<uint8_t>& old)
{
    uint8_t* out = nullptr;
    uint32_t outLength = 0;
    if (Patch(data, size, old.data(), uint32_t(old.size()), &out, &outLength) == DELTA_RESULT_OK)
        std::free(out);
}

void FuzzBlob(const uint8_t* data, uint32_t size, const std::vector<uint8_t>& old)
{
    uint8_t* decoded = nullptr;
    uint32_t decodedLength = 0;
    if (lzmaDecompress(data, size, &decoded, &decodedLength) != LZMA_RESULT_OK)
        decoded = nullptr;
    CFuzzSink sink;
    std::string streamed;
    try {
        if (!ApplyDeltaBlob(data, size, old.data(), uint32_t(old.size()), sink)) {
            std::free(decoded);
            return;
        }
        streamed = sink.Data;
    } catch (...) {
        streamed = "failed";
    }
    const std::string whole = decoded ? ApplyWhole(decoded, decodedLength, old) : "failed";
    std::free(decoded);
    if (streamed != whole) {
        std::fprintf(stderr, "the delta applied as it decodes gave %zu bytes, applied whole %zu\n",
                     streamed.size(), whole.size());
        std::abort();
    }
}

void FuzzDescription(const uint8_t* data, uint32_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (size_t pos = 0; pos <= text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        ClassifyDescriptionLine(text.substr(pos, end - pos));
        pos = end + 1;
    }
    CContainer container;
    CByteBuffer buffer;
    if (!buffer.SetSize(size))
        return;
    if (size > 0)
        std::memcpy(buffer.Data(), data, size);
    if (container.Descriptions.Fill(buffer))
        container.Descriptions.GetNextEmptyPatch();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > UINT32_MAX)
        return 0;
    std::vector<uint8_t> old(size_t(data[1]) * 4);
    for (size_t i = 0; i < old.size(); ++i)
        old[i] = uint8_t(i * 7 + (i >> 3));
    const auto length = uint32_t(size - 2);
    switch (data[0]) {
    case 0:
        FuzzDelta(data + 2, length, old);
        break;
    case 1:
        FuzzBlob(data + 2, length, old);
        break;
    case 2:
        FuzzDescription(data + 1, uint32_t(size - 1));
        break;
    default:
        break;
    }
    return 0;
}
