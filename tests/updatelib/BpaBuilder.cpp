/*
 * Collects names, entries and overrides through chained calls, and turns them into bytes only when
 * Container() or Download() is called. An override replaces what is written for one field and
 * leaves the rest alone, so counts, lengths, digests and blobs can be made to contradict each
 * other. Both output methods are const, so one builder can be written out repeatedly.
 */
#include "BpaBuilder.h"

#include "updatelib/DeltaDiff.h"
#include "updatelib/LzmaBlob.h"
#include "updatelib/MD5.h"

#include <stdexcept>

namespace mendra_test {

namespace {

// Lowest byte first: 0x01020304 is written as 04 03 02 01.
void PutU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

Digest Md5Of(const Bytes& data)
{
    Digest d;
    CMD5::Digest(data.data(), uint32_t(data.size()), d.data());
    return d;
}

Bytes Blob(const Bytes& data)
{
    uint8_t* block = nullptr;
    uint32_t length = 0;
    if (lzmaCompress(data.data(), uint32_t(data.size()), &block, &length) != LZMA_RESULT_OK)
        throw std::runtime_error("lzmaCompress failed");
    // The block gets its owner before the copy is made, so it is not leaked if the copy throws.
    CBlock owned(block);
    return ToBytes(block, length);
}

Bytes Delta(const Bytes& oldData, const Bytes& newData)
{
    uint8_t* block = nullptr;
    uint32_t length = 0;
    if (Diff(oldData.data(), uint32_t(oldData.size()), newData.data(), uint32_t(newData.size()), &block,
             &length) != 0)
        throw std::runtime_error("Diff failed");
    CBlock owned(block);
    return ToBytes(block, length);
}

BpaBuilder& BpaBuilder::Add(const std::string& name, const Bytes& content)
{
    FNames[AddedList].push_back({name, {}});
    FEntries[AddedList].push_back({0, Md5Of(content), Blob(content), {}});
    FLastNameList = AddedList;
    FLastEntryList = AddedList;
    return *this;
}

// Adds a name but no entry, so the two override targets can part: after Add("a").Delete("b"),
// WithDigest still changes a's entry while WithNameLength changes b's name.
BpaBuilder& BpaBuilder::Delete(const std::string& name)
{
    FNames[DeletedList].push_back({name, {}});
    FLastNameList = DeletedList;
    return *this;
}

BpaBuilder& BpaBuilder::Patch(const std::string& name, const Bytes& oldContent, const Bytes& newContent)
{
    FNames[PatchedList].push_back({name, {}});
    // The blob packs the delta, but the digest is that of the rebuilt file.
    FEntries[PatchedList].push_back({0, Md5Of(newContent), Blob(Delta(oldContent, newContent)), {}});
    FLastNameList = PatchedList;
    FLastEntryList = PatchedList;
    return *this;
}

// Add or Patch has to come first, as for the other entry overrides: until then the list index is
// -1 and there is no last entry.
BpaBuilder& BpaBuilder::WithWord(uint32_t word)
{
    LastEntry().Word = word;
    return *this;
}

BpaBuilder& BpaBuilder::WithDigest(const Digest& digest)
{
    LastEntry().Md5 = digest;
    return *this;
}

BpaBuilder& BpaBuilder::WithBlob(const Bytes& blob)
{
    LastEntry().Blob = blob;
    return *this;
}

// Changes the length field alone; the blob's bytes are still written in full.
BpaBuilder& BpaBuilder::WithBlobLength(uint32_t length)
{
    LastEntry().Length = length;
    return *this;
}

BpaBuilder& BpaBuilder::WithNameLength(uint32_t length)
{
    LastName().Length = length;
    return *this;
}

// Replaces the number written before the list; the names that follow stay as many as were given.
BpaBuilder& BpaBuilder::WithCount(List list, uint32_t count)
{
    FCounts[list] = count;
    return *this;
}

BpaBuilder& BpaBuilder::HeaderWord(uint32_t word)
{
    FHeaderWord = word;
    return *this;
}

BpaBuilder& BpaBuilder::Magic(const Bytes& magic)
{
    FMagic = magic;
    return *this;
}

// Magic, header word, then for each list its count and names, then the entries of the added and
// patched lists. Deleted names have no entries. With nothing given this is 4 + 4 + 3 * 4 = 20
// bytes.
Bytes BpaBuilder::Container() const
{
    Bytes out = FMagic;
    PutU32(out, FHeaderWord);
    for (int list = 0; list < 3; ++list) {
        PutU32(out, FCounts[list].value_or(uint32_t(FNames[list].size())));
        for (const Name& name : FNames[list]) {
            PutU32(out, name.Length.value_or(uint32_t(name.Bytes.size())));
            out.insert(out.end(), name.Bytes.begin(), name.Bytes.end());
        }
    }
    for (int list : {AddedList, PatchedList})
        for (const Entry& entry : FEntries[list]) {
            PutU32(out, entry.Word);
            out.insert(out.end(), entry.Md5.begin(), entry.Md5.end());
            PutU32(out, entry.Length.value_or(uint32_t(entry.Blob.size())));
            out.insert(out.end(), entry.Blob.begin(), entry.Blob.end());
        }
    return out;
}

// The trailer is taken over the bytes as written, overrides included, so a deliberately broken
// container still carries a matching MD5.
Bytes BpaBuilder::Download() const
{
    Bytes out = Container();
    Digest trailer = Md5Of(out);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

} // namespace mendra_test
