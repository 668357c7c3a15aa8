/*
 * Turns a swap plan into a text file and back, and uses that file after an interruption to decide
 * whether the swap counts as finished or must be reversed. SettleInterrupted drives this: Read
 * parses each journal it finds, Ended compares the plan with the files on disk, and Undo reverses
 * the plan when Ended says no. The journal records no progress; Ended and Undo infer it from which
 * prepared, target and backup files exist. The container reference supplies the host and the root
 * for all of it.
 */
#include "updatelib/SwapJournal.h"

#include "updatelib/ByteBuffer.h"
#include "updatelib/Container.h"

#include <string_view>

namespace {

constexpr std::string_view JournalHeader = "mendra swap 1";
constexpr std::string_view JournalEnd = "end";
constexpr unsigned MaxJournalFolders = 10000; // as many as CreateTempDirectory tries

// The path relative to the root; False when it does not lie below it.
bool Relative(const Widestring& root, const Widestring& path, std::string& out)
{
    // An empty path stands for a field that the kind of step does not use; it passes and is
    // written as an empty field.
    if (path.empty()) {
        out.clear();
        return true;
    }
    // A path as long as the root is refused too, as nothing would be left of it. With the root
    // "/a/", "/a/b" gives "b".
    if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0)
        return false;
    out = WidestringToUtf8(path.substr(root.size()));
    // Tab and LF separate the fields and steps, so a name holding one would be parsed wrongly by
    // Read.
    for (unsigned char c : out)
        if (c < 0x20)
            return false;
    // WidestringToUtf8 answers an empty text for a name it cannot encode; that must not pass for
    // an unused field.
    return !out.empty();
}

// Keeps empty parts, so n separators give n + 1 parts: "end" plus LF gives "end" and "". Read
// needs this for unused fields and for the final LF. The parts are views into the text, which must
// outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

bool RenameTwice(const CHost& host, const Widestring& from, const Widestring& to)
{
    return host.CallRenameFile(from, to) || host.CallRenameFile(from, to);
}

} // namespace

// The whole text is built before the host is called, so a refused path leaves no journal behind.
bool CSwapJournal::Write(const Widestring& path, const std::vector<SSwapStep>& steps) const
{
    const Widestring& root = FContainer.Root;
    std::string text(JournalHeader);
    text += '\n';
    for (const SSwapStep& step : steps) {
        std::string target, source, backup;
        if (!Relative(root, step.Target, target) || !Relative(root, step.Source, source) ||
            !Relative(root, step.Backup, backup))
            return false;
        text += char(step.Kind);
        text += '\t' + target + '\t' + source + '\t' + backup + '\n';
    }
    text += JournalEnd;
    text += '\n';
    return WriteHostFile(FContainer.Host, path, reinterpret_cast<const uint8_t*>(text.data()),
                         uint32_t(text.size()));
}

bool CSwapJournal::Read(const Widestring& path, std::vector<SSwapStep>& steps) const
{
    // After a False answer the list may still hold the steps parsed so far; callers must go by the
    // answer.
    steps.clear();
    CByteBuffer bytes;
    if (!ReadHostFile(FContainer.Host, path, bytes))
        return false;
    std::string_view text(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
    std::vector<std::string_view> lines = Split(text, '\n');
    // The header, the steps, "end" and the empty rest after the last LF.
    if (lines.size() < 3 || lines.front() != JournalHeader || !lines.back().empty() ||
        lines[lines.size() - 2] != JournalEnd)
        return false;
    // Leaves out the header and the last two parts: four parts mean one step, at i = 1.
    for (size_t i = 1; i + 2 < lines.size(); ++i) {
        std::vector<std::string_view> fields = Split(lines[i], '\t');
        if (fields.size() != 4 || fields[0].size() != 1 || fields[1].empty())
            return false;
        // The enum is based on char, so any byte can be cast; the shape test refuses the unknown
        // kinds.
        SSwapStep step{SSwapStep::EKind(fields[0][0]), {}, {}, {}};
        bool hasSource = !fields[2].empty(), hasBackup = !fields[3].empty();
        bool shape = (step.Kind == SSwapStep::Replace && hasSource && hasBackup) ||
                     (step.Kind == SSwapStep::Add && hasSource && !hasBackup) ||
                     (step.Kind == SSwapStep::Delete && !hasSource && hasBackup) ||
                     (step.Kind == SSwapStep::Folder && !hasSource && !hasBackup);
        if (!shape)
            return false;
        try {
            // The same checks as a container's names: nothing outside the root.
            step.Target = FContainer.ConvertPackedFileName(std::string(fields[1]));
            if (hasSource)
                step.Source = FContainer.ConvertPackedFileName(std::string(fields[2]));
            if (hasBackup)
                step.Backup = FContainer.ConvertPackedFileName(std::string(fields[3]));
        } catch (...) {
            return false;
        }
        steps.push_back(std::move(step));
    }
    return true;
}

bool CSwapJournal::Ended(const std::vector<SSwapStep>& steps) const
{
    const CHost& host = FContainer.Host;
    bool moved = false;
    for (const SSwapStep& step : steps) {
        // Neither kind has a prepared file whose move could be checked. A plan of only these
        // leaves moved False, so SettleInterrupted goes on to Undo.
        if (step.Kind == SSwapStep::Delete || step.Kind == SSwapStep::Folder)
            continue;
        // A prepared file that still exists was not yet renamed onto its target; one such step
        // makes the whole swap unfinished.
        if (host.CallFileExists(step.Source) || !host.CallFileExists(step.Target))
            return false;
        if (step.Kind == SSwapStep::Replace && !host.CallFileExists(step.Backup))
            return false;
        moved = true;
    }
    return moved;
}

bool CSwapJournal::Undo(const std::vector<SSwapStep>& steps) const
{
    const CHost& host = FContainer.Host;
    bool undone = true;
    // Backwards, so that files leave a new folder before its own step tries to remove it, and
    // inner folders go before outer ones.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const SSwapStep& step = *it;
        // Each rename stands left of the && so that it is tried even after an earlier one failed.
        // The existence checks skip steps never done or already undone, so Undo can be repeated
        // after a failure.
        switch (step.Kind) {
        case SSwapStep::Replace:
            // The prepared file is gone once it replaced the target; the
            // backup then holds the old file whole.
            if (!host.CallFileExists(step.Source) && host.CallFileExists(step.Backup))
                undone = RenameTwice(host, step.Backup, step.Target) && undone;
            break;
        case SSwapStep::Add:
            if (!host.CallFileExists(step.Source) && host.CallFileExists(step.Target))
                undone = RenameTwice(host, step.Target, step.Source) && undone;
            break;
        case SSwapStep::Delete:
            if (host.CallFileExists(step.Backup))
                undone = RenameTwice(host, step.Backup, step.Target) && undone;
            break;
        case SSwapStep::Folder:
            // Only an empty folder goes; one that is missing or holds files
            // stays as it is.
            host.CallRemoveDirectory(step.Target);
            break;
        }
    }
    return undone;
}

void CSwapJournal::SettleInterrupted() const
{
    const CHost& host = FContainer.Host;
    const Widestring& root = FContainer.Root;
    // With a relative root the folders looked at would depend on the current directory.
    if (root.empty() || root.front() != U'/')
        return;
    for (unsigned n = 0; n < MaxJournalFolders; ++n) {
        Widestring folder = root + Utf8ToWidestring("tmpDir" + std::to_string(n));
        // The first missing number ends the search: with only tmpDir0 and tmpDir2 present, tmpDir2
        // is not reached.
        if (!host.CallDirectoryExists(folder))
            return;
        Widestring path = folder + U"/" + Utf8ToWidestring(SWAP_JOURNAL_NAME);
        if (!host.CallFileExists(path))
            continue;
        std::vector<SSwapStep> steps;
        // A journal cut while being written: no file had changed yet.
        bool settled = !Read(path, steps) || Ended(steps) || Undo(steps);
        // The tests above run left to right, so Undo is reached only for a readable journal whose
        // swap had not ended. If it fails, the journal stays and a later call tries again.
        if (settled)
            host.CallDeleteFile(path);
    }
}
