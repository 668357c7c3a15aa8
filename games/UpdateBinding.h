// The launcher's side of libmendra (module UpdateBinding): the library is
// loaded once from the program folder and its five entry points bound by
// name ("Start", "GetAPIVer", "CheckVersion", "Update", "DownloadCallback");
// a library whose GetAPIVer does not answer 2, or that lacks a name, is
// refused and stays unbound. StartUpdateLibrary hands it the start record
// with the root folder, the four result callbacks of the caller and the 13
// file callbacks below, which do the library's file work with the
// Utf8... routines of base/io/UpdateFileOps.h.
//
// While an ExtLogHook is set every file callback passes it one line naming
// the operation, its arguments and its result ("FileCreate <path> Mode: 1
// Res: 0000000000000000", "RenameFile <a>-><b> Res: True", ...). No
// exception leaves a callback: it is logged at the Exception level with the
// prefix "UpdateBinding:" and the callback answers its failure value (nil
// handle, 0, False, -1 for a comparison).
//
// The first file operation under the root folder that the system refuses
// because the folder cannot be changed there is kept as the write fault
// (UpdateWriteFault): FileCreate, RenameFile, DeleteFile, CreateDirectory,
// RemoveDirectory or ForceDirectories failing with EACCES, EPERM or EROFS,
// or a RenameFile failing with EXDEV (the library moves every new file in by
// renaming it out of its "tmpDir" folders, so a target on another file
// system can never be replaced). StartUpdateLibrary and
// ClearUpdateWriteFault forget it.
//
// Everything runs on the main thread: the library calls the callbacks
// synchronously from inside the calls the driver makes.
#pragma once

#include "base/core/CoreTypes.h"

#include <mendra/mendra_api.h>

#include <cstdint>

static_assert(sizeof(SStartParams) == 148, "the library takes a start record of 148 bytes");

// Loads "libmendra.so" from the folder (pathIsFolder; else the path is the
// file) and binds it. False when a library is bound already (the first
// binding stays), or the file, a name or the interface version is wrong.
bool LoadUpdateLibrary(const UnicodeString& path, bool pathIsFolder);
bool IsUpdateLibraryLoaded();
// Forgets the binding and unloads the library.
void UnloadUpdateLibrary();

// Called with the start record before it goes to Start.
using TStartParamsAmendHook = void (*)(void* context, SStartParams* params);
// Fills the start record (an empty root gives an empty text, never nil) and
// answers whether the library's Start took it; False without a binding.
bool StartUpdateLibrary(const UnicodeString& root, TOnCheckVersion onCheckVersion, TOnFinish onFinish,
                        TOnUpdated onUpdated, TStartDownload startDownload,
                        TStartParamsAmendHook amend = nullptr, void* amendContext = nullptr);

// The bound requests; without a binding CheckVersion and Update answer 1
// (refused) and DownloadCallback does nothing.
int32_t UpdateLibCheckVersion(const RawByteString& address);
int32_t UpdateLibUpdate(const RawByteString& address);
void UpdateLibDownloadCallback(const void* data, int32_t length);

// The receiver of the file operations' lines; unset at start.
struct TExtLogHook
{
    void (*Proc)(void* context, const UnicodeString& line) = nullptr;
    void* Context = nullptr;
};
extern TExtLogHook ExtLogHook;

// The write fault kept since the last StartUpdateLibrary or
// ClearUpdateWriteFault; Error 0 when there is none.
struct TUpdateWriteFault
{
    UnicodeString Operation; // "RenameFile", "FileCreate", ...
    UnicodeString Path;      // the path under the root (a rename's target when under it)
    int Error = 0;           // errno: EACCES, EPERM, EROFS or EXDEV
};
const TUpdateWriteFault& UpdateWriteFault();
void ClearUpdateWriteFault();
// The fault for the log: "RenameFile /opt/x/lib/a.so (EXDEV)"; empty when there is none.
UnicodeString UpdateWriteFaultText();

// The 13 file callbacks of the start record.
TMendraHandle UpdFileCreate(const char* path, int32_t mode);
int64_t UpdFileGetSize(TMendraHandle handle);
uint32_t UpdFileRead(TMendraHandle handle, void* buffer, uint32_t count);
uint32_t UpdFileWrite(TMendraHandle handle, const void* buffer, uint32_t count);
void UpdFileClose(TMendraHandle handle);
uint8_t UpdFileExists(const char* path);
uint8_t UpdRenameFile(const char* fromPath, const char* toPath);
uint8_t UpdDeleteFile(const char* path);
uint8_t UpdDirectoryExists(const char* path);
uint8_t UpdCreateDirectory(const char* path);
uint8_t UpdRemoveDirectory(const char* path);
uint8_t UpdForceDirectories(const char* path);
int32_t UpdCompareFileName(const char* pathA, const char* pathB);
