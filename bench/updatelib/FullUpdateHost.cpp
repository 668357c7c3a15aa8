#include "FullUpdateHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace full_update {

const char* const CallKindNames[kCallKinds] = {
    "FileCreate",  "FileGetSize",     "FileRead",        "FileWrite",       "FileClose",
    "FileExists",  "RenameFile",      "DeleteFile",      "DirectoryExists", "CreateDirectory",
    "RemoveDirectory", "ForceDirectories", "CompareFileName"};

HostState& Host()
{
    static HostState state;
    return state;
}

namespace {

void Count(ECallKind kind)
{
    ++Host().Calls[kind];
}

int Fd(TMendraHandle h)
{
    return int(h) - 1;
}

bool StatIs(const char* path, mode_t type)
{
    struct stat st;
    return ::stat(path, &st) == 0 && (st.st_mode & S_IFMT) == type;
}

TMendraHandle CbFileCreate(const char* path, int32_t mode)
{
    Count(kFileCreate);
    int flags = mode == MENDRA_FILE_OPEN_READ ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    int fd = ::open(path, flags | O_CLOEXEC, 0644);
    return fd < 0 ? 0 : TMendraHandle(fd) + 1;
}

int64_t CbFileGetSize(TMendraHandle h)
{
    Count(kFileGetSize);
    struct stat st;
    return ::fstat(Fd(h), &st) == 0 ? int64_t(st.st_size) : -1;
}

uint32_t CbFileRead(TMendraHandle h, void* buffer, uint32_t count)
{
    Count(kFileRead);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(Fd(h), static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += uint32_t(n);
    }
    return done;
}

uint32_t CbFileWrite(TMendraHandle h, const void* buffer, uint32_t count)
{
    Count(kFileWrite);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::write(Fd(h), static_cast<const char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += uint32_t(n);
    }
    return done;
}

void CbFileClose(TMendraHandle h)
{
    Count(kFileClose);
    ::close(Fd(h));
}

uint8_t CbFileExists(const char* path)
{
    Count(kFileExists);
    return StatIs(path, S_IFREG);
}

uint8_t CbRenameFile(const char* from, const char* to)
{
    Count(kRenameFile);
    return ::rename(from, to) == 0;
}

uint8_t CbDeleteFile(const char* path)
{
    Count(kDeleteFile);
    return ::unlink(path) == 0;
}

uint8_t CbDirectoryExists(const char* path)
{
    Count(kDirectoryExists);
    return StatIs(path, S_IFDIR);
}

uint8_t CbCreateDirectory(const char* path)
{
    Count(kCreateDirectory);
    return ::mkdir(path, 0755) == 0;
}

uint8_t CbRemoveDirectory(const char* path)
{
    Count(kRemoveDirectory);
    return ::rmdir(path) == 0;
}

uint8_t CbForceDirectories(const char* path)
{
    Count(kForceDirectories);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return !ec && StatIs(path, S_IFDIR);
}

int32_t CbCompareFileName(const char* a, const char* b)
{
    Count(kCompareFileName);
    return std::strcmp(a, b) == 0 ? 0 : 1;
}

void CbOnCheckVersion(int32_t, const SVerInfo*, int32_t) {}

void CbOnFinish(int32_t result)
{
    Host().Finished = result;
}

void CbOnUpdated(const SVerInfo*)
{
    ++Host().Updated;
}

uint8_t CbStartDownload(const char* address)
{
    try {
        Host().Pending.push_back(address);
        return 1;
    } catch (...) {
        return 0;
    }
}

} // namespace

SStartParams StartParams(const std::string& root)
{
    SStartParams p{};
    p.Size = MENDRA_START_PARAMS_SIZE;
    p.Root = root.c_str();
    p.OnCheckVersion = CbOnCheckVersion;
    p.OnFinish = CbOnFinish;
    p.OnUpdated = CbOnUpdated;
    p.StartDownload = CbStartDownload;
    p.FileCreate = CbFileCreate;
    p.FileGetSize = CbFileGetSize;
    p.FileRead = CbFileRead;
    p.FileWrite = CbFileWrite;
    p.FileClose = CbFileClose;
    p.FileExists = CbFileExists;
    p.RenameFile = CbRenameFile;
    p.DeleteFile = CbDeleteFile;
    p.DirectoryExists = CbDirectoryExists;
    p.CreateDirectory = CbCreateDirectory;
    p.RemoveDirectory = CbRemoveDirectory;
    p.ForceDirectories = CbForceDirectories;
    p.CompareFileName = CbCompareFileName;
    return p;
}

} // namespace full_update
