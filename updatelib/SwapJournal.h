// The swap journal: the plan of a swap, written into the backup folder
// before the first file of the root changes and deleted once the swap has
// ended or been undone. A launcher killed during the swap leaves it behind;
// the next Start reads it and undoes the swap, so that the root holds the
// whole old version again and the update can run anew. A swap that had
// ended (every new file in place, every backup made) is kept instead.
//
// The file is text: the line "mendra swap 1", one line per step and the
// line "end", each ending in LF. A step is its kind ("R" replaces a file,
// "N" adds a file where none was, "D" deletes one, "F" is a folder that the
// swap creates for a new file), the target, the prepared file and the
// backup, separated by tabs (empty where a kind has none), every path relative to
// the root (names of containers hold no control byte). A journal without
// its "end" line was cut while being written, before any file changed, and
// is ignored.
#pragma once

#include "updatelib/WideText.h"

#include <string>
#include <vector>

class CContainer;

// The name of the journal inside the backup folder.
constexpr const char* SWAP_JOURNAL_NAME = "swap.lst";

struct SSwapStep
{
    enum EKind : char { Replace = 'R', Add = 'N', Delete = 'D', Folder = 'F' };
    EKind Kind;
    Widestring Target;
    Widestring Source; // only for Replace and Add
    Widestring Backup; // only for Replace and Delete
};

class CSwapJournal
{
public:
    explicit CSwapJournal(const CContainer& container) noexcept : FContainer(container) {}

    // Writes the steps to `path` through the host; False when a path lies
    // outside the root or the file cannot be written whole.
    bool Write(const Widestring& path, const std::vector<SSwapStep>& steps) const;
    // Reads a journal; False when it cannot be read, is cut or malformed.
    bool Read(const Widestring& path, std::vector<SSwapStep>& steps) const;
    // Looks into root + "tmpDir" + N for N = 0, 1, ... while the folder
    // exists; every journal found is settled (undone, or kept when its swap
    // had ended) and deleted once that succeeded. The folders stay.
    void SettleInterrupted() const;
    // True when every step of the swap was done: each prepared file moved
    // onto its target and each replaced file's backup is still there.
    bool Ended(const std::vector<SSwapStep>& steps) const;
    // Undoes the done steps, last first, and removes the step's folders
    // that are empty; False when a rename failed twice.
    bool Undo(const std::vector<SSwapStep>& steps) const;

private:
    const CContainer& FContainer;
};
