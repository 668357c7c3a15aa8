#include "updatelib/HostCalls.h"

#include <string>

namespace {

// The UTF-8 form of a path; False when it does not convert.
bool ToHostPath(const Widestring& path, std::string& out)
{
    out = WidestringToUtf8(path);
    return !path.empty() && !out.empty();
}

bool CallPath(uint8_t (*callback)(const char*), const Widestring& path)
{
    std::string text;
    if (!callback || !ToHostPath(path, text))
        return false;
    return callback(text.c_str()) != 0;
}

} // namespace

void CHost::Take(const SStartParams& params) noexcept
{
    OnCheckVersion = params.OnCheckVersion;
    OnFinish = params.OnFinish;
    OnUpdated = params.OnUpdated;
    StartDownload = params.StartDownload;
    FileCreate = params.FileCreate;
    FileGetSize = params.FileGetSize;
    FileRead = params.FileRead;
    FileWrite = params.FileWrite;
    FileClose = params.FileClose;
    FileExists = params.FileExists;
    RenameFile = params.RenameFile;
    DeleteFile = params.DeleteFile;
    DirectoryExists = params.DirectoryExists;
    CreateDirectory = params.CreateDirectory;
    RemoveDirectory = params.RemoveDirectory;
    ForceDirectories = params.ForceDirectories;
    CompareFileName = params.CompareFileName;
}

TMendraHandle CHost::CallFileCreate(const Widestring& path, int32_t mode) const
{
    std::string text;
    if (!FileCreate || !ToHostPath(path, text))
        return 0;
    return FileCreate(text.c_str(), mode);
}

int64_t CHost::CallFileGetSize(TMendraHandle handle) const noexcept
{
    return FileGetSize ? FileGetSize(handle) : -1;
}

uint32_t CHost::CallFileRead(TMendraHandle handle, void* buffer, uint32_t count) const noexcept
{
    return FileRead ? FileRead(handle, buffer, count) : 0;
}

uint32_t CHost::CallFileWrite(TMendraHandle handle, const void* buffer, uint32_t count) const noexcept
{
    return FileWrite ? FileWrite(handle, buffer, count) : 0;
}

void CHost::CallFileClose(TMendraHandle handle) const noexcept
{
    if (FileClose)
        FileClose(handle);
}

bool CHost::CallFileExists(const Widestring& path) const
{
    return CallPath(FileExists, path);
}

bool CHost::CallRenameFile(const Widestring& from, const Widestring& to) const
{
    std::string fromText, toText;
    if (!RenameFile || !ToHostPath(from, fromText) || !ToHostPath(to, toText))
        return false;
    return RenameFile(fromText.c_str(), toText.c_str()) != 0;
}

bool CHost::CallDeleteFile(const Widestring& path) const
{
    return CallPath(DeleteFile, path);
}

bool CHost::CallDirectoryExists(const Widestring& path) const
{
    return CallPath(DirectoryExists, path);
}

bool CHost::CallCreateDirectory(const Widestring& path) const
{
    return CallPath(CreateDirectory, path);
}

bool CHost::CallRemoveDirectory(const Widestring& path) const
{
    return CallPath(RemoveDirectory, path);
}

bool CHost::CallForceDirectories(const Widestring& path) const
{
    return CallPath(ForceDirectories, path);
}

bool CHost::CallSameFileName(const Widestring& a, const Widestring& b) const
{
    std::string aText, bText;
    if (!CompareFileName || !ToHostPath(a, aText) || !ToHostPath(b, bText))
        return false;
    return CompareFileName(aText.c_str(), bText.c_str()) == 0;
}
