/*
 * Converts INI text to file bytes and back, and reads, saves and digests those bytes on disk. The
 * two conversions work in memory only, and the kind that decoding reports can be passed on as the
 * encoding to save with. Reading waits out a file that is briefly locked, while saving prefers
 * replacing the file and writes in place only where replacing cannot work. The digest functions
 * merely fetch and store; comparing is left to the caller. The only state shared between calls is
 * the wait hook, which is atomic.
 */
#include "base/formats/IniStorage.h"

#include "base/io/FileReplace.h"
#include "base/io/FileUtil.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// The wait also follows the last failure, so a file that stays locked costs 3 + 6 + ... + 30 = 165
// ms.
constexpr int kOpenTries = 10;

// Saving in place: write from the start, then cut the file at the end of
// the bytes. A failed truncation raises the stream's error.
bool WriteInPlace(TUnicodeFileStream* stream, const RawByteString& bytes)
{
    stream->SetPosition(0);
    if (!WriteStreamBytes(stream, bytes))
        return false;
    // Cutting comes after a complete write: 60 new bytes over 100 old ones leave the position at
    // 60, and the 40 old bytes behind it go.
    stream->SetSize(stream->GetPosition());
    return true;
}

} // namespace

UnicodeString DecodeIniBytes(const RawByteString& bytes, TIniEncoding& found)
{
    const size_t n = bytes.size();
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    // A file holding nothing but the two mark bytes fails n > 2 and is read as two Latin-1
    // characters.
    if (n > 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        found = ieUtf16LE;
        // With n = 7 this gives (7 - 2) / 2 = 2 characters from bytes 2 to 5; byte 6 is left over.
        UnicodeString text((n - 2) / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(byte(2 + 2 * i) | (byte(3 + 2 * i) << 8));
        return text;
    }
    if (n > 2 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        found = ieUtf8;
        return Utf8ToStr(std::string_view(bytes).substr(3));
    }
    // Every byte maps to the character of the same number, so this branch accepts any content, and
    // saving it as Latin-1 gives back the same bytes.
    found = ieLatin1;
    UnicodeString text(n, u'\0');
    for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<char16_t>(byte(i));
    return text;
}

RawByteString EncodeIniText(std::u16string_view text, TIniEncoding encoding)
{
    RawByteString bytes;
    switch (encoding) {
    case ieUtf16LE:
        bytes.reserve(2 + 2 * text.size());
        bytes += "\xFF\xFE";
        for (char16_t c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        break;
    case ieUtf8:
        bytes = "\xEF\xBB\xBF" + StrToUtf8(text);
        break;
    default:
        bytes.reserve(text.size());
        // This goes by UTF-16 code unit, so a character stored as a surrogate pair becomes two
        // question marks.
        for (char16_t c : text)
            bytes += c <= 0xFF ? static_cast<char>(c) : '?';
        break;
    }
    return bytes;
}

namespace {
std::atomic<TIniRetryWaitProc> g_retryWaitProc{nullptr};
} // namespace

void SetIniRetryWaitProc(TIniRetryWaitProc proc)
{
    g_retryWaitProc.store(proc);
}

bool ReadIniFileBytes(const UnicodeString& fileName, RawByteString& bytes)
{
    // Cleared first, so that a failed read leaves no earlier content behind.
    bytes.clear();
    TOwned<TUnicodeFileStream> stream;
    for (int i = 1; i <= kOpenTries; ++i) {
        stream = OpenFileStream(fileName, fomRead);
        // A missing file ends the loop at once; waiting only helps when the file is there but will
        // not open.
        if (stream || !UnicodeFileExists(fileName))
            break;
        // The hook is loaded once per wait, so the pointer tested is the pointer called even if
        // another thread changes it in between.
        if (const TIniRetryWaitProc wait = g_retryWaitProc.load())
            wait(static_cast<uint32_t>(3 * i));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * i));
    }
    if (!stream)
        return false;
    ReadStreamToRawString(bytes, stream.get());
    return true;
}

bool SaveIniFileBytes(const UnicodeString& fileName, const RawByteString& bytes, uint32_t createMode)
{
    // Resolved before anything else, so that the stat, the lock and the replacement all concern
    // the same file.
    const RawByteString path = ResolveLinkedFileName(StrToUtf8(fileName));
    const UnicodeString target = Utf8ToStr(path);
    struct stat st;
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return false;
    // Replacing a device would put a regular file in its place, so its bytes go straight into it.
    if (exists && !S_ISREG(st.st_mode)) {
        TOwned<TUnicodeFileStream> stream = OpenFileStream(target, fomOpenOrCreate);
        return stream && WriteInPlace(stream.get(), bytes);
    }
    // The lock of the open file is the conflict check: a file that another
    // holder keeps locked exclusively is not saved.
    TOwned<TUnicodeFileStream> guard;
    if (exists) {
        guard = OpenFileStream(target, fomReadWrite);
        if (!guard)
            return false;
    }
    const TReplaceFileResult result = ReplaceFileBytes(target, bytes, createMode);
    if (result == frSaved) {
        RemoveStaleReplaceTemps(target); // of saves a crash cut off
        return true;
    }
    // Only a folder that refuses new files to us is worked around; a full
    // one would cut the file short.
    if (result != frNoTempFile || !guard || (errno != EACCES && errno != EPERM))
        return false;
    // Read before the write destroys them. Nothing has moved the guard since it was opened, so the
    // rest is the whole file.
    const RawByteString old = ReadStreamRest(guard.get());
    if (WriteInPlace(guard.get(), bytes))
        return true;
    WriteInPlace(guard.get(), old); // best effort: the old bytes fitted before
    return false;
}

UnicodeString TamperFileName(const UnicodeString& fileName)
{
    return fileName + u":Tamper";
}

bool ReadTamperDigest(const UnicodeString& fileName, TMD5Digest& digest)
{
    TOwned<TUnicodeFileStream> stream = OpenFileStream(TamperFileName(fileName), fomRead);
    if (!stream || stream->GetSize() < static_cast<int64_t>(digest.size()))
        return false;
    const auto size = static_cast<int32_t>(digest.size());
    return stream->Read(digest.data(), size) == size;
}

void WriteTamperDigest(const UnicodeString& fileName, const TMD5Digest& digest)
{
    TOwned<TUnicodeFileStream> stream = OpenFileStream(TamperFileName(fileName), fomOpenOrCreate);
    if (stream)
        stream->Write(digest.data(), static_cast<int32_t>(digest.size()));
}
