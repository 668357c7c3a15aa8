/*
 * Forwards file work to the host's callbacks, converting wide paths to UTF-8 on the way, and
 * builds whole-file reading, writing and copying on top of those calls. The callbacks are set by
 * Take; until then they are null and calls fail without reaching the host. The file routines open
 * a handle, move bytes in loops that accept partial transfers, then close the handle. A transfer
 * count of zero, or one above the request, ends the work as failed.
 */
#include "updatelib/HostCalls.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

// The piece that CopyHostFile moves at a time.
constexpr uint32_t CopyPieceSize = 1u << 20;

// The UTF-8 form of a path; False when it does not convert.
bool ToHostPath(const Widestring& path, std::string& out)
{
    // An empty result stands for a failed conversion, so an empty path is refused as well.
    out = WidestringToUtf8(path);
    return !path.empty() && !out.empty();
}

// Serves the callbacks that take one path and answer a byte. A missing callback or an unusable
// path gives the same false as a refusal by the host.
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

// The answer without a callback is -1 and not 0, because 0 is the valid size of an empty file;
// callers test for a negative size.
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
    // Both paths are converted before the call, so the host is not asked to rename with half a
    // pair.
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

// False means "different" as well as "could not be compared", so it does not prove that two names
// differ.
bool CHost::CallSameFileName(const Widestring& a, const Widestring& b) const
{
    std::string aText, bText;
    if (!CompareFileName || !ToHostPath(a, aText) || !ToHostPath(b, bText))
        return false;
    return CompareFileName(aText.c_str(), bText.c_str()) == 0;
}

bool ReadHostFile(const CHost& host, const Widestring& path, CByteBuffer& buffer)
{
    TMendraHandle handle = host.CallFileCreate(path, MENDRA_FILE_OPEN_READ);
    if (!handle)
        return false;
    int64_t size = host.CallFileGetSize(handle);
    // The range tests come before the cast, so SetSize receives an unchanged value of at most
    // 4294967294.
    bool done = size >= 0 && size < int64_t(UINT32_MAX) && buffer.SetSize(uint32_t(size));
    uint32_t got = 0;
    while (done && got < buffer.Size()) {
        uint32_t count = host.CallFileRead(handle, buffer.Data() + got, buffer.Size() - got);
        // A zero count would repeat forever and a larger one would push `got` past the buffer and
        // wrap the subtraction. A short read is fine: 100 bytes may arrive as 60 and then 40.
        if (count == 0 || count > buffer.Size() - got)
            done = false;
        else
            got += count;
    }
    host.CallFileClose(handle);
    return done;
}

namespace {

// Repeats until the whole range is written; a size of 0 succeeds without a call to the host.
bool WriteAll(const CHost& host, TMendraHandle handle, const uint8_t* bytes, uint32_t size)
{
    uint32_t put = 0;
    while (put < size) {
        uint32_t count = host.CallFileWrite(handle, bytes + put, size - put);
        if (count == 0 || count > size - put)
            return false;
        put += count;
    }
    return true;
}

} // namespace

bool WriteHostFile(const CHost& host, const Widestring& path, const uint8_t* bytes, uint32_t size)
{
    TMendraHandle handle = host.CallFileCreate(path, MENDRA_FILE_CREATE_WRITE);
    if (!handle)
        return false;
    // A failed write leaves the file in place with the bytes written so far; removing it is up to
    // the caller.
    bool done = WriteAll(host, handle, bytes, size);
    host.CallFileClose(handle);
    return done;
}

bool CopyHostFile(const CHost& host, const Widestring& from, const Widestring& to)
{
    TMendraHandle in = host.CallFileCreate(from, MENDRA_FILE_OPEN_READ);
    if (!in)
        return false;
    int64_t size = host.CallFileGetSize(in);
    // The target is created only once the source's size is known, so a failed size query does not
    // truncate an existing target.
    TMendraHandle out = size >= 0 ? host.CallFileCreate(to, MENDRA_FILE_CREATE_WRITE) : 0;
    bool done = out != 0;
    std::unique_ptr<uint8_t[]> piece(done ? new uint8_t[CopyPieceSize] : nullptr);
    int64_t copied = 0;
    while (done && copied < size) {
        uint32_t want = uint32_t(std::min<int64_t>(CopyPieceSize, size - copied));
        uint32_t count = host.CallFileRead(in, piece.get(), want);
        // The count is checked before WriteAll, which would otherwise read beyond the piece. A
        // short read is written as it is and the loop asks for the rest.
        done = count != 0 && count <= want && WriteAll(host, out, piece.get(), count);
        copied += count;
    }
    if (out)
        host.CallFileClose(out);
    host.CallFileClose(in);
    return done;
}
