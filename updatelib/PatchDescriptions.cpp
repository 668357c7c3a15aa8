#include "updatelib/PatchDescriptions.h"

#include "updatelib/Container.h"
#include "updatelib/DescriptionLine.h"

bool CSubstFile::IsTargetEqual(const CHost& host, const Widestring& path) const
{
    return host.CallSameFileName(path, Target);
}

CPatchDescriptions::CPatchDescriptions(CContainer& container) noexcept : FContainer(container) {}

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

CPatch& CPatchDescriptions::AddPatch(const std::string& name)
{
    Patches.push_back(std::make_unique<CPatch>(*this, name));
    return *Patches.back();
}

bool CPatchDescriptions::Fill(const CByteBuffer& description)
{
    Numbers.clear();
    const auto* text = reinterpret_cast<const char*>(description.Data());
    std::string_view rest(text ? text : "", description.Size());
    bool usable = true;
    // Lines end at every CR and every LF; the last needs no end.
    while (true) {
        size_t end = rest.find_first_of("\r\n");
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

void CPatchDescriptions::MarkForAdd(const Widestring& target, const Widestring& source)
{
    for (CSubstFile& entry : Substs)
        if (!entry.Superseded && entry.IsTargetEqual(FContainer.Host, target))
            entry.Superseded = true;
    AddSubst(target, source);
}

void CPatchDescriptions::MarkForDelete(const Widestring& target)
{
    MarkForAdd(target, Widestring());
}

void CPatchDescriptions::AddSubst(const Widestring& target, const Widestring& source)
{
    Substs.push_back(CSubstFile{target, source, false});
}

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

Widestring CPatchDescriptions::CreateApplyTempFileName() const
{
    return ApplyDir + Utf8ToWidestring("tmp_" + std::to_string(Substs.size()) + ".bin");
}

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
    bool done = false;
    try {
        done = Swap();
    } catch (...) {
        done = false;
    }
    if (!done)
        Rollback();
    Rollbacks.clear();
    CreatedFolders.clear();
    return done;
}

bool CPatchDescriptions::Swap()
{
    const CHost& host = FContainer.Host;
    // Backup pass; K counts superseded entries too.
    for (size_t k = 1; k <= Substs.size(); ++k) {
        const CSubstFile& entry = Substs[k - 1];
        if (entry.Superseded || !host.CallFileExists(entry.Target))
            continue;
        Widestring backup = BackupDir + Utf8ToWidestring("tmp" + std::to_string(k) + ".bin");
        if (host.CallRenameFile(entry.Target, backup)) {
            TempFiles.push_back(backup);
            AddRollback(backup, entry.Target);
        } else if (!entry.Source.empty()) {
            return false;
        }
        // A deleted file whose backup failed simply stays.
    }
    // Swap pass.
    for (const CSubstFile& entry : Substs) {
        if (entry.Superseded || entry.Source.empty())
            continue;
        CreateTargetFolders(entry.Target);
        if (!host.CallRenameFile(entry.Source, entry.Target))
            return false;
        AddRollback(entry.Target, entry.Source);
    }
    return true;
}

void CPatchDescriptions::CreateTargetFolders(const Widestring& target)
{
    const CHost& host = FContainer.Host;
    const Widestring& root = FContainer.Root;
    size_t last = target.rfind(U'/');
    if (last == Widestring::npos || host.CallDirectoryExists(target.substr(0, last)))
        return;
    if (target.compare(0, root.size(), root) != 0 || root.empty()) {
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

void CPatchDescriptions::Rollback() noexcept
{
    const CHost& host = FContainer.Host;
    try {
        for (auto it = Rollbacks.rbegin(); it != Rollbacks.rend(); ++it)
            if (!host.CallRenameFile(it->From, it->To))
                host.CallRenameFile(it->From, it->To); // once more, then go on
        for (auto it = CreatedFolders.rbegin(); it != CreatedFolders.rend(); ++it)
            host.CallRemoveDirectory(*it);
    } catch (...) {
        // Only memory can fail here; what was undone stays undone.
    }
    Rollbacks.clear();
    CreatedFolders.clear();
}

void CPatchDescriptions::CleanUpTemp()
{
    const CHost& host = FContainer.Host;
    for (const Widestring& path : TempFiles)
        if (host.CallFileExists(path))
            host.CallDeleteFile(path);
    TempFiles.clear();
    if (!ApplyDir.empty()) {
        host.CallRemoveDirectory(ApplyDir);
        ApplyDir.clear();
    }
    if (!BackupDir.empty()) {
        host.CallRemoveDirectory(BackupDir);
        BackupDir.clear();
    }
}
