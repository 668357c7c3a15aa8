/*
 * Implements the library's file callbacks on an in-memory tree of files and folders, so that tests
 * can inspect every call and make chosen ones fail. The callbacks are plain functions without a
 * context argument, so they reach the one live host through gCurrent. Each goes through Guard and
 * then Enter, which logs the call and asks the fault plan, before the matching method does the
 * work. Those methods bring paths to one form with Resolve and then look them up in FFiles and
 * FFolders. The set-up and query methods use the same maps but are not logged.
 */
#include "MemoryHost.h"
#include "HostFileCallbacks.h"
#include "ScriptedDownloads.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace mendra_test {

namespace {

// Set by the constructor and cleared by the destructor; every callback uses it unchecked, so the
// host must outlive all calls from the library.
MemoryHost* gCurrent = nullptr;

// The callbacks: log the call, give the failure answer when the fault plan
// says so, else do the work. Nothing here throws into the library.
template <typename F> auto Guard(F&& work, decltype(work()) failure) noexcept -> decltype(work())
{
    // An exception, from the fault plan for instance, becomes the callback's normal failure
    // answer.
    try {
        return work();
    } catch (...) {
        return failure;
    }
}

uint8_t Byte(bool value)
{
    return value ? 1 : 0;
}

// The callbacks as static functions, for SetFileCallbacks.
struct MemoryCalls
{
    static TMendraHandle FileCreate(const char* path, int32_t mode)
    {
        // Enter returns true when the call is to fail. It runs first, so a failed call is logged
        // but leaves the tree untouched.
        return Guard([&] { return gCurrent->Enter("FileCreate", path) ? 0 : gCurrent->Open(path, mode); },
                     TMendraHandle(0));
    }

    static int64_t FileGetSize(TMendraHandle h)
    {
        // An empty file has size 0, so failure needs a value of its own, -1.
        return Guard([&] { return gCurrent->Enter("FileGetSize") ? -1 : gCurrent->Size(h); }, int64_t(-1));
    }

    static uint32_t FileRead(TMendraHandle h, void* buffer, uint32_t count)
    {
        return Guard([&] { return gCurrent->Enter("FileRead") ? 0u : gCurrent->Read(h, buffer, count); }, 0u);
    }

    static uint32_t FileWrite(TMendraHandle h, const void* buffer, uint32_t count)
    {
        return Guard([&] { return gCurrent->Enter("FileWrite") ? 0u : gCurrent->Write(h, buffer, count); },
                     0u);
    }

    static void FileClose(TMendraHandle h)
    {
        // A failing close still releases the handle, as on Linux.
        Guard(
            [&] {
                // The answer is ignored on purpose: the handle goes away even when the plan marks
                // this call as failed.
                gCurrent->Enter("FileClose");
                gCurrent->Close(h);
                return 0;
            },
            0);
    }

    static uint8_t FileExists(const char* path)
    {
        // The planned failure and "no such file" give the same answer, 0; only the log tells them
        // apart.
        return Guard([&] { return Byte(!gCurrent->Enter("FileExists", path) && gCurrent->IsFile(path)); },
                     uint8_t(0));
    }

    static uint8_t RenameFile(const char* from, const char* to)
    {
        return Guard(
            [&] { return Byte(!gCurrent->Enter("RenameFile", from, to) && gCurrent->Rename(from, to)); },
            uint8_t(0));
    }

    static uint8_t DeleteFile(const char* path)
    {
        return Guard([&] { return Byte(!gCurrent->Enter("DeleteFile", path) && gCurrent->Delete(path)); },
                     uint8_t(0));
    }

    static uint8_t DirectoryExists(const char* path)
    {
        return Guard(
            [&] { return Byte(!gCurrent->Enter("DirectoryExists", path) && gCurrent->IsFolder(path)); },
            uint8_t(0));
    }

    static uint8_t CreateDirectory(const char* path)
    {
        return Guard(
            [&] { return Byte(!gCurrent->Enter("CreateDirectory", path) && gCurrent->MakeFolder(path)); },
            uint8_t(0));
    }

    static uint8_t RemoveDirectory(const char* path)
    {
        return Guard(
            [&] { return Byte(!gCurrent->Enter("RemoveDirectory", path) && gCurrent->RemoveFolder(path)); },
            uint8_t(0));
    }

    static uint8_t ForceDirectories(const char* path)
    {
        return Guard(
            [&] { return Byte(!gCurrent->Enter("ForceDirectories", path) && gCurrent->ForceFolders(path)); },
            uint8_t(0));
    }

    static int32_t CompareFileName(const char* a, const char* b)
    {
        // Byte for byte; a failing compare answers "different".
        return Guard(
            [&] { return gCurrent->Enter("CompareFileName", a, b) ? 1
                         : std::strcmp(a, b) == 0                 ? 0
                                                                  : 1; }, 1);
    }
};

} // namespace

MemoryHost::MemoryHost(std::string root) : FRoot(std::move(root))
{
    // Thrown before gCurrent changes. As the destructor does not run for an object whose
    // constructor threw, the first host stays registered.
    if (gCurrent)
        throw std::logic_error("only one MemoryHost at a time");
    gCurrent = this;
    // The top folder must be present from the start: ForceFolders adds "/a" and "/a/b" for "/a/b"
    // but not "/", which Parent returns for top-level paths.
    FFolders.insert("/");
    ForceFolders(FRoot.c_str());
}

MemoryHost::~MemoryHost()
{
    gCurrent = nullptr;
}

SStartParams MemoryHost::StartParams() const
{
    SStartParams p{};
    p.Size = MENDRA_START_PARAMS_SIZE;
    // Points into this object's string, so the record must not be used after the host is gone.
    p.Root = FRoot.c_str();
    host_calls::SetFileCallbacks<MemoryCalls>(p);
    ScriptedDownloads::Fill(p);
    return p;
}

// Root and name are simply joined, and the result is the key as it stands. The name must therefore
// already be in the form Resolve produces, a/b and not a//b, or the callbacks will not find the
// file.
void MemoryHost::AddFile(const std::string& relative, const Bytes& content)
{
    std::string path = FRoot + relative;
    ForceFolders(Parent(path).c_str());
    FFiles[path] = content;
}

void MemoryHost::AddFolder(const std::string& relative)
{
    ForceFolders((FRoot + relative).c_str());
}

bool MemoryHost::HasFile(const std::string& relative) const
{
    return FFiles.count(FRoot + relative) != 0;
}

bool MemoryHost::HasFolder(const std::string& relative) const
{
    std::string path = FRoot + relative;
    // Folders are stored without a trailing slash. The size check keeps "/" itself from becoming
    // empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return FFolders.count(path) != 0;
}

Bytes MemoryHost::Content(const std::string& relative) const
{
    auto it = FFiles.find(FRoot + relative);
    // Throws, so that a missing file cannot be mistaken for an empty one.
    if (it == FFiles.end())
        throw std::runtime_error("no file " + relative);
    return it->second;
}

// Folders and files share one map from full path to value, so two snapshots can be compared with a
// single equality check.
Tree MemoryHost::Snapshot() const
{
    Tree tree;
    for (const auto& folder : FFolders)
        tree[folder] = "D";
    for (const auto& [path, content] : FFiles)
        tree[path] = FileValue(content);
    return tree;
}

std::vector<HostCall> MemoryHost::Calls(const std::string& op) const
{
    std::vector<HostCall> out;
    std::copy_if(Log.begin(), Log.end(), std::back_inserter(out),
                 [&](const HostCall& c) { return c.Op == op; });
    return out;
}

bool MemoryHost::Enter(const char* op, const char* a, const char* b)
{
    HostCall call{op, a ? a : "", b ? b : "", false};
    // The call's position in the whole log, counted from 0 over all operations, which lets a fault
    // plan pick out the nth call.
    size_t index = Log.size();
    // An empty plan means no failures. The entry is logged after the decision, so Failed is right
    // in the log.
    call.Failed = Fault && Fault(index, call);
    Log.push_back(call);
    return call.Failed;
}

// Works on the text alone and does not check that anything exists: "/a/./b/../c/" gives "/a/c"
// with dirOnly set. Relative and null paths are refused, and ".." at the top stays at the top.
bool MemoryHost::Resolve(const char* path, std::string& out, bool& dirOnly)
{
    if (!path || path[0] != '/')
        return false;
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = path;; ++p) {
        // The terminator is treated like a slash so that the last component is handled too, before
        // the loop ends.
        if (*p == '/' || *p == 0) {
            if (part == "..") {
                if (!parts.empty())
                    parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
            if (*p == 0)
                break;
        } else {
            part += *p;
        }
    }
    out.clear();
    for (const auto& x : parts)
        out += "/" + x;
    if (out.empty())
        out = "/";
    size_t n = std::strlen(path);
    // A trailing slash is lost in the resolved form, so it is reported separately; the file
    // operations refuse such paths.
    dirOnly = path[n - 1] == '/';
    return true;
}

// "/a/b" gives "/a", and "/a" gives "/" rather than an empty string.
std::string MemoryHost::Parent(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Returns 0 on failure. Reading needs an existing file, while writing needs only the parent folder
// and empties a file that is already there.
TMendraHandle MemoryHost::Open(const char* path, int32_t mode)
{
    std::string p;
    bool dirOnly = false;
    if (!Resolve(path, p, dirOnly) || dirOnly || FFolders.count(p))
        return 0;
    if (mode == MENDRA_FILE_OPEN_READ) {
        if (!FFiles.count(p))
            return 0;
    } else if (mode == MENDRA_FILE_CREATE_WRITE) {
        if (!FFolders.count(Parent(p)))
            return 0;
        FFiles[p].clear();
    } else {
        return 0;
    }
    // The number only counts up, so a closed handle is not given out again and late use of it is
    // noticed as unknown.
    TMendraHandle h = FNextHandle++;
    FHandles[h] = Handle{p, 0, mode == MENDRA_FILE_CREATE_WRITE};
    return h;
}

int64_t MemoryHost::Size(TMendraHandle handle) const
{
    auto it = FHandles.find(handle);
    // A handle remembers the path and not the content, so once the file is renamed or deleted its
    // old handle finds nothing.
    if (it == FHandles.end() || !FFiles.count(it->second.Path))
        return -1;
    return int64_t(FFiles.at(it->second.Path).size());
}

// Returns at most MaxTransfer bytes per call, so a caller has to loop: with a limit of 100, a
// request for 250 bytes gives 100, and two more calls are needed for the rest. Write has the same
// limit.
uint32_t MemoryHost::Read(TMendraHandle handle, void* buffer, uint32_t count)
{
    auto it = FHandles.find(handle);
    if (it == FHandles.end() || it->second.Writable || !FFiles.count(it->second.Path))
        return 0;
    const Bytes& data = FFiles[it->second.Path];
    // The file may have been emptied by a later create, which leaves Pos beyond its end. Without
    // the limit the subtraction below would wrap around.
    uint64_t pos = std::min<uint64_t>(it->second.Pos, data.size());
    uint32_t n = uint32_t(std::min<uint64_t>(std::min(count, MaxTransfer), data.size() - pos));
    if (n)
        std::memcpy(buffer, data.data() + pos, n);
    it->second.Pos = pos + n;
    return n;
}

uint32_t MemoryHost::Write(TMendraHandle handle, const void* buffer, uint32_t count)
{
    auto it = FHandles.find(handle);
    if (it == FHandles.end() || !it->second.Writable || !FFiles.count(it->second.Path))
        return 0;
    Bytes& data = FFiles[it->second.Path];
    count = std::min(count, MaxTransfer);
    uint64_t end = it->second.Pos + count;
    // Grows the file only when the write passes its end; otherwise the bytes are replaced in
    // place.
    if (data.size() < end)
        data.resize(end);
    if (count)
        std::memcpy(data.data() + it->second.Pos, buffer, count);
    it->second.Pos = end;
    return count;
}

void MemoryHost::Close(TMendraHandle handle)
{
    FHandles.erase(handle);
}

// A path with a trailing slash is no file, even when a file of that name exists; IsFolder accepts
// the slash.
bool MemoryHost::IsFile(const char* path) const
{
    std::string p;
    bool dirOnly = false;
    return Resolve(path, p, dirOnly) && !dirOnly && FFiles.count(p);
}

bool MemoryHost::IsFolder(const char* path) const
{
    std::string p;
    bool dirOnly = false;
    return Resolve(path, p, dirOnly) && FFolders.count(p);
}

// An existing target file is replaced, as with rename on Linux. A target that is a folder, or
// whose parent folder is missing, fails.
bool MemoryHost::Rename(const char* from, const char* to)
{
    std::string f, t;
    bool fDir = false, tDir = false;
    if (!Resolve(from, f, fDir) || !Resolve(to, t, tDir) || fDir || tDir)
        return false;
    // Files only: the library never renames folders.
    if (!FFiles.count(f) || FFolders.count(t) || !FFolders.count(Parent(t)))
        return false;
    // Placed after the existence check, so renaming a missing file to itself still fails.
    if (f == t)
        return true;
    // Taken out before the erase, which destroys the old entry.
    Bytes content = std::move(FFiles[f]);
    FFiles.erase(f);
    FFiles[t] = std::move(content);
    return true;
}

bool MemoryHost::Delete(const char* path)
{
    std::string p;
    bool dirOnly = false;
    return Resolve(path, p, dirOnly) && !dirOnly && FFiles.erase(p) != 0;
}

bool MemoryHost::MakeFolder(const char* path)
{
    std::string p;
    bool dirOnly = false;
    // Creates one level only and fails when the name is taken by a folder or a file, unlike
    // ForceFolders, which accepts existing folders.
    if (!Resolve(path, p, dirOnly) || FFolders.count(p) || FFiles.count(p) || !FFolders.count(Parent(p)))
        return false;
    FFolders.insert(p);
    return true;
}

bool MemoryHost::RemoveFolder(const char* path)
{
    std::string p;
    bool dirOnly = false;
    if (!Resolve(path, p, dirOnly) || p == "/" || !FFolders.count(p))
        return false;
    // The added slash keeps siblings apart: "/a/bc" is not below "/a/b", though it begins with the
    // same characters.
    std::string prefix = p + "/";
    auto below = [&](const std::string& x) { return x.compare(0, prefix.size(), prefix) == 0; };
    for (const auto& f : FFolders)
        if (below(f))
            return false;
    for (const auto& [f, content] : FFiles)
        if (below(f))
            return false;
    FFolders.erase(p);
    return true;
}

// Creates every missing level from the top down: for "/a/b" first "/a", then "/a/b". When a file
// is in the way it returns false, and the levels added before that stay.
bool MemoryHost::ForceFolders(const char* path)
{
    std::string p;
    bool dirOnly = false;
    if (!Resolve(path, p, dirOnly))
        return false;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips the leading slash at first and the slash just found later
        // on. At the end pos is npos, and substr then returns the whole path as the last level.
        pos = p.find('/', pos + 1);
        std::string level = p.substr(0, pos);
        if (FFiles.count(level))
            return false;
        FFolders.insert(level);
    }
    return true;
}

} // namespace mendra_test
