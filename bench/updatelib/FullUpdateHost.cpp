/*
 * Plays the host for the library under test: StartParams fills a start record with callbacks that
 * all work on the one state behind Host(). File calls are counted and passed on to POSIX,
 * downloads are queued, and results are noted for the driver, which empties the queue and resets
 * the state between updates. The state has no lock, so driver and callbacks must share a thread.
 */
#include "FullUpdateHost.h"

#include "HostFileCallbacks.h"

namespace full_update {

// Indexed by ECallKind, so the order must match the enum; a kind added without a name leaves a
// null pointer at the end.
const char* const CallKindNames[kCallKinds] = {
    "FileCreate",      "FileGetSize",      "FileRead",       "FileWrite",       "FileClose",
    "FileExists",      "RenameFile",       "DeleteFile",     "DirectoryExists", "CreateDirectory",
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

// Call, counted as Kind before it is made.
template <ECallKind Kind, auto Call> struct Counted;
// Takes the signature from the function pointer itself, so Run has the same parameters and result
// and fits the same callback slot.
template <ECallKind Kind, class R, class... A, R (*Call)(A...)> struct Counted<Kind, Call>
{
    static R Run(A... args)
    {
        Count(Kind);
        return Call(args...);
    }
};

// The POSIX calls, each counted before it is made.
struct CountingCalls
{
    using Posix = host_calls::PosixCalls;
    static constexpr auto FileCreate = &Counted<kFileCreate, &Posix::FileCreate>::Run;
    static constexpr auto FileGetSize = &Counted<kFileGetSize, &Posix::FileGetSize>::Run;
    static constexpr auto FileRead = &Counted<kFileRead, &Posix::FileRead>::Run;
    static constexpr auto FileWrite = &Counted<kFileWrite, &Posix::FileWrite>::Run;
    static constexpr auto FileClose = &Counted<kFileClose, &Posix::FileClose>::Run;
    static constexpr auto FileExists = &Counted<kFileExists, &Posix::FileExists>::Run;
    static constexpr auto RenameFile = &Counted<kRenameFile, &Posix::RenameFile>::Run;
    static constexpr auto DeleteFile = &Counted<kDeleteFile, &Posix::DeleteFile>::Run;
    static constexpr auto DirectoryExists = &Counted<kDirectoryExists, &Posix::DirectoryExists>::Run;
    static constexpr auto CreateDirectory = &Counted<kCreateDirectory, &Posix::CreateDirectory>::Run;
    static constexpr auto RemoveDirectory = &Counted<kRemoveDirectory, &Posix::RemoveDirectory>::Run;
    static constexpr auto ForceDirectories = &Counted<kForceDirectories, &Posix::ForceDirectories>::Run;
    static constexpr auto CompareFileName = &Counted<kCompareFileName, &Posix::CompareFileName>::Run;
};

void CbOnCheckVersion(int32_t, const SVerInfo*, int32_t) {}

void CbOnFinish(int32_t result)
{
    // A value of 0 or more also tells the driver that the DownloadCallback it just timed was the
    // final one.
    Host().Finished = result;
}

void CbOnUpdated(const SVerInfo*)
{
    ++Host().Updated;
}

uint8_t CbStartDownload(const char* address)
{
    try {
        // Only queued; the driver delivers the answer after this call has returned.
        Host().Pending.push_back(address);
        return 1;
    } catch (...) {
        // An exception must not pass through the library's C interface, so failure is reported as
        // 0.
        return 0;
    }
}

} // namespace

SStartParams StartParams(const std::string& root)
{
    SStartParams p{};
    p.Size = MENDRA_START_PARAMS_SIZE;
    // Points into the caller's string, which must outlive the record's use; a temporary would
    // leave it dangling.
    p.Root = root.c_str();
    p.OnCheckVersion = CbOnCheckVersion;
    p.OnFinish = CbOnFinish;
    p.OnUpdated = CbOnUpdated;
    p.StartDownload = CbStartDownload;
    host_calls::SetFileCallbacks<CountingCalls>(p);
    return p;
}

} // namespace full_update
