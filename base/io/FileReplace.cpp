/*
 * Saves go through a hidden sibling file that is renamed over the target. ReplaceFileWith resolves
 * links, makes the sibling, copies the old attributes to it, lets the writer fill it, then renames
 * and flushes the folder; a failure after the sibling was made deletes it again.
 * RemoveStaleReplaceTemps later finds leftovers purely by name, so IsTempNameOf must accept
 * exactly what CreateTempBeside builds: change both together. Failures reach the caller through
 * errno, which the steps after an error therefore have to preserve.
 */
#include "base/io/FileReplace.h"

#include "base/io/FileUtil.h"
#include "base/io/FolderSearch.h"
#include "base/text/Utf.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <vector>

namespace {

constexpr int kMaxLinkDepth = 40;   // as the system's own limit of nested links
constexpr int kTempNameTries = 100; // names taken by others before giving up

uint64_t RandomBits()
{
    uint64_t value = 0;
    // GRND_NONBLOCK fails instead of waiting while the random pool is not ready; clock ticks will
    // do then, because O_EXCL in CreateTempBeside, not the randomness, rules out a clash.
    if (::getrandom(&value, sizeof(value), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(value)))
        value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return value;
}

// Splits a name into its folder (with the slash, empty for none) and its last part.
void SplitFolder(const RawByteString& path, RawByteString& folder, RawByteString& leaf)
{
    const size_t slash = path.rfind('/');
    folder = slash == RawByteString::npos ? RawByteString() : path.substr(0, slash + 1);
    leaf = slash == RawByteString::npos ? path : path.substr(slash + 1);
}

// Whether `name` is a temporary name CreateTempBeside makes for `leaf`.
bool IsTempNameOf(std::string_view name, std::string_view leaf)
{
    constexpr size_t kHex = 16;
    constexpr std::string_view kSuffix = ".tmp";
    // The length is tested first, which keeps the later indexes in range: the leaf "a.txt" needs 1
    // + 5 + 1 + 16 + 4 = 27 characters.
    if (name.size() != 1 + leaf.size() + 1 + kHex + kSuffix.size() || name[0] != '.' ||
        name.substr(1, leaf.size()) != leaf || name[1 + leaf.size()] != '.' || !name.ends_with(kSuffix))
        return false;
    const std::string_view hex = name.substr(2 + leaf.size(), kHex);
    return std::all_of(hex.begin(), hex.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Creates an unused hidden file beside `path`; -1 (errno set) when the
// folder takes none.
int CreateTempBeside(const RawByteString& path, mode_t mode, RawByteString& tempName)
{
    static std::atomic<uint32_t> counter{0};
    RawByteString folder, leaf;
    SplitFolder(path, folder, leaf);
    for (int i = 0; i < kTempNameTries; ++i) {
        // The counter separates calls within this process and the process id separates processes,
        // even when the clock gives equal values. The low 24 bits of the counter survive the
        // shift.
        const uint64_t bits = RandomBits() ^ (uint64_t(counter.fetch_add(1)) << 40) ^ uint64_t(::getpid());
        char hex[17];
        // Highest digit first (shift 60 down to 0), leading zeros included, so there are always
        // the 16 digits IsTempNameOf counts on.
        for (int d = 0; d < 16; ++d)
            hex[d] = "0123456789abcdef"[(bits >> (60 - 4 * d)) & 0xF];
        hex[16] = 0;
        tempName = folder + "." + leaf + "." + hex + ".tmp";
        // Only a taken name is worth another try; any other error would repeat, so it goes back at
        // once with its errno.
        const int fd = OpenRetrying(tempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// A rename is recorded in the folder, not in the file, so the folder needs its own flush to make
// it last.
void SyncFolderOf(const RawByteString& path)
{
    const size_t slash = path.rfind('/');
    // "a" gives ".", "/a" gives "/", and "/x/a" gives "/x".
    const RawByteString folder = slash == RawByteString::npos ? RawByteString(".")
                                 : slash == 0                 ? RawByteString("/")
                                                              : path.substr(0, slash);
    const int fd = OpenRetrying(folder, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd); // best effort: the rename is done either way
        ::close(fd);
    }
}

// The new file takes the old one's mode and, where allowed, its owner (the
// open applied the umask).
bool TakeOldAttributes(int fd, const struct stat& old)
{
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not allowed for an ordinary user: the file becomes ours.
        }
    }
    // Comes after fchown, since a change of owner can clear the set-user-ID and set-group-ID bits.
    // It also restores bits the umask removed: 0666 opened under umask 022 is 0644 until here.
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Runs the writer on the open temporary file and flushes it; the file is
// closed in every case.
bool WriteAndFlush(int fd, const TReplaceFileWriter& write, TReplaceFileFlush flush)
{
    bool ok = false;
    try {
        ok = write(New<THandleStream>(fd).get()) && (flush == rflNoFlush || ::fsync(fd) == 0);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // close stands first so that it runs even when ok is false; an error it reports fails the save
    // too.
    return (::close(fd) == 0) && ok;
}

} // namespace

bool WriteStreamBytes(TStream* stream, std::string_view bytes)
{
    constexpr size_t kChunk = 0x40000000; // a write count is 32-bit signed
    // Advances by what each write took, so short writes continue where they stopped. Empty input
    // succeeds without a write.
    for (size_t done = 0; done < bytes.size();) {
        const size_t size = std::min(kChunk, bytes.size() - done);
        const int32_t n = stream->Write(bytes.data() + done, static_cast<int32_t>(size));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

RawByteString ResolveLinkedFileName(RawByteString path)
{
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        // One byte more than the reported size: a result that fills the buffer means the link grew
        // meanwhile and may be cut off, so it is not used. Some file systems report size 0 for
        // links, hence the 4096.
        RawByteString target(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size())
            break;
        target.resize(static_cast<size_t>(n));
        // A relative target counts from the link's own folder: "/a/l" pointing to "b/c" becomes
        // "/a/b/c".
        if (target[0] != '/') {
            const size_t slash = path.rfind('/');
            target = (slash == RawByteString::npos ? RawByteString() : path.substr(0, slash + 1)) + target;
        }
        path = std::move(target);
    }
    return path;
}

TReplaceFileResult ReplaceFileWith(std::u16string_view fileName, uint32_t createMode,
                                   const TReplaceFileWriter& write, TReplaceFileFlush flush)
{
    const RawByteString path = ResolveLinkedFileName(StrToUtf8(fileName));
    struct stat old;
    const bool exists = ::stat(path.c_str(), &old) == 0;
    // A rename would put a regular file in the place of a device or pipe instead of writing to it,
    // so anything but a regular file is refused.
    if (exists && !S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return frFailed;
    }
    RawByteString tempName;
    const mode_t mode = static_cast<mode_t>((exists ? old.st_mode : createMode) & 07777);
    const int fd = CreateTempBeside(path, mode, tempName);
    if (fd < 0)
        return frNoTempFile;
    bool ok = false;
    try {
        // The descriptor is closed on both paths, and by WriteAndFlush when the writer throws, so
        // the handler below has only the name to remove.
        if (exists && !TakeOldAttributes(fd, old))
            ::close(fd);
        else
            ok = WriteAndFlush(fd, write, flush);
    } catch (...) {
        ::unlink(tempName.c_str());
        throw;
    }
    // Both names lie in one folder, hence normally on one file system, which rename requires.
    ok = ok && ::rename(tempName.c_str(), path.c_str()) == 0;
    if (!ok) {
        // unlink may overwrite errno, and the caller needs the cause of the failed save.
        const int error = errno;
        ::unlink(tempName.c_str());
        errno = error;
        return frFailed;
    }
    SyncFolderOf(path);
    return frSaved;
}

TReplaceFileResult ReplaceFileBytes(std::u16string_view fileName, const RawByteString& bytes,
                                    uint32_t createMode)
{
    return ReplaceFileWith(fileName, createMode,
                           [&bytes](TStream* stream) { return WriteStreamBytes(stream, bytes); });
}

int32_t RemoveStaleReplaceTemps(std::u16string_view fileName, int64_t olderThanSeconds)
{
    RawByteString folder, leaf;
    // Links are resolved as in a save, because the temporary files lie beside the link's target.
    SplitFolder(ResolveLinkedFileName(StrToUtf8(fileName)), folder, leaf);
    // Names are collected first and deleted after the listing, so the folder does not change while
    // it is being read.
    struct TFound
    {
        const RawByteString& Leaf;
        std::vector<RawByteString> Names;
    } found{leaf, {}};
    ListFolderNames(
        Utf8ToStr(folder.empty() ? RawByteString(".") : folder),
        [](void* data, UnicodeString name, bool isFolder) {
            auto* f = static_cast<TFound*>(data);
            RawByteString bytes = StrToUtf8(name);
            if (!isFolder && IsTempNameOf(bytes, f->Leaf))
                f->Names.push_back(std::move(bytes));
        },
        &found);
    // With 600 seconds, a file changed 600 seconds ago goes and one changed 599 seconds ago stays.
    const time_t now = ::time(nullptr);
    int32_t removed = 0;
    for (const RawByteString& name : found.Names) {
        const RawByteString tempName = folder + name;
        struct stat st;
        // A save of another process still writing its file is left alone.
        if (::lstat(tempName.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            now - st.st_mtime >= olderThanSeconds && ::unlink(tempName.c_str()) == 0)
            ++removed;
    }
    return removed;
}
