/*
 * Builds tar entries on a target stream, each a header block, its data and zero bytes up to the
 * next 512-byte boundary. The free functions do this work; TTarCreator converts names and times
 * and passes them on, while its base class turns text into streams and writes the archive end on
 * destruction. The header goes out before the data, so an entry's size must be settled before
 * copying starts. The target is borrowed and must outlive the creator.
 */
#include "base/formats/TarArchive.h"

#include "base/core/Exceptions.h"
#include "base/core/ThreadKill.h"
#include "base/debug/BaseDebug.h"
#include "base/io/FileUtil.h"
#include "base/io/PathUtil.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeUtil.h"
#include "base/time/DateUtil.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>

namespace {

constexpr int kNameField = 100;
constexpr int kChecksumOffset = 148;
constexpr int32_t kCopyChunk = 65536;

void LogTarError(const UnicodeString& text)
{
    LogError(GlobalLogger.load(), text, u"Tar:");
}

// `length` - 1 octal digits of the value with the leading zeros as spaces
// (a value of 0 shows one "0"), then a space. Digits beyond the field are
// dropped, so a negative value keeps the low bits of its two's complement.
void PutOctal(char* field, int length, uint64_t value)
{
    const int digits = length - 1;
    // The mask leaves at most `digits` octal digits, so the padding length below cannot go
    // negative. With length 7, 0777 becomes three spaces, "777" and a space.
    if (digits < 64 / 3)
        value &= (uint64_t{1} << (3 * digits)) - 1;
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, value, 8);
    const int n = static_cast<int>(r.ptr - text);
    std::memset(field, ' ', static_cast<size_t>(digits - n));
    std::memcpy(field + digits - n, text, static_cast<size_t>(n));
    field[digits] = ' ';
}

// An octal field of `length` - 1 and a zero byte.
void PutOctalTerminated(char* field, int length, uint64_t value)
{
    PutOctal(field, length - 1, value);
    field[length - 1] = '\0';
}

// At most 99 bytes of the UTF-8 text; a longer text is cut before the
// character that would not fit whole.
void PutText(char* field, const RawByteString& text)
{
    size_t cut = std::min<size_t>(text.size(), kNameField - 1);
    if (cut < text.size()) {
        auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
        size_t lead = cut;
        // Steps back over continuation bytes, at most three since a UTF-8 character has up to four
        // bytes. If a two-byte character fills bytes 98 and 99, byte 99 is a continuation, `lead`
        // stops at 98 and the cut moves there.
        while (lead > 0 && cut - lead < 3 && (byte(lead) & 0xC0) == 0x80)
            --lead;
        if (lead < cut && byte(lead) >= 0xC0) // malformed text is cut as it is
            cut = lead;
    }
    std::memcpy(field, text.data(), cut);
}

uint32_t ModeBits(const TTarParam& param)
{
    uint32_t mode = 0;
    if (param.SpecialBits & tsmSetUid)
        mode |= 04000;
    if (param.SpecialBits & tsmSetGid)
        mode |= 02000;
    if (param.SpecialBits & tsmSticky)
        mode |= 01000;
    // Bit 0 (owner read) maps to 0400 and bit 8 (others execute) to 0001. Bits 0, 1, 3 and 6
    // together give 0644.
    for (int i = 0; i < 9; ++i)
        if (param.Permissions & (1u << i))
            mode |= 0400u >> i;
    return mode;
}

void WriteZeros(TStream* target, int64_t count)
{
    static const char zeros[kTarBlockSize] = {};
    while (count > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, kTarBlockSize));
        target->WriteBuffer(zeros, n);
        count -= n;
    }
}

int64_t PaddingOf(int64_t size)
{
    // A size of 1000 leaves a rest of 488 and needs 24 bytes; a multiple of 512 needs none.
    const int64_t rest = size % kTarBlockSize;
    return rest == 0 ? 0 : kTarBlockSize - rest;
}

// Copies at most `count` bytes from the source's current position and fills
// what the source did not deliver with zero bytes; answers the bytes that
// came from the source.
int64_t CopyAtMost(TStream* target, TStream* source, int64_t count)
{
    auto buffer = std::make_unique_for_overwrite<char[]>(kCopyChunk);
    int64_t copied = 0;
    while (copied < count) {
        const int32_t n =
            source->Read(buffer.get(), static_cast<int32_t>(std::min<int64_t>(kCopyChunk, count - copied)));
        if (n <= 0)
            break;
        target->WriteBuffer(buffer.get(), n);
        copied += n;
    }
    // The target gets exactly `count` bytes even when the source ends early, which keeps the data
    // in step with a header already written.
    WriteZeros(target, count - copied);
    return copied;
}

// Whole seconds since 1970-01-01 00:00 of a UTC date-time; negative before.
int64_t UtcToUnixSeconds(TDateTime utc)
{
    const int64_t s = SecondsBetweenDates(UnixDateDelta, utc);
    // The sign comes from this comparison; the difference itself is used as a magnitude.
    return utc < UnixDateDelta ? -s : s;
}

} // namespace

// ---- Tar routines ----

void TTarParam::Init(const RawByteString& name, int64_t size, int64_t modificationTime)
{
    Name = name;
    SpecialBits = 0;
    Permissions = tpmAll;
    Uid = 0;
    Gid = 0;
    Size = size;
    ModificationTime = modificationTime;
    Type = 0;
    LinkName.clear();
}

RawByteString TarBuildHeader(const TTarParam& param)
{
    // Starting from zero bytes ends both name fields, because PutText writes no terminator and
    // leaves their last byte alone.
    RawByteString block(kTarBlockSize, '\0');
    char* h = block.data();
    PutText(h, param.Name);
    PutOctalTerminated(h + 100, 8, ModeBits(param));
    PutOctalTerminated(h + 108, 8, param.Uid);
    PutOctalTerminated(h + 116, 8, param.Gid);
    PutOctal(h + 124, 12, static_cast<uint64_t>(param.Size));
    PutOctal(h + 136, 12, static_cast<uint64_t>(param.ModificationTime));
    // The "- 1" leaves out the string's closing zero. A type outside the table is written as "0",
    // a regular file.
    const bool knownType = param.Type >= 0 && param.Type < static_cast<int32_t>(sizeof kTarTypeFlags - 1);
    h[156] = kTarTypeFlags[knownType ? param.Type : 0];
    PutText(h + 157, param.LinkName);

    // The tar checksum counts its own field as eight spaces, so this must follow every other
    // field. The largest possible sum, 512 * 255 = 0377000, fits the six digits.
    std::memset(h + kChecksumOffset, ' ', 8);
    uint32_t sum = 0;
    for (unsigned char c : block)
        sum += c;
    PutOctalTerminated(h + kChecksumOffset, 8, sum);
    return block;
}

void TarWriteHeader(TStream* target, const TTarParam& param)
{
    const RawByteString block = TarBuildHeader(param);
    target->WriteBuffer(block.data(), kTarBlockSize);
}

void TarWriteData(TStream* target, TStream* source, int64_t count)
{
    source->SetPosition(0);
    target->CopyFrom(source, count);
    // A count of 0 stands for the whole source, so the padding must then come from the source's
    // real size.
    WriteZeros(target, PaddingOf(count == 0 ? source->GetSize() : count));
}

void TarAddStream(TStream* target, TStream* source, const RawByteString& name, int64_t modificationTime)
{
    const int64_t size = source->GetSize();
    if (size > kTarMaxEntrySize)
        throw EWriteError("Tar entry too large: " + name);
    TTarParam param;
    param.Init(name, size, modificationTime);
    TarWriteHeader(target, param);
    TarWriteData(target, source, size);
}

int64_t TarAddFile(TStream* target, const UnicodeString& fileName, const RawByteString& name, int64_t maxSize)
{
    TOwned<TUnicodeFileStream> file = OpenFileStream(fileName, fomRead | fomShareDenyNone);
    if (!file)
        return -1;
    try {
        const RawByteString entryName = name.empty() ? StrToUtf8(ExtractFileName(fileName)) : name;
        const TDateTime date = file->GetFileDate();
        // A date of 0 is stored as time 0; converting it would give a time long before 1970.
        const int64_t time = date == 0 ? 0 : UtcToUnixSeconds(date);
        int64_t size = file->GetSize();
        if (size < 0 || size > kTarMaxEntrySize) {
            LogTarError(u"file too large to add: " + fileName);
            return -1;
        }
        // A negative maxSize counts as 0. A 10000-byte file with maxSize 1000 gets a header saying
        // 1000, then 1000 data bytes and 24 zeros.
        size = std::min(size, std::max<int64_t>(maxSize, 0));
        TTarParam param;
        param.Init(entryName, size, time);
        TarWriteHeader(target, param);
        file->SetPosition(0);
        const int64_t copied = CopyAtMost(target, file.get(), size);
        // Based on `size`, not `copied`: CopyAtMost has already filled the data up to `size`.
        WriteZeros(target, PaddingOf(size));
        if (copied < size)
            LogTarError(u"file shrank while it was added, padded with zeros: " + fileName);
        return size;
    } catch (...) {
        // Comes before the logging so that a thread kill travels on instead of ending as a logged
        // error and -1.
        RethrowIfThreadKill();
        LogException(GlobalLogger.load(), std::current_exception(), u"TarAddFile:");
    }
    return -1;
}

void TarWriteEnd(TStream* target)
{
    WriteZeros(target, 2 * kTarBlockSize);
}

// ---- TAbstractArchiveCreator ----

void TAbstractArchiveCreator::FinishOnce()
{
    if (finished_)
        return;
    // Set before the call, so a Finish that raises is not run again on destruction.
    finished_ = true;
    Finish();
}

void TAbstractArchiveCreator::BeforeDestruction()
{
    // Done here and not in a destructor, where the virtual call would no longer reach the derived
    // class's Finish. The target must still be alive.
    FinishOnce();
    TObject::BeforeDestruction();
}

void TAbstractArchiveCreator::AddText(const RawByteString& utf8Text, const UnicodeString& archiveName,
                                      TDateTime time)
{
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    stream->WriteBuffer("\xEF\xBB\xBF", 3);
    if (!utf8Text.empty())
        stream->WriteBuffer(utf8Text.data(), static_cast<int32_t>(utf8Text.size()));
    // The stream stands at its end here; TTarCreator's path rewinds it in TarWriteData. Empty text
    // still gives a 3-byte entry.
    AddStream(stream.get(), archiveName, time);
}

void TAbstractArchiveCreator::AddStrings(const TUnicodeStringList& list, const UnicodeString& archiveName,
                                         TDateTime time)
{
    AddText(StrToUtf8(list.GetText()), archiveName, time);
}

// ---- TTarCreator ----

RawByteString TTarCreator::ArchiveName(const UnicodeString& name)
{
    UnicodeString s = name;
    std::replace(s.begin(), s.end(), u'\\', u'/');
    return StrToUtf8(s);
}

void TTarCreator::Finish()
{
    TarWriteEnd(target_);
}

int64_t TTarCreator::AddFile(const UnicodeString& fileName, const UnicodeString& archiveName, int64_t maxSize)
{
    // An empty archive name stays empty, which makes TarAddFile use the file's own name.
    return TarAddFile(target_, fileName, ArchiveName(archiveName), maxSize);
}

void TTarCreator::AddStream(TStream* stream, const UnicodeString& archiveName, TDateTime time)
{
    TarAddStream(target_, stream, ArchiveName(archiveName), LocalToUnix(time));
}
