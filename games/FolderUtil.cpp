// Module FolderUtil: whole-folder operations of the self-update.
#include "games/FolderUtil.h"

#include "base/containers/StringLists.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/XmlReader.h"
#include "base/io/FileUtil.h"
#include "base/io/FolderSearch.h"
#include "base/io/PathUtil.h"
#include "base/io/SystemCalls.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

constexpr std::u16string_view kLogPrefix = u"UpdateUtil:";
constexpr size_t kCopyChunk = 520192;

#ifdef QS_TEST_SEAMS
UnicodeString& ProgramFolderOverride()
{
    static UnicodeString folder;
    return folder;
}

// The running image's link and the program's file that ProgramFileReplaced
// compares; empty: the program's own.
struct TProgramFile
{
    UnicodeString ImageLink;
    UnicodeString File;
};

TProgramFile& ProgramFileOverride()
{
    static TProgramFile files;
    return files;
}
#endif

// Every entry under the folder (contents before their folder), links as
// themselves; the object value tells folders (non-nil) from files.
TOwned<TUnicodeStringList> ListTree(const UnicodeString& folder)
{
    auto list = New<TUnicodeStringList>();
    // Not following links keeps DeleteFolderTree from emptying a folder that a link merely points
    // to.
    EnumFolderEntries(folder, list.get(), efFolders | efFiles | efRecursive | efNoFollowLinks, u"*");
    return list;
}

bool IsFolderEntry(const TUnicodeStringList& list, int32_t i)
{
    return list.GetObject(i) != nullptr;
}

bool PassesFilter(const UnicodeString& path, const UnicodeString& filter)
{
    // The filter is a plain prefix of the full path, not a mask: "/a/b" passes "/a/b/c" and also
    // "/a/bc", but not "/a".
    return filter.empty() || path.compare(0, filter.size(), filter) == 0;
}

// A closed-on-scope descriptor.
struct TFd
{
    int fd = -1;
    ~TFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool CopyLink(const std::string& from, const std::string& to, const struct stat& st)
{
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
    if (n < 0)
        return false;
    // readlink writes no terminator, so the returned length decides where the target ends.
    target.resize(static_cast<size_t>(n));
    // symlink fails when the destination name exists, so a link is never copied over an existing
    // entry, whereas folders are merged and files overwritten.
    if (::symlink(target.c_str(), to.c_str()) != 0)
        return false;
    (void)::lchown(to.c_str(), st.st_uid, st.st_gid);
    return true;
}

bool CopyFolder(const std::string& from, const std::string& to)
{
    // An existing folder is accepted so that a tree can be merged into it. The mode given here is
    // provisional; CopyPathAttributes sets the final one.
    if (::mkdir(to.c_str(), 0777) != 0 && errno != EEXIST)
        return false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(from.c_str()), &::closedir);
    if (!dir)
        return false;
    const std::string fromBase = from.ends_with('/') ? from : from + "/";
    const std::string toBase = to.ends_with('/') ? to : to + "/";
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Recursion goes through CopyFolderTree, which picks the copy method by entry type. The
        // first failure ends the whole copy and leaves what was already written in place.
        if (!CopyFolderTree(fromBase + name, toBase + name))
            return false;
    }
    // Attributes come after the contents: creating entries would change the folder's modification
    // time, and a read-only mode set earlier could block creating them.
    return CopyPathAttributes(from, to);
}

} // namespace

UnicodeString GetProgramFolder()
{
#ifdef QS_TEST_SEAMS
    if (!ProgramFolderOverride().empty())
        return ProgramFolderOverride();
#endif
    return IncludeTrailingPathDelimiter(GetExeDir());
}

#ifdef QS_TEST_SEAMS
void SetProgramFolderOverride(const UnicodeString& folder)
{
    // Empty stays empty, because GetProgramFolder takes that as no override.
    ProgramFolderOverride() = folder.empty() ? UnicodeString() : IncludeTrailingPathDelimiter(folder);
}
#endif

bool ProgramFileReplaced()
{
    RawByteString image = "/proc/self/exe";
    RawByteString file = StrToUtf8(GetExeFileName());
#ifdef QS_TEST_SEAMS
    const TProgramFile& seam = ProgramFileOverride();
    if (!seam.ImageLink.empty())
        image = StrToUtf8(seam.ImageLink);
    if (!seam.File.empty())
        file = StrToUtf8(seam.File);
#endif
    // stat follows the link to the running image even once its name is gone.
    struct stat running
    {
    };
    struct stat onDisk
    {
    };
    // When either file cannot be examined, the answer is that nothing was replaced.
    if (::stat(image.c_str(), &running) != 0 || ::stat(file.c_str(), &onDisk) != 0)
        return false;
    // Device and inode together identify a file. A new file renamed over the program's name has
    // another inode, while rewriting the same file in place keeps it and is not noticed.
    return running.st_dev != onDisk.st_dev || running.st_ino != onDisk.st_ino;
}

#ifdef QS_TEST_SEAMS
void SetProgramFileOverride(const UnicodeString& imageLink, const UnicodeString& file)
{
    ProgramFileOverride() = {imageLink, file};
}
#endif

// A base folder "/tmp/u" gives "/tmp/u/Kesp_New/", with or without a slash at its end.
UnicodeString GetNewRootPath(const UnicodeString& baseFolder)
{
    return IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(baseFolder) + u"Kesp_New");
}

UnicodeString GetOldRootPath()
{
    // The old root lies beside the program folder, not inside it: "/opt/app/" gives
    // "/opt/Kesp_Old/".
    const UnicodeString parent = IncludeTrailingPathDelimiter(ExpandFileName(GetProgramFolder() + u"../"));
    return parent + u"Kesp_Old/";
}

bool RenameFolder(const UnicodeString& from, const UnicodeString& to)
{
    return UnicodeRenameFile(from, to);
}

void DeleteFolderTree(const UnicodeString& folder, const UnicodeString& filter)
{
    const TOwned<TUnicodeStringList> list = ListTree(folder);
    // Files go first because a folder can be removed only once it is empty. Results are not
    // checked, so one entry that stays does not stop the rest.
    for (int32_t i = 0; i < list->Count(); ++i)
        if (!IsFolderEntry(*list, i) && PassesFilter((*list)[i], filter))
            UnicodeDeleteFile((*list)[i]);
    // The list has contents before their folder, so a forward walk removes inner folders before
    // outer ones.
    for (int32_t i = 0; i < list->Count(); ++i)
        if (IsFolderEntry(*list, i) && PassesFilter((*list)[i], filter))
            UnicodeRemoveDir((*list)[i]);
    // The folder itself is not in its own listing, so it is removed separately, and only when the
    // whole tree was meant.
    if (filter.empty())
        UnicodeRemoveDir(folder);
}

bool CopyPath(const UnicodeString& from, const UnicodeString& to)
{
    struct stat st
    {
    };
    if (::lstat(StrToUtf8(from).c_str(), &st) != 0)
        return false;
    return CopyFolderTree(StrToUtf8(from), StrToUtf8(to));
}

bool CopyFolderTree(const std::string& from, const std::string& to)
{
    struct stat st
    {
    };
    // lstat describes a link itself; stat would make a link to a folder be copied as a full
    // folder.
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return CopyLink(from, to, st);
    if (S_ISDIR(st.st_mode))
        return CopyFolder(from, to);
    if (S_ISREG(st.st_mode))
        return CopyFileData(from, to) && CopyPathAttributes(from, to);
    // Sockets, pipes and devices are skipped but count as success, so one of them does not abort
    // the copy of a tree.
    return true;
}

bool CopyFileData(const std::string& from, const std::string& to)
{
    TFd in{OpenRetrying(from, O_RDONLY)};
    if (in.fd < 0)
        return false;
    // A new file starts with no permissions, so other users cannot open it half written; this
    // descriptor can still write. CopyPathAttributes gives the real mode, so a caller of this
    // function alone has to do that itself.
    TFd out{OpenRetrying(to, O_WRONLY | O_CREAT | O_TRUNC, 0)};
    if (out.fd < 0)
        return false;
    std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
    for (;;) {
        // A read may return less than asked for, and only 0 means the end. A file of 600000 bytes
        // takes at least two rounds, for example 520192 and 79808 bytes, before the read that
        // returns 0.
        const ssize_t n = RetryIfInterrupted([&] { return ::read(in.fd, buffer.get(), kCopyChunk); });
        if (n == 0)
            return true;
        if (n < 0 || !WriteAllToHandle(out.fd, buffer.get(), static_cast<size_t>(n)))
            return false;
    }
}

bool CopyPathAttributes(const std::string& from, const std::string& to)
{
    struct stat st
    {
    };
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    // chmod follows links and would change the target's mode, hence the exclusion. A mode that
    // cannot be set is a failure, whereas owner and times are best effort, since an ordinary user
    // may not give files away.
    if (!S_ISLNK(st.st_mode) && ::chmod(to.c_str(), st.st_mode & 07777) != 0)
        return false;
    (void)::lchown(to.c_str(), st.st_uid, st.st_gid);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return true;
}

bool ReadFullContentList(const UnicodeString& fileName, std::vector<UnicodeString>& names,
                         UnicodeString& errorText)
{
    // Cleared before anything can fail, so a false result never leaves names from an earlier call.
    names.clear();
    const TOwned<TUnicodeFileStream> stream = OpenFileStream(fileName, fomRead | fomShareDenyNone);
    if (!stream) {
        errorText = u"Unable to open " + fileName;
        return false;
    }
    UnicodeString parseError;
    const TOwned<TNOMNode> root = LoadNOMFromStream(stream.get(), parseError);
    if (!root) {
        errorText = parseError;
        return false;
    }
    if (root->Name != u"Files") {
        errorText = u"Unable to open " + fileName;
        return false;
    }
    for (const TNOMNode* child : root->Children) {
        const TNOMAttr* name = child->FindAttr(u"Name");
        // A child without the attribute still adds an empty name. VerifyFullContent finds no file
        // for it and fails instead of passing over the entry.
        names.push_back(name ? name->Value : UnicodeString());
    }
    return true;
}

// Works in two directions: each listed name must exist as a file, then whatever is not listed is
// deleted. The deletions start only after the first part has passed, so a false result leaves the
// folder unchanged.
bool VerifyFullContent(const UnicodeString& folder)
{
    TBaseDebug* log = GlobalLogger.load();
    LogMessage(log, u"Start of verification", kLogPrefix);
    const UnicodeString root = IncludeTrailingPathDelimiter(folder);
    std::vector<UnicodeString> names;
    UnicodeString error;
    if (!ReadFullContentList(root + u"Contents/Resources/FullContent.xml", names, error)) {
        LogError(log, u"Failed to read FullContent.xml: " + error, kLogPrefix);
        return false;
    }
    const TOwned<TUnicodeStringList> list = ListTree(root);
    // The cut relies on root ending with a delimiter: with "/n/" the entry "/n/Contents/a" becomes
    // "Contents/a", the form used in the list.
    auto relative = [&](int32_t i) { return (*list)[i].substr(root.size()); };
    for (const UnicodeString& name : names) {
        bool found = false;
        for (int32_t i = 0; i < list->Count() && !found; ++i)
            found = !IsFolderEntry(*list, i) && relative(i) == name;
        if (!found) {
            LogError(log, u"File not found: " + name, kLogPrefix);
            return false;
        }
    }
    // With prefix set, a folder counts as listed when some listed name lies below it; otherwise
    // the whole name must match.
    auto listed = [&](const UnicodeString& path, bool prefix) {
        for (const UnicodeString& name : names)
            if (prefix ? name.starts_with(path) : name == path)
                return true;
        return false;
    };
    // The content list gets no exemption: unless it names itself, it is deleted here like any
    // other unlisted file.
    for (int32_t i = 0; i < list->Count(); ++i)
        if (!IsFolderEntry(*list, i) && !listed(relative(i), false)) {
            UnicodeDeleteFile((*list)[i]);
            LogMessage(log, u"File deleted: " + (*list)[i], kLogPrefix);
        }
    LogMessage(log, u"Files verification completed", kLogPrefix);
    // The added slash keeps "Contents/Lib" from matching "Contents/Library/a". A folder that
    // reaches the deletion therefore holds no listed file, and empty folders go too. Existence is
    // checked again because the listing was taken before the deletions began.
    for (int32_t i = 0; i < list->Count(); ++i)
        if (IsFolderEntry(*list, i) && !listed(relative(i) + u"/", true) &&
            UnicodeDirectoryExists((*list)[i])) {
            DeleteFolderTree((*list)[i], {});
            LogMessage(log, u"Folder deleted: " + (*list)[i], kLogPrefix);
        }
    LogMessage(log, u"Folders verification completed", kLogPrefix);
    LogMessage(log, u"End of verification", kLogPrefix);
    return true;
}
