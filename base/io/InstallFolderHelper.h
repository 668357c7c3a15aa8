// Tests whether a folder chosen by the user can take an installation. A
// missing folder is created, with its missing parents, for the test; the
// folders created are removed again when the helper is freed unless IsValid
// accepted the folder. An existing folder is never removed.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <cstdint>
#include <string_view>

class TInstallFolderHelper : public TObject
{
    QS_CLASS(TInstallFolderHelper, TObject)

    // probeFlags go to the write test of an existing folder: 1 a probe file,
    // 2 a probe folder, 3 both.
    TInstallFolderHelper(std::u16string_view folder, uint32_t probeFlags);
    TInstallFolderHelper(const TInstallFolderHelper&) = delete;
    TInstallFolderHelper& operator=(const TInstallFolderHelper&) = delete;
    // Removes the folders this object created (see RemoveCreatedFolders).
    void BeforeDestruction() override;

    // Takes another folder: the folders created for the previous one are
    // removed first. The same folder again changes nothing.
    void SetFolder(std::u16string_view folder);
    // False unless usable, or when the required free space or the largest
    // file size cannot be met.
    bool Check();
    // True once Check answered true; from then on the created folders stay.
    bool IsValid();
    // No system folders on this platform: false and an empty name.
    bool IsSystemFolder(UnicodeString& name) const;
    // The upper-cased drive part of the folder: always "" here.
    UnicodeString GetDrive() const;
    // The free space is not measured on this platform: 0.
    int64_t GetFreeSpace() const;
    // The largest file the folder's volume takes, for a file of the needed
    // size: 0 without a folder, the needed size up to 2 GiB, else by the
    // file-system name of the volume.
    int64_t GetMaxFileSize(int64_t neededSize) const;
    // Removes the created folders, deepest first, unless the folder was
    // validated or not created; stops at the first that cannot be removed
    // and logs it. Then the list and the folder text are emptied.
    void RemoveCreatedFolders();

    // The normalized folder with a trailing "/"; "" when none.
    const UnicodeString& GetFolder() const { return folder_; }
    // The folders this object created: the chosen folder first, then each
    // created parent upwards.
    const TUnicodeStringDynArray& GetCreatedFolders() const { return createdFolders_; }
    int64_t GetRequiredFreeSpace() const { return requiredFreeSpace_; }
    void SetRequiredFreeSpace(int64_t value) { requiredFreeSpace_ = value; }
    int64_t GetLargestFileSize() const { return largestFileSize_; }
    void SetLargestFileSize(int64_t value) { largestFileSize_ = value; }
    uint32_t GetProbeFlags() const { return probeFlags_; }
    bool IsCreated() const { return created_; }
    bool IsValidated() const { return validated_; }
    // The folder exists and passed the write test, or was created.
    bool IsUsable() const { return usable_; }

private:
    UnicodeString folder_;
    TUnicodeStringDynArray createdFolders_;
    int64_t requiredFreeSpace_ = 0;
    int64_t largestFileSize_ = 0;
    uint32_t probeFlags_ = 0;
    bool created_ = false;
    bool validated_ = false;
    bool usable_ = false;
};

// The upper-cased drive part of a path: always "" on this platform.
UnicodeString GetUpperDrive(std::u16string_view path);
// The file-system name of a volume: "" on this platform.
UnicodeString GetVolumeFileSystemName(std::u16string_view root);
// Whether the platform refuses the volume of a path: never on this platform.
bool IsVolumeUnsupported(std::u16string_view path);
