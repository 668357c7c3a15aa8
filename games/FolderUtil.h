// Whole-folder operations of the self-update (module FolderUtil): removing
// the update library's temporary folders, copying a program folder with its
// owners, permission bits, times and symbolic links, checking a folder
// against its content list, the program folder's names and whether the
// program's file is still the running one.
//
// Paths are the program's UTF-16 texts, converted to UTF-8 for the system
// calls; the copy routines take the UTF-8 forms. Nothing here descends into
// or through a symbolic link: a link is deleted or recreated as itself.
// Every routine answers False (or nothing) on failure and never raises.
// Main thread only.
#pragma once

#include "base/core/CoreTypes.h"

#include <string>
#include <vector>

// The folder of the running program, ending in "/"; in the test build the
// folder set by SetProgramFolderOverride when one is set.
UnicodeString GetProgramFolder();
#ifdef QS_TEST_SEAMS
// Makes GetProgramFolder answer the folder (with a "/" added when missing);
// an empty text restores the running program's folder. For tests.
void SetProgramFolderOverride(const UnicodeString& folder);
#endif

// Whether the program's file (GetExeFileName()) is another file than the one
// this process runs (the kernel's link "/proc/self/exe"): something put a
// file in its place after the program started, as the library's Start does
// when it undoes a swap that a kill cut short after the new program file
// was in place. Compares device and inode; False when either cannot be read.
bool ProgramFileReplaced();
#ifdef QS_TEST_SEAMS
// Makes ProgramFileReplaced compare the file with the running image that the
// link names ("/proc/self/fd/N" of an open file stands for the kernel's
// link); empty texts restore the program's own. For tests.
void SetProgramFileOverride(const UnicodeString& imageLink, const UnicodeString& file);
#endif

// Base folder + "Kesp_New" + "/".
UnicodeString GetNewRootPath(const UnicodeString& baseFolder);
// The program folder's parent, absolute and normalized, + "Kesp_Old" + "/".
UnicodeString GetOldRootPath();
bool RenameFolder(const UnicodeString& from, const UnicodeString& to);

// Deletes every file and then every folder under the folder (contents before
// their folder, so nested folders empty from the inside). With a filter only
// entries whose full path begins with it (case-sensitive) are touched;
// without one the folder itself is removed last. Single failures are
// ignored.
void DeleteFolderTree(const UnicodeString& folder, const UnicodeString& filter);

// CopyFolderTree of the UTF-8 forms when a file or folder exists at from
// (a dangling link counts); otherwise False.
bool CopyPath(const UnicodeString& from, const UnicodeString& to);
// By the type of from, not following links: a link is recreated with the
// same target text and the owner and group of from; a folder is made (an
// existing one accepted), its entries copied one by one (the first failure
// stops it) and its attributes copied; a regular file is copied with its
// data and attributes; any other type is skipped (True).
bool CopyFolderTree(const std::string& from, const std::string& to);
// Copies the bytes of from into to (created or truncated) in reads of
// 520,192 bytes; False on a failed read or a short write.
bool CopyFileData(const std::string& from, const std::string& to);
// Gives to the permission bits of from (False when that fails), then its
// owner, group, access and modification times (failures ignored).
bool CopyPathAttributes(const std::string& from, const std::string& to);

// The "Name" attribute of every child of the root "Files" of a content list
// ("" for a child without one), in order. False with the error text when
// the file cannot be opened ("Unable to open " + path), does not parse (the
// parser's text) or has another root ("Unable to open " + path).
bool ReadFullContentList(const UnicodeString& fileName, std::vector<UnicodeString>& names,
                         UnicodeString& errorText);
// Checks the folder against "Contents/Resources/FullContent.xml" inside it:
// False when the list cannot be read or a listed file is missing (before
// anything is deleted); otherwise deletes every file not listed and every
// folder that no listed name lies under, and answers True. Every step is
// logged with the prefix "UpdateUtil:".
bool VerifyFullContent(const UnicodeString& folder);
