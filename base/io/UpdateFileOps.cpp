#include "base/io/UpdateFileOps.h"

#include "base/io/FileUtil.h"
#include "base/io/PathUtil.h"
#include "base/text/LocaleUtil.h"
#include "base/text/Utf.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> executableModeEnabled{true};

UnicodeString NameOf(const char* name)
{
    return name ? Utf8ToStr(name) : UnicodeString();
}

} // namespace

void SetExecutableModeEnabled(bool enabled)
{
    executableModeEnabled.store(enabled);
}

bool ExecutableModeEnabled()
{
    return executableModeEnabled.load();
}

void SetExecutableMode(std::u16string_view name)
{
    if (!ExecutableModeEnabled())
        return;
    const UnicodeString ext = UnicodeLowerCase(ExtractFileExt(name));
    if (!ext.empty() && ext != u".so")
        return;
    // Called after the operation it follows: that one's error code stays.
    const int error = errno;
    ChangeFileMode(name, 0755); // a failure is of no concern here
    errno = error;
}

TOwned<TUnicodeFileStream> Utf8FileCreate(const char* name, int32_t mode)
{
    const UnicodeString fileName = NameOf(name);
    TOwned<TUnicodeFileStream> stream = OpenFileStream(fileName, mode);
    SetExecutableMode(fileName);
    return stream;
}

int64_t Utf8FileGetSize(TUnicodeFileStream* stream)
{
    return stream ? stream->GetSize() : 0;
}

int32_t Utf8FileRead(TUnicodeFileStream* stream, void* buffer, int32_t count)
{
    return stream ? stream->Read(buffer, count) : 0;
}

int32_t Utf8FileWrite(TUnicodeFileStream* stream, const void* buffer, int32_t count)
{
    return stream ? stream->Write(buffer, count) : 0;
}

void Utf8FileClose(TOwned<TUnicodeFileStream> stream)
{
    // The update library renames the files it wrote over the program's own
    // files next: they reach the disk first, so that a crash after the swap
    // never leaves an empty program file.
    if (stream && (::fcntl(stream->Handle(), F_GETFL) & O_ACCMODE) != O_RDONLY)
        ::fsync(stream->Handle());
    stream.reset();
}

bool Utf8FileExists(const char* name)
{
    return UnicodeFileExists(NameOf(name));
}

bool Utf8RenameFile(const char* oldName, const char* newName)
{
    const UnicodeString target = NameOf(newName);
    const bool renamed = UnicodeRenameFile(NameOf(oldName), target);
    SetExecutableMode(target);
    return renamed;
}

bool Utf8DeleteFile(const char* name)
{
    return UnicodeDeleteFile(NameOf(name));
}

bool Utf8DirectoryExists(const char* name)
{
    return UnicodeDirectoryExists(NameOf(name));
}

bool Utf8CreateDirectory(const char* name)
{
    return UnicodeCreateDir(NameOf(name));
}

bool Utf8RemoveDirectory(const char* name)
{
    return UnicodeRemoveDir(NameOf(name));
}

bool Utf8ForceDirectories(const char* name)
{
    return UnicodeForceDirectories(NameOf(name));
}

int32_t Utf8CompareFileName(const char* a, const char* b)
{
    const std::string_view left = a ? a : "";
    const std::string_view right = b ? b : "";
    const int result = CollateCompareStr(Utf8ToStr(left), Utf8ToStr(right));
    if (result != 0 || left == right)
        return result;
    // The collation ignores some characters; different names never compare
    // equal.
    return left < right ? -1 : 1;
}
