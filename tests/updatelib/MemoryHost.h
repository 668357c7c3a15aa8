// An in-memory host with Linux file semantics: one file system of folders
// and files below "/", handles with positions, rename replacing a file, a
// log of every call and a fault plan that makes chosen calls fail.
#pragma once

#include "TestHelpers.h"
#include "TreeSnapshot.h"

#include <mendra/mendra_api.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mendra_test {

struct HostCall
{
    std::string Op; // the callback's name, e.g. "RenameFile"
    std::string A;  // first path, if any
    std::string B;  // second path, if any
    bool Failed = false;
};

class MemoryHost
{
public:
    // The root folder (ending in "/") and its parents exist from the start.
    explicit MemoryHost(std::string root = "/opt/app/");
    ~MemoryHost();
    MemoryHost(const MemoryHost&) = delete;
    MemoryHost& operator=(const MemoryHost&) = delete;

    // A start record with this host's file callbacks and the result and
    // download callbacks of ScriptedDownloads; only one host is current.
    SStartParams StartParams() const;
    const std::string& Root() const { return FRoot; }

    // Set-up and inspection by paths relative to the root.
    void AddFile(const std::string& relative, const Bytes& content);
    void AddFolder(const std::string& relative);
    bool HasFile(const std::string& relative) const;
    bool HasFolder(const std::string& relative) const;
    Bytes Content(const std::string& relative) const;
    // The whole file system, absolute paths.
    Tree Snapshot() const;
    size_t OpenHandles() const { return FHandles.size(); }

    // Calls numbered from 0 in log order; a call fails when Fault answers
    // true for it, giving its callback's failure answer.
    std::vector<HostCall> Log;
    std::function<bool(size_t index, const HostCall& call)> Fault;
    // The most bytes one FileRead or FileWrite moves (short counts).
    uint32_t MaxTransfer = UINT32_MAX;
    // Log entries of one kind.
    std::vector<HostCall> Calls(const std::string& op) const;

    // The callbacks' work on absolute paths (Linux semantics).
    TMendraHandle Open(const char* path, int32_t mode);
    int64_t Size(TMendraHandle handle) const;
    uint32_t Read(TMendraHandle handle, void* buffer, uint32_t count);
    uint32_t Write(TMendraHandle handle, const void* buffer, uint32_t count);
    void Close(TMendraHandle handle);
    bool IsFile(const char* path) const;
    bool IsFolder(const char* path) const;
    bool Rename(const char* from, const char* to);
    bool Delete(const char* path);
    bool MakeFolder(const char* path);
    bool RemoveFolder(const char* path);
    bool ForceFolders(const char* path);

    // Logs a call; true when the fault plan fails it.
    bool Enter(const char* op, const char* a = nullptr, const char* b = nullptr);

private:
    struct Handle
    {
        std::string Path;
        uint64_t Pos = 0;
        bool Writable = false;
    };
    // Resolves ".", ".." and repeated separators like the kernel; false for
    // a relative path. `dirOnly` tells that the path ended in "/".
    static bool Resolve(const char* path, std::string& out, bool& dirOnly);
    static std::string Parent(const std::string& path);

    std::string FRoot;
    std::set<std::string> FFolders;
    std::map<std::string, Bytes> FFiles;
    std::map<TMendraHandle, Handle> FHandles;
    TMendraHandle FNextHandle = 100;
};

} // namespace mendra_test
