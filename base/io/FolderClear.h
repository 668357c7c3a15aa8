// Clearing a folder's whole content (with exclusions, progress and a fallback
// that moves undeletable entries aside) and the probes that test whether the
// program may write into a folder.
//
// Nothing here raises for a file-system failure. Clearing examines entries
// without following links: a symbolic link is removed as a link, never
// through it, so nothing outside the folder is touched.
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>
#include <string_view>

// Progress of ClearFolder: called before each folder is removed with the
// line index and the last line index, and once with (0, 0) at the end.
using TClearFolderProgress = void (*)(void* data, int32_t index, int32_t total);

// Deletes everything below Folder and Folder itself, content before its
// folder. Excluded holds full paths to spare: an entry whose path starts
// (ignoring case) with an excluded path is left alone, and so is every
// folder that still holds an existing excluded entry. An entry that cannot
// be deleted is, with renameAside, moved into the temporary folder under a
// fresh name (GetTempDir + "a" + stamp + "_" + counter + n); a failed move,
// or any failure without renameAside, makes the result False while the walk
// goes on. A missing folder gives True.
bool ClearFolder(std::u16string_view folder, const TUnicodeStringDynArray& excluded, bool renameAside,
                 TClearFolderProgress progress = nullptr, void* data = nullptr);

// Probe kinds.
constexpr int32_t pwkFile = 0;   // create Path_<pid>_<tid>, write one byte, delete it
constexpr int32_t pwkFolder = 1; // create and remove a folder in the nearest existing ancestor
// The probe file is created exclusively and never through a link: a name
// that already exists fails the probe and is left alone.
bool ProbeWriteAccess(std::u16string_view path, int32_t kind);

// CanWriteToFolder flag bits.
constexpr uint32_t cwfFile = 1;   // a file can be written in the folder
constexpr uint32_t cwfFolder = 2; // a folder can be created there
// True when every requested probe passes; no bits: True without touching
// the disk. The folder probe runs only when the file probe passed or was
// not asked for.
bool CanWriteToFolder(std::u16string_view folder, uint32_t flags);
// Both probes on the running program's folder.
bool CanWriteToExeFolder();
