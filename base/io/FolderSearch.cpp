/*
 * Lists folders through opendir and readdir, matching names against a shell wildcard and reading
 * the status of what matches. A search record carries the open stream, the folder and the mask
 * from UnicodeFindFirst through UnicodeFindNext to UnicodeFindClose, and ReadNextEntry fills it
 * for the first two. EnumFolderEntries runs one such record per folder level and turns matches
 * into list lines. ListFolderNames takes a separate path with no record or mask, and relies on the
 * listed entry type to save status calls.
 */
#include "base/io/FolderSearch.h"

#include "base/containers/StringLists.h"
#include "base/io/FileUtil.h"
#include "base/io/PathUtil.h"
#include "base/text/LocaleUtil.h"
#include "base/text/Utf.h"

#include <cstdint>

#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>

namespace {

DIR* Stream(const TUnicodeSearchRec& rec)
{
    return static_cast<DIR*>(rec.DirHandle);
}

// A link examined as itself gets no folder bit, so a walk that does not follow links treats it as
// a file. Mode 040555, a folder nobody may write, gives 16 + 1 = 17.
uint32_t AttrOfMode(mode_t mode)
{
    uint32_t attr = 0;
    if (S_ISDIR(mode))
        attr |= faDirectory;
    if ((mode & S_IWUSR) == 0)
        attr |= faReadOnly;
    if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode))
        attr |= faSysFile;
    return attr;
}

// Reads entries until one matches the mask and can be examined.
bool ReadNextEntry(TUnicodeSearchRec& rec)
{
    DIR* dir = Stream(rec);
    if (dir == nullptr)
        return false;
    while (const dirent* entry = ::readdir(dir)) {
        // The mask is tested first, so names that do not match cost no status call.
        if (::fnmatch(rec.Mask.c_str(), entry->d_name, 0) != 0)
            continue;
        const RawByteString full = rec.SearchDir + entry->d_name;
        struct stat st;
        if (::lstat(full.c_str(), &st) != 0)
            continue;
        const bool isLink = S_ISLNK(st.st_mode);
        // stat overwrites st with the target's data, which is why isLink is saved before this
        // line.
        if (isLink && rec.FollowLinks && ::stat(full.c_str(), &st) != 0)
            continue;
        rec.Size = static_cast<int64_t>(st.st_size);
        rec.Attr = AttrOfMode(st.st_mode);
        rec.Name = Utf8ToStr(entry->d_name);
        rec.Time = UnixToFileDate(st.st_mtime);
        rec.IsLink = isLink;
        return true;
    }
    return false;
}

void AddLine(TUnicodeStringList* list, const UnicodeString& folder, const TUnicodeSearchRec& rec,
             bool isFolder, uint32_t flags, int64_t* totalSize)
{
    UnicodeString line = (flags & efBareNames) ? rec.Name : folder + rec.Name;
    // The folder part, when included, is lowered too. Only the listed text changes: the recursion
    // goes on with names as read, which a case-sensitive file system needs.
    if (flags & efLowerCase)
        line = UnicodeLowerCase(line);
    list->AddPointer(std::move(line), reinterpret_cast<void*>(static_cast<uintptr_t>(isFolder ? 1 : 0)));
    if (totalSize != nullptr)
        *totalSize += rec.Size;
}

} // namespace

TUnicodeSearchRec::~TUnicodeSearchRec()
{
    UnicodeFindClose(*this);
}

bool UnicodeFindFirst(std::u16string_view path, TUnicodeSearchRec& rec, bool followLinks)
{
    // Lets a record be used again without leaking the stream of its previous search.
    UnicodeFindClose(rec);
    rec.Size = 0;
    rec.Attr = 0;
    rec.Name.clear();
    rec.Time = 0;
    rec.IsLink = false;
    rec.FollowLinks = followLinks;

    UnicodeString folder = ExtractFilePath(path);
    if (folder.empty())
        folder = u"./";
    // The trailing slash lets ReadNextEntry form a full path by just appending the entry name.
    rec.SearchDir = StrToUtf8(IncludeTrailingPathDelimiter(folder));
    rec.Mask = StrToUtf8(ExtractFileName(path));
    rec.DirHandle = ::opendir(rec.SearchDir.c_str());
    if (rec.DirHandle == nullptr)
        return false;
    if (ReadNextEntry(rec))
        return true;
    UnicodeFindClose(rec);
    return false;
}

bool UnicodeFindNext(TUnicodeSearchRec& rec)
{
    return ReadNextEntry(rec);
}

void UnicodeFindClose(TUnicodeSearchRec& rec)
{
    if (rec.DirHandle != nullptr) {
        ::closedir(Stream(rec));
        // Clearing the handle keeps the destructor from closing the stream a second time after an
        // explicit close.
        rec.DirHandle = nullptr;
    }
}

void EnumFolderEntries(std::u16string_view folder, TUnicodeStringList* list, uint32_t flags,
                       std::u16string_view mask, TEnumFolderCallback callback, void* data, int64_t* totalSize)
{
    const UnicodeString base = IncludeTrailingPathDelimiter(folder);
    // Each level of the recursion has its own record, whose stream stays open while deeper folders
    // are walked: a tree 50 levels deep holds about 50 descriptors at once.
    TUnicodeSearchRec rec;
    bool found = UnicodeFindFirst(base + UnicodeString(mask), rec, (flags & efNoFollowLinks) == 0);
    for (; found; found = UnicodeFindNext(rec)) {
        // Asked before the dot entries are left out, so it also runs for "." and ".." when they
        // match the mask.
        if (callback != nullptr && callback(data))
            break;
        if (rec.Attr & faDirectory) {
            // Must come before the recursion: walking "." would enter the same folder again
            // without end.
            if (rec.Name == u"." || rec.Name == u"..")
                continue;
            // The folder is the first added entry, so it is listed without being walked. Without
            // efFolders the walk descends instead, so efFiles + efRecursive + efFirstOnly (2 + 4 +
            // 16 = 22) can add one file from each folder walked.
            if ((flags & efFirstOnly) && (flags & efFolders)) {
                AddLine(list, base, rec, true, flags, totalSize);
                break;
            }
            // A link to a folder is listed but never walked: its content
            // lies elsewhere, and a link can lead back up the tree.
            if ((flags & efRecursive) && !rec.IsLink)
                EnumFolderEntries(base + rec.Name, list, flags, mask, callback, data, totalSize);
            if (flags & efFolders)
                AddLine(list, base, rec, true, flags, totalSize);
        } else if (flags & efFiles) {
            AddLine(list, base, rec, false, flags, totalSize);
            if (flags & efFirstOnly)
                break;
        }
    }
    UnicodeFindClose(rec);
}

int32_t CountFolderEntries(std::u16string_view folder, uint32_t flags, std::u16string_view mask,
                           TEnumFolderCallback callback, void* data)
{
    // Runs the real walk into a temporary list, so mask, flags and callback act as in a listing;
    // the cost is that of the full enumeration.
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    EnumFolderEntries(folder, list.get(), flags, mask, callback, data, nullptr);
    return list->Count();
}

int FolderEntryKind(int dirFd, const char* name, unsigned char type)
{
    if (type == DT_DIR)
        return 1;
    if (type != DT_LNK && type != DT_UNKNOWN)
        return 0;
    struct stat st;
    // Flags of 0 make fstatat follow links, and the name is resolved against dirFd, so no full
    // path is needed.
    if (::fstatat(dirFd, name, &st, 0) != 0)
        return -1;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

void ListFolderNames(std::u16string_view folder, TFolderNameSink sink, void* data)
{
    // Closed also when the sink raises.
    struct TCloseDir
    {
        void operator()(DIR* d) const noexcept { ::closedir(d); }
    };
    const std::unique_ptr<DIR, TCloseDir> dir(
        ::opendir(StrToUtf8(IncludeTrailingPathDelimiter(folder)).c_str()));
    if (!dir)
        return;
    // This descriptor belongs to the stream and goes with closedir; it must not be closed on its
    // own.
    const int dirFd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        // Tests whole names, not prefixes: ".x" and "..." are passed on.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        const int kind = FolderEntryKind(dirFd, name, entry->d_type);
        if (kind >= 0)
            sink(data, Utf8ToStr(name), kind == 1);
    }
}
