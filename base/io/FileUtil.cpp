#include "base/io/FileUtil.h"

#include "base/io/PathUtil.h"
#include "base/io/SystemCalls.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeUtil.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsFolderHandle(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes the whole-file lock without waiting. False only when another holder
// conflicts; other failures (no lock support) leave the file unlocked.
bool TakeLock(int fd, bool exclusive)
{
    const int rc = RetryIfInterrupted([&] { return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); });
    return rc == 0 || (errno != EWOULDBLOCK && errno != EDEADLK);
}

} // namespace

int OpenRetrying(const RawByteString& path, int flags, uint32_t mode)
{
    return RetryIfInterrupted(
        [&] { return ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode)); });
}

TDateTime UnixToFileDate(int64_t seconds)
{
    return UnixDateDelta + static_cast<double>(seconds) / SecsPerDay;
}

int FileOpenMode(std::u16string_view name, int32_t mode)
{
    int access = mode & 0xFF;
    const int share = (mode >> 8) & 0xFF;
    if (access > fomOpenOrCreate || share > 2) {
        errno = EINVAL;
        return -1;
    }

    const RawByteString path = StrToUtf8(name);
    int fd;
    switch (access) {
    case fomRead:
        fd = OpenRetrying(path, O_RDONLY);
        break;
    case fomWrite:
        fd = OpenRetrying(path, O_WRONLY);
        break;
    case fomReadWrite:
        fd = OpenRetrying(path, O_RDWR);
        break;
    case fomOpenOrCreate:
        // One call opens or creates, so a file another process creates in
        // the meantime is opened as it is, never emptied.
        fd = OpenRetrying(path, O_RDWR | O_CREAT, 0666);
        break;
    default:
        // Created without truncation: the file is emptied only once the lock
        // is ours, so a file that another holder has locked stays intact.
        fd = OpenRetrying(path, O_RDWR | O_CREAT, 0666);
        break;
    }
    if (fd < 0)
        return -1;
    const bool folder = IsFolderHandle(fd);
    if (folder || !TakeLock(fd, share == 1)) {
        // The caller reads the cause from errno: a folder is no file.
        const int error = folder ? EISDIR : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (access == fomCreate) {
        if (RetryIfInterrupted([fd] { return ::ftruncate(fd, 0); }) != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

TOwned<TUnicodeFileStream> OpenFileStream(std::u16string_view name, int32_t mode)
{
    const int fd = FileOpenMode(name, mode);
    if (fd < 0)
        return nullptr;
    return New<TUnicodeFileStream>(fd);
}

bool UnicodeFileExists(std::u16string_view name)
{
    struct stat st;
    return ::stat(StrToUtf8(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool UnicodeDirectoryExists(std::u16string_view name)
{
    struct stat st;
    return ::stat(StrToUtf8(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool UnicodeRenameFile(std::u16string_view oldName, std::u16string_view newName)
{
    return ::rename(StrToUtf8(oldName).c_str(), StrToUtf8(newName).c_str()) == 0;
}

bool UnicodeDeleteFile(std::u16string_view name)
{
    return ::unlink(StrToUtf8(name).c_str()) == 0;
}

bool UnicodeCreateDir(std::u16string_view name)
{
    return ::mkdir(StrToUtf8(name).c_str(), 0777) == 0;
}

bool UnicodeRemoveDir(std::u16string_view name)
{
    return ::rmdir(StrToUtf8(name).c_str()) == 0;
}

bool UnicodeForceDirectories(std::u16string_view name)
{
    if (name.empty())
        return false;
    UnicodeString dir = ExcludeTrailingPathDelimiter(name);
    if (dir.empty())
        return true; // the root
    if (UnicodeDirectoryExists(dir))
        return true;
    // The parent is taken from the expanded name, so that a relative name
    // whose first part is missing is created under the current folder.
    dir = ExcludeTrailingPathDelimiter(ExpandFileName(dir));
    if (dir.empty())
        return true;
    return UnicodeForceDirectories(ExtractFilePath(dir)) && UnicodeCreateDir(dir);
}

bool ChangeFileMode(std::u16string_view name, uint32_t mode)
{
    return ::chmod(StrToUtf8(name).c_str(), static_cast<mode_t>(mode)) == 0;
}

TDateTime UnicodeFileAge(std::u16string_view name)
{
    struct stat st;
    if (::stat(StrToUtf8(name).c_str(), &st) != 0)
        return 0;
    return UnixToFileDate(st.st_mtime);
}

TDateTime FileGetDate(int handle)
{
    struct stat st;
    if (::fstat(handle, &st) != 0)
        return 0;
    return UnixToFileDate(st.st_mtime);
}

bool TryGetFileSize(std::u16string_view name, int, int64_t& size)
{
    return TryGetFileSize(name, size);
}

bool TryGetFileSize(std::u16string_view name, int64_t& size)
{
    const int fd = FileOpenMode(name, fomRead);
    if (fd < 0)
        return false;
    struct stat st;
    const bool ok = ::fstat(fd, &st) == 0;
    if (ok)
        size = st.st_size;
    ::close(fd);
    return ok;
}

int64_t GetFileSizeDef(std::u16string_view name, int, int64_t defaultSize)
{
    return GetFileSizeDef(name, defaultSize);
}

int64_t GetFileSizeDef(std::u16string_view name, int64_t defaultSize)
{
    int64_t size = 0;
    return TryGetFileSize(name, size) ? size : defaultSize;
}
