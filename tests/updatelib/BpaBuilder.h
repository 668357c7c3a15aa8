// Writes "BPA" containers for tests: raw-byte names, any values in the
// skipped words, digest, blob and length overrides, with or without the MD5
// trailer of a download.
#pragma once

#include "TestHelpers.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace mendra_test {

using Digest = std::array<uint8_t, 16>;

Digest Md5Of(const Bytes& data);
// LZMA-alone blob of the bytes (the library's producer).
Bytes Blob(const Bytes& data);
// Uncompressed "DIFFDIFF" delta from old to new (the library's producer).
Bytes Delta(const Bytes& oldData, const Bytes& newData);

class BpaBuilder
{
public:
    enum List { AddedList = 0, DeletedList = 1, PatchedList = 2 };

    // A file given whole: blob of the content, digest of the content.
    BpaBuilder& Add(const std::string& name, const Bytes& content);
    BpaBuilder& Delete(const std::string& name);
    // A file rebuilt from a delta: blob of the delta, digest of the new bytes.
    BpaBuilder& Patch(const std::string& name, const Bytes& oldContent, const Bytes& newContent);

    // Overrides on the entry added last (Add or Patch).
    BpaBuilder& WithWord(uint32_t word);
    BpaBuilder& WithDigest(const Digest& digest);
    BpaBuilder& WithBlob(const Bytes& blob);
    BpaBuilder& WithBlobLength(uint32_t length);
    // Overrides on the name given last, and on a list's count.
    BpaBuilder& WithNameLength(uint32_t length);
    BpaBuilder& WithCount(List list, uint32_t count);
    BpaBuilder& HeaderWord(uint32_t word);
    BpaBuilder& Magic(const Bytes& magic);

    // The container alone.
    Bytes Container() const;
    // The container followed by its MD5 trailer, as a download holds it.
    Bytes Download() const;

private:
    struct Name
    {
        std::string Bytes;
        std::optional<uint32_t> Length;
    };
    struct Entry
    {
        uint32_t Word = 0;
        Digest Md5{};
        mendra_test::Bytes Blob;
        std::optional<uint32_t> Length;
    };

    Bytes FMagic = {0x42, 0x50, 0x41, 0x00};
    uint32_t FHeaderWord = 1;
    std::vector<Name> FNames[3];
    std::optional<uint32_t> FCounts[3];
    std::vector<Entry> FEntries[3]; // lists 0 and 2 only
    // The name and the entry given last, as list and index.
    int FLastNameList = -1;
    int FLastEntryList = -1;
    Name& LastName() { return FNames[FLastNameList].back(); }
    Entry& LastEntry() { return FEntries[FLastEntryList].back(); }
};

} // namespace mendra_test
