#include "base/formats/IniStorage.h"

#include "base/io/FileUtil.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

constexpr int kOpenTries = 10;
constexpr int kMaxLinkDepth = 40;
constexpr int kTempNameTries = 100;

int32_t WriteChunk(TStream* stream, const char* data, size_t size)
{
    const size_t chunk = size > 0x40000000 ? 0x40000000 : size;
    return stream->Write(data, static_cast<int32_t>(chunk));
}

bool WriteAllToStream(TStream* stream, const RawByteString& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const int32_t n = WriteChunk(stream, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Saving in place: write from the start, then cut the file at the end of
// the bytes. A failed truncation raises the stream's error.
bool WriteInPlace(TUnicodeFileStream* stream, const RawByteString& bytes)
{
    stream->SetPosition(0);
    if (!WriteAllToStream(stream, bytes))
        return false;
    stream->SetSize(stream->GetPosition());
    return true;
}

// Follows symbolic links of the last name part (a dangling link gives the
// name it points at), so that replacing the file keeps the link.
RawByteString ResolveLinkedName(RawByteString path)
{
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        RawByteString target(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size())
            break;
        target.resize(static_cast<size_t>(n));
        if (target[0] != '/') {
            const size_t slash = path.rfind('/');
            target = (slash == RawByteString::npos ? RawByteString() : path.substr(0, slash + 1)) + target;
        }
        path = std::move(target);
    }
    return path;
}

uint64_t RandomBits()
{
    uint64_t value = 0;
    if (::getrandom(&value, sizeof(value), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(value)))
        value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return value;
}

// Creates an unused hidden file beside `path`; -1 when the folder takes none.
int CreateTempBeside(const RawByteString& path, mode_t mode, RawByteString& tempName)
{
    static std::atomic<uint32_t> counter{0};
    const size_t slash = path.rfind('/');
    const RawByteString folder = slash == RawByteString::npos ? RawByteString() : path.substr(0, slash + 1);
    const RawByteString leaf = slash == RawByteString::npos ? path : path.substr(slash + 1);
    for (int i = 0; i < kTempNameTries; ++i) {
        const uint64_t bits = RandomBits() ^ (uint64_t(counter.fetch_add(1)) << 40) ^ uint64_t(::getpid());
        char hex[17];
        for (int d = 0; d < 16; ++d)
            hex[d] = "0123456789abcdef"[(bits >> (60 - 4 * d)) & 0xF];
        hex[16] = 0;
        tempName = folder + "." + leaf + "." + hex + ".tmp";
        const int fd = OpenRetrying(tempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void SyncFolderOf(const RawByteString& path)
{
    const size_t slash = path.rfind('/');
    const RawByteString folder = slash == RawByteString::npos ? RawByteString(".")
                                 : slash == 0                 ? RawByteString("/")
                                                              : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // best effort: the rename is done either way
        ::close(fd);
    }
}

// Writes the bytes to a new file beside `path` and renames it over `path`.
// `old` describes the existing file (nullptr: none).
bool ReplaceFile(const RawByteString& path, const RawByteString& bytes, const struct stat* old,
                 uint32_t createMode, bool& noTempFile)
{
    RawByteString tempName;
    const mode_t mode = old ? (old->st_mode & 07777) : static_cast<mode_t>(createMode & 07777);
    const int fd = CreateTempBeside(path, mode, tempName);
    noTempFile = fd < 0;
    if (fd < 0)
        return false;
    bool ok = true;
    if (old) {
        // Open() applied the umask; the replacement keeps the old mode and,
        // where allowed, the old owner.
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
            if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
                // Not allowed for an ordinary user: the file becomes ours.
            }
        }
        ok = ::fchmod(fd, old->st_mode & 07777) == 0;
    }
    ok = ok && WriteAllToStream(New<THandleStream>(fd).get(), bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tempName.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tempName.c_str());
        return false;
    }
    SyncFolderOf(path);
    return true;
}

} // namespace

UnicodeString DecodeIniBytes(const RawByteString& bytes, TIniEncoding& found)
{
    const size_t n = bytes.size();
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    if (n > 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        found = ieUtf16LE;
        UnicodeString text((n - 2) / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(byte(2 + 2 * i) | (byte(3 + 2 * i) << 8));
        return text;
    }
    if (n > 2 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        found = ieUtf8;
        return Utf8ToStr(std::string_view(bytes).substr(3));
    }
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
    bytes.clear();
    TOwned<TUnicodeFileStream> stream;
    for (int i = 1; i <= kOpenTries; ++i) {
        stream = OpenFileStream(fileName, fomRead);
        if (stream || !UnicodeFileExists(fileName))
            break;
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
    const RawByteString path = ResolveLinkedName(StrToUtf8(fileName));
    const UnicodeString target = Utf8ToStr(path);
    struct stat st;
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return false;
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
    bool noTempFile = false;
    if (ReplaceFile(path, bytes, exists ? &st : nullptr, createMode, noTempFile))
        return true;
    if (noTempFile && guard)
        return WriteInPlace(guard.get(), bytes);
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
