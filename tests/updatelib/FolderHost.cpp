#include "FolderHost.h"
#include "ScriptedDownloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace mendra_test {

namespace {

// Handles are file descriptors plus one, so that 0 stays the failure answer.
int Fd(TMendraHandle h)
{
    return int(h) - 1;
}

TMendraHandle CbFileCreate(const char* path, int32_t mode)
{
    int flags = mode == MENDRA_FILE_OPEN_READ ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    if (mode != MENDRA_FILE_OPEN_READ && mode != MENDRA_FILE_CREATE_WRITE)
        return 0;
    int fd = ::open(path, flags | O_CLOEXEC, 0644);
    return fd < 0 ? 0 : TMendraHandle(fd) + 1;
}

int64_t CbFileGetSize(TMendraHandle h)
{
    struct stat st;
    return ::fstat(Fd(h), &st) == 0 ? int64_t(st.st_size) : -1;
}

uint32_t CbFileRead(TMendraHandle h, void* buffer, uint32_t count)
{
    ssize_t n;
    do
        n = ::read(Fd(h), buffer, count);
    while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : uint32_t(n);
}

uint32_t CbFileWrite(TMendraHandle h, const void* buffer, uint32_t count)
{
    ssize_t n;
    do
        n = ::write(Fd(h), buffer, count);
    while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : uint32_t(n);
}

void CbFileClose(TMendraHandle h)
{
    ::close(Fd(h));
}

bool StatIs(const char* path, mode_t type)
{
    struct stat st;
    return ::stat(path, &st) == 0 && (st.st_mode & S_IFMT) == type;
}

uint8_t CbFileExists(const char* path)
{
    return StatIs(path, S_IFREG);
}

uint8_t CbRenameFile(const char* from, const char* to)
{
    return ::rename(from, to) == 0;
}

uint8_t CbDeleteFile(const char* path)
{
    return ::unlink(path) == 0;
}

uint8_t CbDirectoryExists(const char* path)
{
    return StatIs(path, S_IFDIR);
}

uint8_t CbCreateDirectory(const char* path)
{
    return ::mkdir(path, 0755) == 0;
}

uint8_t CbRemoveDirectory(const char* path)
{
    return ::rmdir(path) == 0;
}

uint8_t CbForceDirectories(const char* path)
{
    try {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        return !ec && StatIs(path, S_IFDIR);
    } catch (...) {
        return 0;
    }
}

int32_t CbCompareFileName(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0 ? 0 : 1;
}

} // namespace

FolderHost::FolderHost()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "mendra-host-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    FRoot = pattern + "/";
}

FolderHost::~FolderHost()
{
    std::error_code ec;
    std::filesystem::remove_all(FRoot, ec);
}

SStartParams FolderHost::StartParams() const
{
    SStartParams p{};
    p.Size = MENDRA_START_PARAMS_SIZE;
    p.Root = FRoot.c_str();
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
    ScriptedDownloads::Fill(p);
    return p;
}

void FolderHost::AddFile(const std::string& relative, const Bytes& content) const
{
    std::filesystem::path path = FRoot + relative;
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path, content);
}

} // namespace mendra_test
