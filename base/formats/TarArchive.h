// Writing tar archives in the old pre-POSIX layout (no "ustar" magic, no user
// or group names, no name prefix): the tar routines write 512-byte headers,
// entry data with its zero padding and the archive end, and TTarCreator puts
// them behind the archive-creator interface.
//
// A creator is used as: make it on the target, add entries in order, free it
// (which writes the end), then complete the target (for a gzip stream: free
// it, which writes the gzip trailer).
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/io/Streams.h"

#include <cstdint>

constexpr int32_t kTarBlockSize = 512;
// The size field holds 11 octal digits: entries must be smaller than 8 GiB.
constexpr int64_t kTarMaxEntrySize = (int64_t{1} << 33) - 1;

// Special mode bits of an entry (a set).
constexpr uint32_t tsmSetUid = 1u << 0;
constexpr uint32_t tsmSetGid = 1u << 1;
constexpr uint32_t tsmSticky = 1u << 2;
// Permission bits of an entry (a set), owner read first, others execute last.
constexpr uint32_t tpmOwnerRead = 1u << 0;
constexpr uint32_t tpmOwnerWrite = 1u << 1;
constexpr uint32_t tpmOwnerExecute = 1u << 2;
constexpr uint32_t tpmGroupRead = 1u << 3;
constexpr uint32_t tpmGroupWrite = 1u << 4;
constexpr uint32_t tpmGroupExecute = 1u << 5;
constexpr uint32_t tpmOthersRead = 1u << 6;
constexpr uint32_t tpmOthersWrite = 1u << 7;
constexpr uint32_t tpmOthersExecute = 1u << 8;
constexpr uint32_t tpmAll = (1u << 9) - 1;

// The type-flag characters, indexed by TTarParam::Type.
constexpr char kTarTypeFlags[] = "01234567DMV";

struct TTarParam
{
    RawByteString Name; // UTF-8
    uint32_t SpecialBits = 0;
    uint32_t Permissions = 0;
    uint32_t Uid = 0;
    uint32_t Gid = 0;
    int64_t Size = 0;
    int64_t ModificationTime = 0; // seconds since 1970-01-01 00:00
    int32_t Type = 0;
    RawByteString LinkName;

    // A regular file entry with every permission bit, owned by uid 0, gid 0.
    void Init(const RawByteString& name, int64_t size, int64_t modificationTime);
};

// The 512-byte header block of an entry. Names are cut to 99 bytes; numbers
// that do not fit their field lose their high digits.
RawByteString TarBuildHeader(const TTarParam& param);
// The tar routines write with WriteBuffer: a target that refuses bytes raises
// EWriteError.
void TarWriteHeader(TStream* target, const TTarParam& param);
// Copies count bytes from the start of the source (0: the whole source) and
// pads them with zero bytes to a whole block.
void TarWriteData(TStream* target, TStream* source, int64_t count);
// One entry: header with the source's size, then the data. A source of
// 8 GiB or more raises EWriteError before anything is written.
void TarAddStream(TStream* target, TStream* source, const RawByteString& name, int64_t modificationTime);
// One entry from a file (opened for reading with a shared lock); the entry is
// named `name`, or the file's own name when that is empty. A file that cannot
// be opened is skipped silently; one of 8 GiB or more is skipped with an
// Error line. The entry holds the file's size when it was opened, at most
// maxSize bytes (the start of a larger file). A file that shrinks while it
// is copied is padded with zero bytes to the size in its header, one that
// grows is cut to it. Errors are logged, never raised. Answers the entry's
// data size, -1 when nothing was added.
int64_t TarAddFile(TStream* target, const UnicodeString& fileName, const RawByteString& name,
                   int64_t maxSize = kTarMaxEntrySize);
// The archive end: two zero blocks.
void TarWriteEnd(TStream* target);

class TAbstractArchiveCreator : public TObject
{
    QS_CLASS(TAbstractArchiveCreator, TObject)

    // Does nothing here.
    virtual void Finish() {}
    // A file as TarAddFile adds it: at most maxSize bytes; answers the
    // entry's data size, -1 when nothing was added.
    virtual int64_t AddFile(const UnicodeString& fileName, const UnicodeString& archiveName,
                            int64_t maxSize = kTarMaxEntrySize) = 0;
    // `time` is a local date-time.
    virtual void AddStream(TStream* stream, const UnicodeString& archiveName, TDateTime time) = 0;

    // An entry of the UTF-8 byte-order mark followed by the UTF-8 text.
    void AddText(const RawByteString& utf8Text, const UnicodeString& archiveName, TDateTime time);
    // The list's lines joined with CR LF, as AddText.
    void AddStrings(const TUnicodeStringList& list, const UnicodeString& archiveName, TDateTime time);

    bool Finished() const { return finished_; }

    // Finishes once.
    void BeforeDestruction() override;

protected:
    void FinishOnce();

private:
    bool finished_ = false;
};

class TTarCreator : public TAbstractArchiveCreator
{
    QS_CLASS(TTarCreator, TAbstractArchiveCreator)

    explicit TTarCreator(TStream* target) : target_(target) {}

    // Writes the archive end.
    void Finish() override;
    int64_t AddFile(const UnicodeString& fileName, const UnicodeString& archiveName,
                    int64_t maxSize = kTarMaxEntrySize) override;
    void AddStream(TStream* stream, const UnicodeString& archiveName, TDateTime time) override;

    // Every "\" replaced by "/", in UTF-8.
    static RawByteString ArchiveName(const UnicodeString& name);

private:
    TStream* target_;
};
