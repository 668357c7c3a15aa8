/*
 * Lets a test run the updater against real files in a temporary root. StartParams joins the POSIX
 * callbacks, as altered by FolderCalls, with the scripted download callbacks in one start record.
 * AddFile puts the old version in place and is meant to run before the update.
 */
#include "FolderHost.h"
#include "HostFileCallbacks.h"
#include "ScriptedDownloads.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace mendra_test {

namespace {

// The POSIX calls, except that FileCreate refuses unknown modes, a read or a
// write is a single call and ForceDirectories answers 0 rather than throw.
struct FolderCalls : host_calls::PosixCalls
{
    static TMendraHandle FileCreate(const char* path, int32_t mode)
    {
        if (mode != MENDRA_FILE_OPEN_READ && mode != MENDRA_FILE_CREATE_WRITE)
            return 0;
        return PosixCalls::FileCreate(path, mode);
    }

    static uint32_t FileRead(TMendraHandle h, void* buffer, uint32_t count)
    {
        ssize_t n;
        do
            n = ::read(Fd(h), buffer, count);
        while (n < 0 && errno == EINTR);
        // An error looks the same as the end of the file: 0 bytes. A short count is passed on as
        // it is.
        return n < 0 ? 0 : uint32_t(n);
    }

    static uint32_t FileWrite(TMendraHandle h, const void* buffer, uint32_t count)
    {
        ssize_t n;
        do
            n = ::write(Fd(h), buffer, count);
        while (n < 0 && errno == EINTR);
        return n < 0 ? 0 : uint32_t(n);
    }

    static uint8_t ForceDirectories(const char* path)
    {
        try {
            return PosixCalls::ForceDirectories(path);
        } catch (...) {
            // Even with an error_code, create_directories may throw when memory runs out; the
            // exception must not leave through the callback.
            return 0;
        }
    }
};

} // namespace

SStartParams FolderHost::StartParams() const
{
    SStartParams p{};
    p.Size = MENDRA_START_PARAMS_SIZE;
    // Root borrows FRoot's characters, so the record must not be used after this host is gone.
    p.Root = FRoot.c_str();
    host_calls::SetFileCallbacks<FolderCalls>(p);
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
