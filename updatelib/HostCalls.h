// The host's callbacks as the library keeps them, and the calls through them
// with wide paths. A callback that is missing, or a path that does not
// convert to UTF-8, gives the callback's failure answer without a call.
#pragma once

#include "updatelib/ByteBuffer.h"
#include "updatelib/WideText.h"

#include <mendra/mendra_api.h>

#include <cstdint>

class CHost
{
public:
    // Takes the 17 callbacks of a start record.
    void Take(const SStartParams& params) noexcept;

    TMendraHandle CallFileCreate(const Widestring& path, int32_t mode) const;
    int64_t CallFileGetSize(TMendraHandle handle) const noexcept;
    uint32_t CallFileRead(TMendraHandle handle, void* buffer, uint32_t count) const noexcept;
    uint32_t CallFileWrite(TMendraHandle handle, const void* buffer, uint32_t count) const noexcept;
    void CallFileClose(TMendraHandle handle) const noexcept;
    bool CallFileExists(const Widestring& path) const;
    bool CallRenameFile(const Widestring& from, const Widestring& to) const;
    bool CallDeleteFile(const Widestring& path) const;
    bool CallDirectoryExists(const Widestring& path) const;
    bool CallCreateDirectory(const Widestring& path) const;
    bool CallRemoveDirectory(const Widestring& path) const;
    bool CallForceDirectories(const Widestring& path) const;
    // True when the host's CompareFileName answers 0 for the UTF-8 forms.
    bool CallSameFileName(const Widestring& a, const Widestring& b) const;

    TOnCheckVersion OnCheckVersion = nullptr;
    TOnFinish OnFinish = nullptr;
    TOnUpdated OnUpdated = nullptr;
    TStartDownload StartDownload = nullptr;
    TFileCreate FileCreate = nullptr;
    TFileGetSize FileGetSize = nullptr;
    TFileRead FileRead = nullptr;
    TFileWrite FileWrite = nullptr;
    TFileClose FileClose = nullptr;
    TFileExists FileExists = nullptr;
    TRenameFile RenameFile = nullptr;
    TDeleteFile DeleteFile = nullptr;
    TDirectoryExists DirectoryExists = nullptr;
    TCreateDirectory CreateDirectory = nullptr;
    TRemoveDirectory RemoveDirectory = nullptr;
    TForceDirectories ForceDirectories = nullptr;
    TCompareFileName CompareFileName = nullptr;
};

// Reads a whole file through the host; False when it cannot be opened, its
// size is negative or 4 GiB - 1 or more, or it reads short.
bool ReadHostFile(const CHost& host, const Widestring& path, CByteBuffer& buffer);
// Creates or truncates the file and writes the bytes through the host; False
// when it cannot be opened or a write fails. The file is closed either way.
bool WriteHostFile(const CHost& host, const Widestring& path, const uint8_t* bytes, uint32_t size);
// Copies a file through the host in pieces; False when either file cannot
// be opened, a read or a write fails or fewer bytes than the size arrive.
bool CopyHostFile(const CHost& host, const Widestring& from, const Widestring& to);
