// Runs updates on a container the way the library does once every patch
// has arrived: apply, swap, and on success clean up.
#pragma once

#include "TestHelpers.h"

#include "updatelib/Container.h"

#include <vector>

namespace mendra_test {

// Puts the bytes into a patch's data.
void SetData(CPatch& patch, const Bytes& data);
// A fresh description whose patches hold the downloads, in order.
void LoadDownloads(CContainer& container, const std::vector<Bytes>& downloads);
// Loads the downloads and applies them; on success cleans up the temporary
// files and folders. Answers whether the update was applied.
bool RunUpdate(CContainer& container, const std::vector<Bytes>& downloads);

} // namespace mendra_test
