/*
 * Turns one downloaded container into prepared files and records in the owner's substitution list.
 * A single reader runs through the bytes: magic, header word, three name lists, then one file
 * entry for each added name and each patched name, so the order of the calls is the order of the
 * data. Inside, failures travel as exceptions, and Apply turns them into false. Added files are
 * decoded whole, while patched ones are rebuilt from their old bytes and a delta.
 */
#include "updatelib/Patch.h"

#include "updatelib/ByteReader.h"
#include "updatelib/Container.h"
#include "updatelib/DeltaPatch.h"
#include "updatelib/Error.h"
#include "updatelib/LzmaBlob.h"
#include "updatelib/PatchDescriptions.h"

#include <cstring>
#include <memory>

// One file record of the container: an unused word, the 16-byte digest, the blob's length and the
// blob, so 24 bytes come before the blob. Digest and Blob are the pointers the reader handed out;
// nothing is copied or owned here.
struct CPatch::SFileEntry
{
    const uint8_t* Digest;
    const uint8_t* Blob;
    uint32_t BlobLength;

    static SFileEntry Read(CByteReader& reader)
    {
        SFileEntry entry{};
        // The word still has to be read, or the digest would be taken 4 bytes too early.
        reader.ReadUInt32(); // not used
        entry.Digest = reader.Take(CMD5::DigestSize);
        entry.BlobLength = reader.ReadUInt32();
        entry.Blob = reader.Take(entry.BlobLength);
        return entry;
    }
};

CPatch::CPatch(CPatchDescriptions& owner, std::string name) : Owner(owner), Name(std::move(name)) {}

// Catches everything, running out of memory included. Substitutions recorded before the failure
// stay in the owner's list, so false means that the list is incomplete.
bool CPatch::Apply() noexcept
{
    try {
        ApplyContainer();
        return true;
    } catch (...) {
        return false;
    }
}

bool CPatch::Download() noexcept
{
    return Owner.Container().RequestDownload(Name.c_str(), CContainer::StatePatchDownload);
}

void CPatch::ApplyContainer()
{
    // The lists are appended to below, so a second Apply would otherwise repeat the names of the
    // first.
    Added.clear();
    Deleted.clear();
    Patched.clear();
    // Unsigned subtraction would wrap for a download shorter than its trailer, so 16 bytes or
    // fewer count as an empty container; 100 bytes leave 84.
    uint32_t size = Data.Size() > BPA_TRAILER_SIZE ? Data.Size() - BPA_TRAILER_SIZE : 0;
    CByteReader reader(Data.Data(), size);
    if (std::memcmp(reader.Take(sizeof(BPA_MAGIC)), BPA_MAGIC, sizeof(BPA_MAGIC)) != 0)
        throw CError("Corrupt patch");
    reader.ReadUInt32(); // header word, not used
    ReadPackedFileNames(reader, Added);
    ReadPackedFileNames(reader, Deleted);
    ReadPackedFileNames(reader, Patched);
    // Deletions have no file entry and read nothing more. They are recorded first, so a name that
    // is both deleted and added ends as an addition, because the later mark supersedes the earlier
    // one.
    for (const Widestring& target : Deleted)
        Owner.MarkForDelete(target);
    // Entries carry no name: they are matched to names by position alone, so both loops must keep
    // the order of their lists.
    for (const Widestring& target : Added)
        ApplyAdded(reader, target);
    for (const Widestring& target : Patched)
        ApplyPatched(reader, target);
}

// Reads a count, then that many names, each a length followed by its bytes without a terminator.
// Names go into the list already converted by the container, so the lists hold target paths.
void CPatch::ReadPackedFileNames(CByteReader& reader, CWidestringList& list) const
{
    uint32_t count = reader.ReadUInt32();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = reader.ReadUInt32();
        const uint8_t* bytes = reader.Take(length);
        std::string name(reinterpret_cast<const char*>(bytes), length);
        list.push_back(Owner.Container().ConvertPackedFileName(name));
    }
}

void CPatch::ApplyAdded(CByteReader& reader, const Widestring& target)
{
    SFileEntry entry = SFileEntry::Read(reader);
    CByteBuffer content;
    if (!Decompress(entry.Blob, entry.BlobLength, content))
        throw CError("Corrupt patch");
    Widestring prepared = Owner.CreateApplyTempFileName();
    if (!WriteFile(prepared, content.Data(), content.Size(), entry.Digest))
        throw CError("Write error");
    // The temporary name is numbered by the size of the substitution list, so this record must be
    // made before another name is asked for.
    Owner.MarkForAdd(target, prepared);
    Owner.TempFiles.push_back(prepared);
}

// The old bytes come from the file an earlier patch prepared for this target, if there is one,
// otherwise from the installed file. That way several patches to one target build on each other.
void CPatch::ApplyPatched(CByteReader& reader, const Widestring& target)
{
    CByteBuffer old;
    Widestring prepared;
    bool inPlace = Owner.FindSubst(target, prepared);
    if (inPlace) {
        // A file prepared by an earlier container, rebuilt in place; an empty
        // source is a pending deletion and has nothing to patch.
        if (prepared.empty() || !ReadFile(prepared, old))
            throw CError("Read error");
    } else {
        if (!ReadFile(target, old))
            throw CError("Read error");
        prepared = Owner.CreateApplyTempFileName();
        // Recorded before the file is written, so that CleanUpTemp also finds one left
        // half-written.
        Owner.MarkForAdd(target, prepared);
        Owner.TempFiles.push_back(prepared);
    }
    SFileEntry entry = SFileEntry::Read(reader);
    if (!inPlace) {
        // A fresh temporary file: written as it is rebuilt.
        WritePatchedFile(prepared, entry.Blob, entry.BlobLength, old, entry.Digest);
        return;
    }
    CByteBuffer delta;
    if (!Decompress(entry.Blob, entry.BlobLength, delta))
        throw CError("Corrupt patch");
    // The file of an earlier container stays as it is unless the rebuilt
    // bytes have the right digest.
    CByteBuffer rebuilt;
    if (!DoPatch(delta, old, rebuilt))
        throw CError("Corrupt patch");
    // Only the rebuilt bytes are needed from here on; without this, all three buffers would stay
    // in memory during the write.
    delta.Free();
    old.Free();
    if (!WriteFile(prepared, rebuilt.Data(), rebuilt.Size(), entry.Digest))
        throw CError("Write error");
}

namespace {

// Writes the new bytes of a delta through the host as they are rebuilt and
// takes their digest on the way; the whole new file is never held.
class CHostFileSink final : public CDeltaSink
{
public:
    CHostFileSink(const CHost& host, TMendraHandle handle) : FHost(host), FHandle(handle) {}

    void Begin(uint32_t) override {}
    // Hands out the same buffer every time, so a piece must be Put before the next is filled, and
    // may not exceed PieceSize.
    uint8_t* Room(uint32_t) override { return FPiece.get(); }
    void Put(uint32_t count) override
    {
        Digest.Update(FPiece.get(), count);
        uint32_t put = 0;
        // The host may write less than asked: of 1000 bytes it may take 600, and the next turn
        // offers the other 400. An answer of 0 would loop forever, and one above the rest would
        // make count - put wrap, so both end the write.
        while (put < count) {
            uint32_t written = FHost.CallFileWrite(FHandle, FPiece.get() + put, count - put);
            if (written == 0 || written > count - put)
                throw CError("Write error");
            put += written;
        }
    }

    CMD5 Digest;

private:
    const CHost& FHost;
    TMendraHandle FHandle;
    std::unique_ptr<uint8_t[]> FPiece{new uint8_t[PieceSize]};
};

} // namespace

// Rebuilds a file straight into a new host file and checks the digest afterwards, when the bytes
// are already on disk. This suits only a path whose old content nobody needs.
void CPatch::WritePatchedFile(const Widestring& path, const uint8_t* blob, uint32_t blobLength,
                              const CByteBuffer& old, const uint8_t* digest) const
{
    if (blobLength == 0)
        throw CError("Corrupt patch");
    const CContainer& container = Owner.Container();
    container.ForceFileDirectories(path);
    TMendraHandle handle = container.Host.CallFileCreate(path, MENDRA_FILE_CREATE_WRITE);
    if (!handle)
        throw CError("Write error");
    CHostFileSink sink(container.Host, handle);
    try {
        // When the streaming way answers false, the delta is decoded whole and applied instead.
        // Both ways share one sink, with its file position and running digest, so the result is
        // right only if the first put nothing before it answered false.
        if (!ApplyDeltaBlob(blob, blobLength, old.Data(), old.Size(), sink)) {
            CByteBuffer delta;
            if (!Decompress(blob, blobLength, delta))
                throw CError("Corrupt patch");
            ApplyDelta(delta.Data(), delta.Size(), old.Data(), old.Size(), sink);
        }
    } catch (...) {
        // The sink does not own the handle, so it is closed here before the exception goes on.
        container.Host.CallFileClose(handle);
        throw;
    }
    container.Host.CallFileClose(handle);
    uint8_t actual[CMD5::DigestSize];
    sink.Digest.CalculateDigest(actual);
    // The file is a fresh temporary one: a failed update removes it.
    if (std::memcmp(actual, digest, CMD5::DigestSize) != 0)
        throw CError("Write error");
}

bool CPatch::ReadFile(const Widestring& path, CByteBuffer& buffer) const
{
    return ReadHostFile(Owner.Container().Host, path, buffer);
}

// The digest is checked before the host is called, so a mismatch leaves an existing file at the
// path untouched. Callers get the same false for a mismatch and for a failed write.
bool CPatch::WriteFile(const Widestring& path, const uint8_t* bytes, uint32_t size,
                       const uint8_t* digest) const
{
    uint8_t actual[CMD5::DigestSize];
    CMD5::Digest(bytes, size, actual);
    if (std::memcmp(actual, digest, CMD5::DigestSize) != 0)
        return false;
    const CContainer& container = Owner.Container();
    container.ForceFileDirectories(path);
    return WriteHostFile(container.Host, path, bytes, size);
}

bool CPatch::Decompress(const CByteBuffer& blob, CByteBuffer& out) noexcept
{
    return Decompress(blob.Data(), blob.Size(), out);
}

bool CPatch::Decompress(const uint8_t* blob, uint32_t length, CByteBuffer& out) noexcept
{
    if (length == 0)
        return false;
    uint8_t* block = nullptr;
    uint32_t decoded = 0;
    if (lzmaDecompress(blob, length, &block, &decoded) != LZMA_RESULT_OK)
        return false;
    // The block came from malloc inside the decoder and now belongs to `out`. On the failing paths
    // above `out` keeps what it had.
    out.Adopt(block, decoded);
    return true;
}

// Works wholly in memory, unlike WritePatchedFile, so the caller can check the result before it
// replaces anything. `out` changes only on success.
bool CPatch::DoPatch(const CByteBuffer& delta, const CByteBuffer& old, CByteBuffer& out) noexcept
{
    uint8_t* block = nullptr;
    uint32_t length = 0;
    if (Patch(delta.Data(), delta.Size(), old.Data(), old.Size(), &block, &length) != DELTA_RESULT_OK)
        return false;
    out.Adopt(block, length);
    return true;
}
