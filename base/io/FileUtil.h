// File and folder primitives over UTF-16 names, and opening files with an
// access kind and a non-blocking advisory lock.
//
// Names are converted to UTF-8 only for the system call (losslessly, so names
// with stray bytes work). Nothing here raises for a file-system failure: the
// result is False, 0, -1 or nil. Links are followed. Every descriptor is
// opened close-on-exec.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/io/Streams.h"

#include <cstdint>
#include <string_view>

// Open modes: the low byte is the access kind, the next byte the share kind.
constexpr int32_t fomCreate = 0;       // make the file or empty it; read-write
constexpr int32_t fomRead = 1;         // existing file, read-only
constexpr int32_t fomWrite = 2;        // existing file, write-only
constexpr int32_t fomReadWrite = 3;    // existing file, read-write
constexpr int32_t fomOpenOrCreate = 4; // fomReadWrite when the file exists, else fomCreate
// Share kinds: 0 (default) and 2 take a shared lock, 1 an exclusive lock.
constexpr int32_t fomShareExclusive = 1 << 8;
constexpr int32_t fomShareDenyNone = 2 << 8;

// The plain system open of a UTF-8 name, always close-on-exec and repeated
// when interrupted; -1 on failure (errno tells why).
int OpenRetrying(const RawByteString& path, int flags, uint32_t mode = 0);

// Opens or creates the file and takes a whole-file advisory lock that never
// waits; a conflicting lock gives -1 at once. Creating never empties a file
// that another holder has locked. Folders give -1. On -1 errno tells why
// (EISDIR for a folder, EWOULDBLOCK for a conflicting lock, EINVAL for an
// unknown mode).
int FileOpenMode(std::u16string_view name, int32_t mode);
// A stream that owns the handle of FileOpenMode, or nil.
TOwned<TUnicodeFileStream> OpenFileStream(std::u16string_view name, int32_t mode);

bool UnicodeFileExists(std::u16string_view name);      // exists and is not a folder
bool UnicodeDirectoryExists(std::u16string_view name); // is a folder
bool UnicodeRenameFile(std::u16string_view oldName, std::u16string_view newName);
bool UnicodeDeleteFile(std::u16string_view name);
bool UnicodeCreateDir(std::u16string_view name); // one folder, 0777 less the umask
bool UnicodeRemoveDir(std::u16string_view name); // an empty folder
// Creates the folder and every missing ancestor; False for an empty name.
bool UnicodeForceDirectories(std::u16string_view name);
bool ChangeFileMode(std::u16string_view name, uint32_t mode);

// Modification time in UTC, whole seconds; 0 when it cannot be examined.
TDateTime UnicodeFileAge(std::u16string_view name);
TDateTime FileGetDate(int handle);
// The date-time of a modification time in Unix seconds, as the two above
// answer it.
TDateTime UnixToFileDate(int64_t seconds);

// Opens the file for reading (shared lock) and gives its size. The middle
// argument is not used.
bool TryGetFileSize(std::u16string_view name, int unused, int64_t& size);
bool TryGetFileSize(std::u16string_view name, int64_t& size);
int64_t GetFileSizeDef(std::u16string_view name, int unused, int64_t defaultSize);
int64_t GetFileSizeDef(std::u16string_view name, int64_t defaultSize);
