// A host over POSIX calls working in a fresh temporary folder, which is its
// root and is removed at the end.
#pragma once

#include "TestHelpers.h"

#include <mendra/mendra_api.h>

#include <string>

namespace mendra_test {

class FolderHost
{
public:
    FolderHost() : FRoot((FDir / "").string()) {}

    // This host's file callbacks and the result and download callbacks of
    // ScriptedDownloads.
    SStartParams StartParams() const;
    // The root folder, ending in "/".
    const std::string& Root() const { return FRoot; }

    void AddFile(const std::string& relative, const Bytes& content) const;

private:
    TempDir FDir;
    std::string FRoot;
};

} // namespace mendra_test
