// The 13 file callbacks of a host, written as a struct of static functions
// (or static function pointers) named as the fields of SStartParams, and one
// such struct over POSIX calls.
// Header-only: the tests and the full-update benchmark both include it.
#pragma once

#include <mendra/mendra_api.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace host_calls {

// Sets the 13 file callbacks of the start record to the static members of
// Calls (FileCreate, FileGetSize, ... CompareFileName).
template <class Calls> void SetFileCallbacks(SStartParams& p)
{
    p.FileCreate = Calls::FileCreate;
    p.FileGetSize = Calls::FileGetSize;
    p.FileRead = Calls::FileRead;
    p.FileWrite = Calls::FileWrite;
    p.FileClose = Calls::FileClose;
    p.FileExists = Calls::FileExists;
    p.RenameFile = Calls::RenameFile;
    p.DeleteFile = Calls::DeleteFile;
    p.DirectoryExists = Calls::DirectoryExists;
    p.CreateDirectory = Calls::CreateDirectory;
    p.RemoveDirectory = Calls::RemoveDirectory;
    p.ForceDirectories = Calls::ForceDirectories;
    p.CompareFileName = Calls::CompareFileName;
}

// The file callbacks over POSIX calls on real paths. Handles are file
// descriptors plus one, so that 0 stays the failure answer. A host that needs
// other behaviour for some calls derives from this and hides those.
struct PosixCalls
{
    static int Fd(TMendraHandle h) { return int(h) - 1; }

    static bool StatIs(const char* path, mode_t type)
    {
        struct stat st;
        return ::stat(path, &st) == 0 && (st.st_mode & S_IFMT) == type;
    }

    // Any mode other than MENDRA_FILE_OPEN_READ creates for writing.
    static TMendraHandle FileCreate(const char* path, int32_t mode)
    {
        int flags = mode == MENDRA_FILE_OPEN_READ ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
        int fd = ::open(path, flags | O_CLOEXEC, 0644);
        return fd < 0 ? 0 : TMendraHandle(fd) + 1;
    }

    static int64_t FileGetSize(TMendraHandle h)
    {
        struct stat st;
        return ::fstat(Fd(h), &st) == 0 ? int64_t(st.st_size) : -1;
    }

    // Reads until count bytes, the end of the file or an error.
    static uint32_t FileRead(TMendraHandle h, void* buffer, uint32_t count)
    {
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

    // Writes until count bytes or an error.
    static uint32_t FileWrite(TMendraHandle h, const void* buffer, uint32_t count)
    {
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

    static void FileClose(TMendraHandle h) { ::close(Fd(h)); }

    static uint8_t FileExists(const char* path) { return StatIs(path, S_IFREG); }

    static uint8_t RenameFile(const char* from, const char* to) { return ::rename(from, to) == 0; }

    static uint8_t DeleteFile(const char* path) { return ::unlink(path) == 0; }

    static uint8_t DirectoryExists(const char* path) { return StatIs(path, S_IFDIR); }

    static uint8_t CreateDirectory(const char* path) { return ::mkdir(path, 0755) == 0; }

    static uint8_t RemoveDirectory(const char* path) { return ::rmdir(path) == 0; }

    static uint8_t ForceDirectories(const char* path)
    {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        return !ec && StatIs(path, S_IFDIR);
    }

    // Byte for byte.
    static int32_t CompareFileName(const char* a, const char* b) { return std::strcmp(a, b) == 0 ? 0 : 1; }
};

} // namespace host_calls
