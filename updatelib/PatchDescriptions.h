// The description of the current request and everything the apply needs:
// the patches, the substitution list, the rollback list, the temporary files
// and the two temporary folders; and the backup, swap and rollback.
#pragma once

#include "updatelib/Patch.h"
#include "updatelib/SwapJournal.h"
#include "updatelib/WideText.h"

#include <mendra/mendra_api.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CContainer;
class CHost;

// One entry of the substitution list: the prepared file that is to replace
// an installed file; an empty source means that the target is deleted.
struct CSubstFile
{
    Widestring Target;
    Widestring Source;
    bool Superseded = false;

    // Asks the host whether the path names the same file as the target.
    bool IsTargetEqual(const CHost& host, const Widestring& path) const;
};

// One rename of the swap in progress: the undo moves From back to To.
struct CRollbackFile
{
    Widestring From;
    Widestring To;
};

class CPatchDescriptions
{
public:
    explicit CPatchDescriptions(CContainer& container) noexcept;
    CPatchDescriptions(const CPatchDescriptions&) = delete;
    CPatchDescriptions& operator=(const CPatchDescriptions&) = delete;

    // Forgets everything; touches no file.
    void Clear();
    // Appends a patch with that name and no data.
    CPatch& AddPatch(const std::string& name);

    // Parses a version description into Numbers, Patches and VerInfo. False
    // when it has no number line, or a name line holds a control byte.
    bool Fill(const CByteBuffer& description);
    // One line of Fill; False for a name line holding a control byte.
    bool Add(std::string_view line);
    bool HasPatches() const noexcept { return !Patches.empty(); }
    // The first patch, in description order, without data; null when none.
    CPatch* GetNextEmptyPatch() const noexcept;
    // Frees the downloaded data of every patch.
    void ReleaseData() noexcept;

    // Supersedes every live entry for the target, then appends one.
    void MarkForAdd(const Widestring& target, const Widestring& source);
    void MarkForDelete(const Widestring& target);
    void AddSubst(const Widestring& target, const Widestring& source);
    // The source of the first live entry for the target.
    bool FindSubst(const Widestring& target, Widestring& source) const;
    void AddRollback(const Widestring& from, const Widestring& to);

    // ApplyDir + "tmp_" + the number of substitution entries + ".bin".
    Widestring CreateApplyTempFileName() const;
    // Applies every patch in order; False at the first that fails.
    bool ApplyPatches();
    // Writes the swap journal (SwapJournal.h) into BackupDir, moves every
    // deleted file into BackupDir, then puts each prepared file in place:
    // a file it replaces is first copied into BackupDir and the prepared
    // file renamed over it, so that every target holds its old or its new
    // version whole at every moment. Any failure undoes the swap; the
    // journal is deleted unless that undo failed.
    bool BackupOldAndApply();
    // Undoes the recorded renames, last first (each tried twice), and
    // removes the folders that the swap created, deepest first. False when
    // a rename could not be undone.
    bool Rollback() noexcept;
    // Deletes the temporary files and removes both temporary folders.
    void CleanUpTemp();

    CContainer& Container() noexcept { return FContainer; }

    std::vector<int32_t> Numbers;
    std::vector<std::unique_ptr<CPatch>> Patches;
    std::vector<CSubstFile> Substs;
    std::vector<CRollbackFile> Rollbacks;
    CWidestringList TempFiles;
    SVerInfo VerInfo{};
    Widestring ApplyDir;
    Widestring BackupDir;
    // Folders the swap in progress created for new targets, in order.
    CWidestringList CreatedFolders;

private:
    // The steps of the swap: the deletions, then the replaced and added
    // files (each added one after the folders it lacks), in substitution
    // order; a deletion of a missing file is none.
    std::vector<SSwapStep> PlanSwap() const;
    // Plans the folders below the root that a new target lacks, top first.
    void PlanTargetFolders(const Widestring& target, std::vector<SSwapStep>& steps) const;
    bool Swap(const std::vector<SSwapStep>& steps);
    // Creates the missing folders above a new target one level at a time,
    // recording those that this call created.
    void CreateTargetFolders(const Widestring& target);

    CContainer& FContainer;
};
