// The host side of the full-update benchmark: the 13 file callbacks over
// POSIX calls in one root folder, counting every call by kind, and the four
// result and download callbacks, which queue downloads for the driver.
#pragma once

#include <mendra/mendra_api.h>

#include <array>
#include <deque>
#include <string>

namespace full_update {

enum ECallKind {
    kFileCreate,
    kFileGetSize,
    kFileRead,
    kFileWrite,
    kFileClose,
    kFileExists,
    kRenameFile,
    kDeleteFile,
    kDirectoryExists,
    kCreateDirectory,
    kRemoveDirectory,
    kForceDirectories,
    kCompareFileName,
    kCallKinds
};

extern const char* const CallKindNames[kCallKinds];

struct HostState
{
    std::array<long, kCallKinds> Calls{};
    std::deque<std::string> Pending; // accepted downloads, oldest first
    int Finished = -1;               // OnFinish's result, -1 before it
    int Updated = 0;                 // OnUpdated calls
};

// The one host state the callbacks work on.
HostState& Host();
// A start record for the root (ending in "/") with all 17 callbacks.
SStartParams StartParams(const std::string& root);

} // namespace full_update
