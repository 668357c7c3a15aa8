/*
 * Tries out an install target by really creating or probing it, and undoes the creation unless the
 * target is accepted. SetFolder does the disk work and records the outcome in usable_, created_
 * and createdFolders_. Check only weighs that outcome and the size limits, and IsValid latches a
 * success in validated_. RemoveCreatedFolders reads the same flags to decide whether there is
 * anything to undo, both when the folder changes and before destruction.
 */
#include "base/io/InstallFolderHelper.h"

#include "base/debug/BaseDebug.h"
#include "base/io/FileUtil.h"
#include "base/io/FolderClear.h"
#include "base/io/KnownFolders.h"
#include "base/io/PathUtil.h"
#include "base/text/LocaleUtil.h"

#include <limits>

namespace {

constexpr int64_t kTwoGiB = 2147483648LL;
constexpr int64_t kFourGiB = 4294967296LL;

} // namespace

UnicodeString GetUpperDrive(std::u16string_view /*path*/)
{
    return UnicodeString();
}

UnicodeString GetVolumeFileSystemName(std::u16string_view /*root*/)
{
    return UnicodeString();
}

bool IsVolumeUnsupported(std::u16string_view /*path*/)
{
    return false;
}

TInstallFolderHelper::TInstallFolderHelper(std::u16string_view folder, uint32_t probeFlags)
    : probeFlags_(probeFlags)
{
    SetFolder(folder);
}

void TInstallFolderHelper::BeforeDestruction()
{
    RemoveCreatedFolders();
    TObject::BeforeDestruction();
}

void TInstallFolderHelper::SetFolder(std::u16string_view folder)
{
    // Compared as texts: the locale collation ranks some different names
    // alike, and those are different folders.
    if (IncludeTrailingPathDelimiter(folder) == folder_)
        return;
    // Must precede the resets below, because it reads created_ and validated_ as they stood for
    // the previous folder.
    RemoveCreatedFolders();
    folder_ = UnicodeString(folder);
    created_ = false;
    validated_ = false;
    usable_ = false;
    if (folder_.empty())
        return;
    NormalizeFolderPath(folder_);
    folder_ = IncludeTrailingPathDelimiter(folder_);

    const UnicodeString path = ExcludeTrailingPathDelimiter(folder_);
    if (UnicodeDirectoryExists(path)) {
        // created_ stays false on this path, which keeps RemoveCreatedFolders away from a folder
        // that was already there.
        usable_ = CanWriteToFolder(path, probeFlags_);
        return;
    }
    // Listed before anything is made, since afterwards the new levels could not be told from the
    // old. With only /opt present, /opt/a/b/ gives "/opt/a/b/" and then "/opt/a".
    createdFolders_.clear();
    createdFolders_.push_back(folder_);
    // The missing parents, upwards to the first that exists (the root always
    // does).
    UnicodeString current = path;
    for (;;) {
        const UnicodeString parent = ExtractFilePath(current);
        if (parent.empty() || parent == current)
            break;
        const UnicodeString parentDir = ExcludeTrailingPathDelimiter(parent);
        if (parentDir.empty() || UnicodeDirectoryExists(parentDir))
            break;
        createdFolders_.push_back(parentDir);
        current = parentDir;
    }
    created_ = UnicodeForceDirectories(folder_);
    // Creating the folder counts as the write test, so probeFlags_ plays no part here.
    usable_ = created_;
    // With created_ false, RemoveCreatedFolders would skip these folders later, so the cleanup has
    // to happen here.
    if (!created_) {
        // A creation that failed part way (a name too long, say) leaves the
        // parents it made: they go again at once, deepest first.
        for (const UnicodeString& made : createdFolders_)
            if (UnicodeDirectoryExists(ExcludeTrailingPathDelimiter(made)))
                UnicodeRemoveDir(made);
    }
}

bool TInstallFolderHelper::Check()
{
    if (!usable_)
        return false;
    if (requiredFreeSpace_ != 0 && GetFreeSpace() < requiredFreeSpace_)
        return false;
    if (GetMaxFileSize(largestFileSize_) < largestFileSize_)
        return false;
    return !IsVolumeUnsupported(folder_);
}

bool TInstallFolderHelper::IsValid()
{
    if (validated_)
        return true;
    // A failure is not remembered: the next call checks again, for instance after a requirement
    // was lowered.
    if (Check())
        validated_ = true;
    return validated_;
}

bool TInstallFolderHelper::IsSystemFolder(UnicodeString& name) const
{
    name.clear();
    return false;
}

UnicodeString TInstallFolderHelper::GetDrive() const
{
    return GetUpperDrive(folder_);
}

int64_t TInstallFolderHelper::GetFreeSpace() const
{
    return 0;
}

int64_t TInstallFolderHelper::GetMaxFileSize(int64_t neededSize) const
{
    if (folder_.empty())
        return 0;
    // Returning the needed size itself makes the comparison in Check pass without asking for the
    // volume: 100 is not less than 100.
    if (neededSize <= kTwoGiB)
        return neededSize;
    const UnicodeString fileSystem = GetVolumeFileSystemName(GetDrive() + u"/");
    if (UnicodeSameText(fileSystem, u"FAT16") || UnicodeSameText(fileSystem, u"HFS"))
        return kTwoGiB;
    if (UnicodeSameText(fileSystem, u"FAT32"))
        return kFourGiB;
    // The volume name is empty on this platform, so needed sizes above 2 GiB end here.
    return std::numeric_limits<int64_t>::max();
}

void TInstallFolderHelper::RemoveCreatedFolders()
{
    if (createdFolders_.empty() || validated_ || !created_)
        return;
    for (const UnicodeString& folder : createdFolders_) {
        if (!UnicodeRemoveDir(folder)) {
            LogOSError(GlobalLogger.load(), u"Unable to remove directory " + folder, u"InstallFolderHelper:");
            // The list runs from child to parent and only empty folders can be removed, so once a
            // child stays, its parents would fail too.
            break;
        }
    }
    // The empty list makes a repeated call return at once, and the empty folder text lets
    // SetFolder take the same folder again and recreate it.
    createdFolders_.clear();
    folder_.clear();
}
