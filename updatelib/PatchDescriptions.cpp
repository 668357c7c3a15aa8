/*
 * Holds the state of one update, from its text description to the swap of the installed files.
 * Fill creates the patches, ApplyPatches lets each prepare files and add to Substs, and
 * BackupOldAndApply turns the live entries of Substs into steps, journals them, carries them out
 * and undoes them on failure. CleanUpTemp comes last, since it deletes the backups along with the
 * prepared files. Substs only grows until Clear, because temporary and backup names are numbered
 * by its size and positions.
 */
#include "updatelib/PatchDescriptions.h"

#include "updatelib/Container.h"
#include "updatelib/DescriptionLine.h"
#include "updatelib/SwapJournal.h"

// The host decides whether two paths name the same file; a plain comparison of characters could
// miss spellings it treats as equal.
bool CSubstFile::IsTargetEqual(const CHost& host, const Widestring& path) const
{
    return host.CallSameFileName(path, Target);
}

CPatchDescriptions::CPatchDescriptions(CContainer& container) noexcept : FContainer(container) {}

// Forgets the state but deletes nothing on disk. CleanUpTemp needs TempFiles and both folder
// names, so it has to run before this if files are to be removed.
void CPatchDescriptions::Clear()
{
    Numbers.clear();
    Patches.clear();
    Substs.clear();
    Rollbacks.clear();
    TempFiles.clear();
    VerInfo = SVerInfo{};
    ApplyDir.clear();
    BackupDir.clear();
    CreatedFolders.clear();
}

// Each patch is allocated on its own, so the returned reference stays valid when the vector grows.
// The patch keeps a reference to this object and must not outlive it.
CPatch& CPatchDescriptions::AddPatch(const std::string& name)
{
    Patches.push_back(std::make_unique<CPatch>(*this, name));
    return *Patches.back();
}

// Splits the text into lines and hands each to Add, which collects numbers and creates patches. On
// failure VerInfo keeps its old value, but patches created on the way stay in the list, as they do
// from an earlier call.
bool CPatchDescriptions::Fill(const CByteBuffer& description)
{
    Numbers.clear();
    const auto* text = reinterpret_cast<const char*>(description.Data());
    std::string_view rest(text ? text : "", description.Size());
    bool usable = true;
    // Lines end at every CR and every LF; the last needs no end.
    while (true) {
        size_t end = rest.find_first_of("\r\n");
        // Add stands first in the condition so that it runs for the remaining lines even after an
        // unusable one. A CR LF pair yields an extra empty line, which Add accepts.
        usable = Add(rest.substr(0, end)) && usable;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    if (!usable || Numbers.empty())
        return false;
    VerInfo = SVerInfo{};
    VerInfo.Major = Numbers.back();
    Numbers.pop_back();
    if (!Numbers.empty()) {
        VerInfo.Minor = Numbers.back();
        Numbers.pop_back();
    }
    return true;
}

bool CPatchDescriptions::Add(std::string_view line)
{
    SDescriptionLine kind = ClassifyDescriptionLine(line);
    switch (kind.Kind) {
    case EDescriptionLine::Empty:
        return true;
    case EDescriptionLine::Number:
        Numbers.push_back(kind.Number);
        return true;
    case EDescriptionLine::Name:
        AddPatch(std::string(line));
        return true;
    case EDescriptionLine::Unusable:
        break;
    }
    return false;
}

// Gives the first patch, in the order of the description, that has no data yet, or null when none
// is left. The list keeps ownership.
CPatch* CPatchDescriptions::GetNextEmptyPatch() const noexcept
{
    for (const auto& patch : Patches)
        if (patch->Data.IsEmpty())
            return patch.get();
    return nullptr;
}

void CPatchDescriptions::ReleaseData() noexcept
{
    for (const auto& patch : Patches)
        patch->Data.Free();
}

// Keeps at most one live entry per target. Older ones are flagged and not erased, since erasing
// would shift the positions behind the backup names and let a temporary name be given twice.
// Deleting a file and then adding it leaves two entries, the first superseded.
void CPatchDescriptions::MarkForAdd(const Widestring& target, const Widestring& source)
{
    for (CSubstFile& entry : Substs)
        if (!entry.Superseded && entry.IsTargetEqual(FContainer.Host, target))
            entry.Superseded = true;
    AddSubst(target, source);
}

// An empty source is the mark of a deletion throughout this class.
void CPatchDescriptions::MarkForDelete(const Widestring& target)
{
    MarkForAdd(target, Widestring());
}

void CPatchDescriptions::AddSubst(const Widestring& target, const Widestring& source)
{
    Substs.push_back(CSubstFile{target, source, false});
}

// True with an empty `source` means a pending deletion, so callers must look at both. When nothing
// is found, `source` is left alone.
bool CPatchDescriptions::FindSubst(const Widestring& target, Widestring& source) const
{
    for (const CSubstFile& entry : Substs)
        if (!entry.Superseded && entry.IsTargetEqual(FContainer.Host, target)) {
            source = entry.Source;
            return true;
        }
    return false;
}

void CPatchDescriptions::AddRollback(const Widestring& from, const Widestring& to)
{
    Rollbacks.push_back(CRollbackFile{from, to});
}

// With three entries in Substs the name is tmp_3.bin, and it stays the same until another entry is
// added. ApplyDir is joined as it stands, so it must already end with a separator.
Widestring CPatchDescriptions::CreateApplyTempFileName() const
{
    return ApplyDir + Utf8ToWidestring("tmp_" + std::to_string(Substs.size()) + ".bin");
}

// Runs in list order, because a later patch may rebuild a file that an earlier one prepared. The
// first failure ends the run.
bool CPatchDescriptions::ApplyPatches()
{
    for (const auto& patch : Patches)
        if (!patch->Apply())
            return false;
    return true;
}

bool CPatchDescriptions::BackupOldAndApply()
{
    Rollbacks.clear();
    CreatedFolders.clear();
    Widestring journal = BackupDir + Utf8ToWidestring(SWAP_JOURNAL_NAME);
    bool done = false;
    bool journalWritten = false;
    try {
        std::vector<SSwapStep> steps = PlanSwap();
        // The journal has to be complete before the first file moves; if writing it fails, Swap is
        // not called.
        journalWritten = CSwapJournal(FContainer).Write(journal, steps);
        done = journalWritten && Swap(steps);
    } catch (...) {
        done = false;
    }
    // Also reached when planning or the journal failed. Nothing has been recorded then, so
    // Rollback has nothing to do and answers true.
    bool undone = done || Rollback();
    // A swap whose undo failed keeps its journal: the next Start finishes
    // the undo. A journal that could not be written whole changed nothing.
    if (!journalWritten || undone)
        FContainer.Host.CallDeleteFile(journal);
    Rollbacks.clear();
    CreatedFolders.clear();
    return done;
}

// Only asks the host questions and changes no file, so the whole plan can go into the journal
// before anything happens.
std::vector<SSwapStep> CPatchDescriptions::PlanSwap() const
{
    const CHost& host = FContainer.Host;
    std::vector<SSwapStep> deletions, files;
    // Backup names count superseded entries too: K is the entry's place.
    for (size_t k = 1; k <= Substs.size(); ++k) {
        const CSubstFile& entry = Substs[k - 1];
        if (entry.Superseded)
            continue;
        bool exists = host.CallFileExists(entry.Target);
        // The second entry gets tmp2.bin even if the first is superseded, so no two steps share a
        // backup.
        Widestring backup = BackupDir + Utf8ToWidestring("tmp" + std::to_string(k) + ".bin");
        // Deleting a target that does not exist needs no step.
        if (entry.Source.empty()) {
            if (exists)
                deletions.push_back(SSwapStep{SSwapStep::Delete, entry.Target, {}, backup});
        } else if (exists) {
            files.push_back(SSwapStep{SSwapStep::Replace, entry.Target, entry.Source, backup});
        } else {
            // The folder steps go in ahead of the file they are for. `files` is passed along so
            // that a folder shared by several new files is planned once.
            PlanTargetFolders(entry.Target, files);
            files.push_back(SSwapStep{SSwapStep::Add, entry.Target, entry.Source, {}});
        }
    }
    // Deletions go first, so that a swap whose files are all in place has
    // done every step.
    deletions.insert(deletions.end(), files.begin(), files.end());
    return deletions;
}

// Lists the missing folders between the root and the target, outermost first. With the root /app/
// and the target /app/a/b/c.txt it checks /app/a and then /app/a/b. A target outside the root gets
// no folder steps.
void CPatchDescriptions::PlanTargetFolders(const Widestring& target, std::vector<SSwapStep>& steps) const
{
    const CHost& host = FContainer.Host;
    const Widestring& root = FContainer.Root;
    if (root.empty() || target.compare(0, root.size(), root) != 0)
        return;
    for (size_t slash = target.find(U'/', root.size()); slash != Widestring::npos;
         slash = target.find(U'/', slash + 1)) {
        Widestring folder = target.substr(0, slash);
        bool planned = false;
        for (const SSwapStep& step : steps)
            planned = planned || (step.Kind == SSwapStep::Folder && step.Target == folder);
        if (!planned && !host.CallDirectoryExists(folder))
            steps.push_back(SSwapStep{SSwapStep::Folder, folder, {}, {}});
    }
}

// Stops at the first step that fails and leaves the undoing to the caller. A rollback is recorded
// only after its rename succeeded, so Rollback touches just what was really done.
bool CPatchDescriptions::Swap(const std::vector<SSwapStep>& steps)
{
    const CHost& host = FContainer.Host;
    for (const SSwapStep& step : steps) {
        switch (step.Kind) {
        case SSwapStep::Delete:
            // A deleted file whose backup failed simply stays.
            if (host.CallRenameFile(step.Target, step.Backup)) {
                TempFiles.push_back(step.Backup);
                AddRollback(step.Backup, step.Target);
            }
            break;
        case SSwapStep::Replace:
            // The old file is copied aside and the new one renamed over it:
            // the target holds one whole version at every moment.
            TempFiles.push_back(step.Backup);
            // The backup is listed in TempFiles before this copy starts, so a partial copy is
            // cleaned up too. Undoing the step renames the backup over the target.
            if (!CopyHostFile(host, step.Target, step.Backup) ||
                !host.CallRenameFile(step.Source, step.Target))
                return false;
            AddRollback(step.Backup, step.Target);
            break;
        case SSwapStep::Add:
            CreateTargetFolders(step.Target);
            if (!host.CallRenameFile(step.Source, step.Target))
                return false;
            // The undo moves the new file back to its prepared place, where CleanUpTemp can delete
            // it.
            AddRollback(step.Target, step.Source);
            break;
        case SSwapStep::Folder:
            break; // made with its file, by CreateTargetFolders
        }
    }
    return true;
}

// Makes the folders a new file needs and notes the new ones in CreatedFolders. It reports no
// failure: if a folder is still missing, the rename that follows in Swap fails.
void CPatchDescriptions::CreateTargetFolders(const Widestring& target)
{
    const CHost& host = FContainer.Host;
    const Widestring& root = FContainer.Root;
    size_t last = target.rfind(U'/');
    if (last == Widestring::npos || host.CallDirectoryExists(target.substr(0, last)))
        return;
    if (target.compare(0, root.size(), root) != 0 || root.empty()) {
        // Folders made this way are not noted, so Rollback leaves them in place.
        FContainer.ForceFileDirectories(target);
        return;
    }
    // One level at a time below the root: a folder that CreateDirectory made
    // is known to be new, one it refused existed already or cannot be made.
    for (size_t slash = target.find(U'/', root.size()); slash != Widestring::npos && slash <= last;
         slash = target.find(U'/', slash + 1)) {
        Widestring folder = target.substr(0, slash);
        if (host.CallCreateDirectory(folder))
            CreatedFolders.push_back(folder);
    }
}

// Undoes the steps last to first. A rename that fails twice makes the answer false, but the
// remaining ones are still tried.
bool CPatchDescriptions::Rollback() noexcept
{
    const CHost& host = FContainer.Host;
    bool undone = true;
    try {
        for (auto it = Rollbacks.rbegin(); it != Rollbacks.rend(); ++it)
            if (!host.CallRenameFile(it->From, it->To) && !host.CallRenameFile(it->From, it->To))
                undone = false; // tried once more; go on with the others
        // Folders go after the files, which have been moved out by then, and innermost first:
        // /app/a/b before /app/a. A folder that cannot be removed does not count as a failed undo.
        for (auto it = CreatedFolders.rbegin(); it != CreatedFolders.rend(); ++it)
            host.CallRemoveDirectory(*it);
    } catch (...) {
        // Only memory can fail here; what was undone stays undone.
        undone = false;
    }
    Rollbacks.clear();
    CreatedFolders.clear();
    return undone;
}

// Once the backups are deleted here, a finished swap can no longer be undone.
void CPatchDescriptions::CleanUpTemp()
{
    const CHost& host = FContainer.Host;
    // After a swap the prepared files have been renamed to their targets, so many of the listed
    // paths may no longer exist.
    for (const Widestring& path : TempFiles)
        if (host.CallFileExists(path))
            host.CallDeleteFile(path);
    TempFiles.clear();
    // The folders are removed only after the files listed in them.
    if (!ApplyDir.empty()) {
        host.CallRemoveDirectory(ApplyDir);
        ApplyDir.clear();
    }
    if (!BackupDir.empty()) {
        host.CallRemoveDirectory(BackupDir);
        BackupDir.clear();
    }
}
