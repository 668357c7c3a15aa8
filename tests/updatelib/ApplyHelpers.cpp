/*
 * Turns raw download bytes into the patches of a container's description and drives an update over
 * them. Each load clears the description first, so nothing is carried over from an earlier run on
 * the same container.
 */
#include "ApplyHelpers.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace mendra_test {

void SetData(CPatch& patch, const Bytes& data)
{
    if (!patch.Data.SetSize(uint32_t(data.size())))
        throw std::bad_alloc();
    // data() of an empty vector may be null, which memcpy does not allow even for zero bytes.
    if (!data.empty())
        std::memcpy(patch.Data.Data(), data.data(), data.size());
}

void LoadDownloads(CContainer& container, const std::vector<Bytes>& downloads)
{
    container.Descriptions.Clear();
    for (size_t i = 0; i < downloads.size(); ++i)
        SetData(container.Descriptions.AddPatch("patch" + std::to_string(i) + ".bpa"), downloads[i]);
}

bool RunUpdate(CContainer& container, const std::vector<Bytes>& downloads)
{
    LoadDownloads(container, downloads);
    if (!container.ApplyUpdate())
        return false;
    container.Descriptions.CleanUpTemp();
    return true;
}

} // namespace mendra_test
