// The file routines behind the update library's host callbacks. Names arrive
// as NUL-terminated UTF-8 and are converted losslessly to UTF-16 for the
// base file routines. Nothing raises for a failed file operation; a routine
// that answers a failure (nil, False) leaves the error code of the failed
// system call in errno.
//
// Files created or moved into place whose name has no extension or the
// extension ".so" are made 0755, so that an updated program and its
// libraries can be started; SetExecutableModeEnabled turns that rule off for
// the whole process.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/io/Streams.h"

#include <cstdint>
#include <string_view>

// Sets the permission bits 0755 when the lower-cased extension of the name
// is empty or ".so" (and the rule is enabled); the result of the mode change
// is ignored and errno is kept as it was.
void SetExecutableMode(std::u16string_view name);
// The process-wide switch of that rule; on at start.
void SetExecutableModeEnabled(bool enabled);
bool ExecutableModeEnabled();

// Opens the file with a FileOpenMode code (share kind in the high byte) and
// then applies SetExecutableMode to the name, also when the open failed.
// Nil when the file cannot be opened.
TOwned<TUnicodeFileStream> Utf8FileCreate(const char* name, int32_t mode);
// The stream's size, read count and write count; a nil stream gives 0.
int64_t Utf8FileGetSize(TUnicodeFileStream* stream);
int32_t Utf8FileRead(TUnicodeFileStream* stream, void* buffer, int32_t count);
int32_t Utf8FileWrite(TUnicodeFileStream* stream, const void* buffer, int32_t count);
// Flushes a file open for writing to disk, then frees the stream, closing
// the file.
void Utf8FileClose(TOwned<TUnicodeFileStream> stream);

bool Utf8FileExists(const char* name);
// Renames, then applies SetExecutableMode to the new name; answers the
// rename's result.
bool Utf8RenameFile(const char* oldName, const char* newName);
bool Utf8DeleteFile(const char* name);
bool Utf8DirectoryExists(const char* name);
bool Utf8CreateDirectory(const char* name);  // one folder
bool Utf8RemoveDirectory(const char* name);  // an empty folder
bool Utf8ForceDirectories(const char* name); // with every missing parent
// The locale collation of the two names: negative, 0 or positive. Different
// names that the collation ranks equal are ordered by their bytes, so 0
// means the names are the same.
int32_t Utf8CompareFileName(const char* a, const char* b);
