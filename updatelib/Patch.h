// One patch of an update: a downloaded "BPA" container, its three name
// lists, and the blob and delta operations on byte buffers.
#pragma once

#include "updatelib/ByteBuffer.h"
#include "updatelib/MD5.h"
#include "updatelib/WideText.h"

#include <cstdint>
#include <string>

class CByteReader;
class CPatchDescriptions;

// The 4 magic bytes of a container: "BPA" and a zero byte.
constexpr uint8_t BPA_MAGIC[4] = {0x42, 0x50, 0x41, 0x00};
// The MD5 trailer that follows the container in a download.
constexpr uint32_t BPA_TRAILER_SIZE = CMD5::DigestSize;

class CPatch
{
public:
    CPatch(CPatchDescriptions& owner, std::string name);
    CPatch(const CPatch&) = delete;
    CPatch& operator=(const CPatch&) = delete;

    // Prepares every new file of the container in ApplyDir and records it
    // in the substitution list; nothing installed is touched. False on a
    // malformed container, a refused name, a blob or delta that does not
    // decode, a file that cannot be read or written or a digest that
    // differs. The container is Data without its 16-byte trailer.
    bool Apply() noexcept;
    // Asks the host for this patch by its name; when the host accepts, the
    // library waits for a patch download. Answers whether it accepted.
    bool Download() noexcept;

    // Reads a whole file through the host; False when it cannot be opened,
    // its size is negative or 4 GiB - 1 or more, or it reads short.
    bool ReadFile(const Widestring& path, CByteBuffer& buffer) const;
    // Writes a file through the host, creating its folder, when the bytes
    // have the expected MD5 digest; nothing is written when they do not.
    bool WriteFile(const Widestring& path, const uint8_t* bytes, uint32_t size, const uint8_t* digest) const;

    // Decodes an LZMA-alone blob; False for an empty blob or a failed
    // decoding. The decoded block moves into `out`.
    static bool Decompress(const CByteBuffer& blob, CByteBuffer& out) noexcept;
    static bool Decompress(const uint8_t* blob, uint32_t length, CByteBuffer& out) noexcept;
    // Rebuilds new bytes from old bytes and a "DIFFDIFF" delta; False when the
    // delta does not apply. The rebuilt block moves into `out`.
    static bool DoPatch(const CByteBuffer& delta, const CByteBuffer& old, CByteBuffer& out) noexcept;

    // The downloaded bytes: the container followed by its MD5 trailer.
    CByteBuffer Data;
    CPatchDescriptions& Owner;
    CWidestringList Added;
    CWidestringList Deleted;
    CWidestringList Patched;
    // The name line of the description, byte for byte.
    std::string Name;

private:
    struct SFileEntry;

    void ApplyContainer();
    void ReadPackedFileNames(CByteReader& reader, CWidestringList& list) const;
    void ApplyAdded(CByteReader& reader, const Widestring& target);
    void ApplyPatched(CByteReader& reader, const Widestring& target);
    // Decodes and applies a delta blob straight into a file through the
    // host; raises when the blob does not decode, the delta does not apply, a
    // write fails or the digest of the written bytes differs.
    void WritePatchedFile(const Widestring& path, const uint8_t* blob, uint32_t blobLength,
                          const CByteBuffer& old, const uint8_t* digest) const;
};
