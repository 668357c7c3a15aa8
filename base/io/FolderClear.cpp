#include "base/io/FolderClear.h"

#include "base/containers/StringLists.h"
#include "base/io/FileUtil.h"
#include "base/io/FolderSearch.h"
#include "base/io/PathUtil.h"
#include "base/io/SystemCalls.h"
#include "base/system/ProcessUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The entry itself exists (a dangling link counts).
bool EntryExists(const UnicodeString& name)
{
    struct stat st;
    return ::lstat(StrToUtf8(name).c_str(), &st) == 0;
}

// A real folder, not a link to one.
bool IsRealFolder(const UnicodeString& name)
{
    struct stat st;
    return ::lstat(StrToUtf8(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Renames without ever replacing an existing entry; EEXIST when taken.
bool RenameNoReplace(const UnicodeString& from, const UnicodeString& to, bool& taken)
{
    const RawByteString src = StrToUtf8(from);
    const RawByteString dst = StrToUtf8(to);
    taken = false;
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST) {
        taken = true;
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system cannot refuse replacing; the existence check before
    // the call is the best left.
    return ::rename(src.c_str(), dst.c_str()) == 0;
}

// Moves the entry to the first free name Prefix + counter + n, n from 1.
bool MoveAside(const UnicodeString& entry, const UnicodeString& prefix, int32_t counter)
{
    const UnicodeString base = prefix + IntToStr(counter);
    for (int32_t n = 1; n > 0; ++n) {
        const UnicodeString target = base + IntToStr(n);
        if (EntryExists(target))
            continue;
        bool taken;
        if (RenameNoReplace(ExcludeTrailingPathDelimiter(entry), target, taken))
            return true;
        if (!taken)
            return false;
    }
    return false;
}

struct TExclusion
{
    UnicodeString Path;
    bool Exists;
};

bool IsExcluded(const UnicodeString& line, const std::vector<TExclusion>& excluded)
{
    const UnicodeString asFolder = IncludeTrailingPathDelimiter(line);
    for (const TExclusion& e : excluded) {
        if (StrStartsWith(e.Path, line, false))
            return true;
        // A folder that still holds an excluded entry stays where it is.
        if (e.Exists && StrStartsWith(asFolder, e.Path, false))
            return true;
    }
    return false;
}

RawByteString ProbeSuffix()
{
    RawByteString suffix = "_";
    suffix += IntToStrRaw(CurrentProcessId());
    suffix += '_';
    suffix += UInt64ToStrRaw(CurrentThreadId());
    return suffix;
}

bool ProbeFile(std::u16string_view path)
{
    const RawByteString name = StrToUtf8(path) + ProbeSuffix();
    // Exclusive and without following links: a name planted in advance
    // (a link to somewhere else, say) fails the probe and is left alone.
    const int fd = OpenRetrying(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;
    const char byte = 0;
    const ssize_t written = RetryIfInterrupted([&] { return ::write(fd, &byte, 1); });
    ::close(fd);
    ::unlink(name.c_str());
    return written == 1;
}

bool ProbeFolder(std::u16string_view path)
{
    UnicodeString folder(path);
    while (folder.size() >= 3 && !IsRootFolder(folder) && !UnicodeDirectoryExists(folder))
        folder = ExcludeTrailingPathDelimiter(ExtractFilePath(folder));
    // A relative path that runs out of folders stands for the current one.
    const RawByteString name =
        (folder.empty() ? RawByteString() : StrToUtf8(IncludeTrailingPathDelimiter(folder))) + "dirtest" +
        ProbeSuffix();
    if (::mkdir(name.c_str(), 0777) != 0)
        return false;
    ::rmdir(name.c_str());
    return true;
}

} // namespace

bool ClearFolder(std::u16string_view folder, const TUnicodeStringDynArray& excluded, bool renameAside,
                 TClearFolderProgress progress, void* data)
{
    const UnicodeString root(folder);
    if (!UnicodeDirectoryExists(root))
        return true;
    const UnicodeString prefix = GetTempDir() + u"a" + UInt64ToStr(GetMillisecondStamp() % 1000000) + u"_";
    int32_t counter = 0;

    std::vector<TExclusion> exclusions;
    for (const UnicodeString& path : excluded)
        exclusions.push_back({path, EntryExists(path)});

    // Content first, each folder after its content; links are entries of
    // their own and never walked.
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    EnumFolderEntries(root, list.get(), efFolders | efFiles | efRecursive | efNoFollowLinks, u"*");
    list->AddPointer(root, reinterpret_cast<void*>(static_cast<uintptr_t>(IsRealFolder(root) ? 1 : 0)));

    bool result = true;
    const int32_t count = list->Count();
    for (int32_t index = 0; index < count; ++index) {
        const UnicodeString& line = list->Get(index);
        if (IsExcluded(line, exclusions))
            continue;
        bool removed;
        if (list->GetPointer(index) != nullptr) {
            if (progress != nullptr)
                progress(data, index, count - 1);
            removed = UnicodeRemoveDir(line);
        } else {
            removed = UnicodeDeleteFile(line);
        }
        if (removed)
            continue;
        if (!renameAside) {
            result = false;
            continue;
        }
        ++counter;
        if (!MoveAside(line, prefix, counter))
            result = false;
    }
    if (progress != nullptr)
        progress(data, 0, 0);
    return result;
}

bool ProbeWriteAccess(std::u16string_view path, int32_t kind)
{
    switch (kind) {
    case pwkFile:
        return ProbeFile(path);
    case pwkFolder:
        return ProbeFolder(path);
    default:
        return false;
    }
}

bool CanWriteToFolder(std::u16string_view folder, uint32_t flags)
{
    if ((flags & cwfFile) &&
        !ProbeWriteAccess(IncludeTrailingPathDelimiter(folder) + u"writefiletest", pwkFile))
        return false;
    if (flags & cwfFolder)
        return ProbeWriteAccess(folder, pwkFolder);
    return true;
}

bool CanWriteToExeFolder()
{
    return CanWriteToFolder(GetExeDir(), cwfFile | cwfFolder);
}
