// The reference update of the fault tests: an installed tree and two
// containers that replace, patch, delete (one missing file too), patch a
// file prepared by the first container and add a file into new folders.
#pragma once

#include "MemoryHost.h"
#include "TreeSnapshot.h"

#include <string>
#include <vector>

namespace mendra_test {

struct ReferenceUpdate
{
    ReferenceUpdate();

    // Installs the old tree into the host.
    void Install(MemoryHost& host) const;
    // The tree `before` (absolute paths below `root`) once the update applied.
    Tree Expected(const Tree& before, const std::string& root) const;

    Bytes B1, B2, B3, C1, C2;
    std::vector<Bytes> Downloads;
};

const ReferenceUpdate& Reference();

} // namespace mendra_test
