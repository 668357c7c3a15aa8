// The built libmendra.so, loaded with dlopen(RTLD_NOW | RTLD_LOCAL) and its
// five functions bound by name in the order the launcher binds them.
#pragma once

#include <mendra/mendra_api.h>

namespace mendra_test {

struct BoundLibrary
{
    BoundLibrary();
    ~BoundLibrary();
    BoundLibrary(const BoundLibrary&) = delete;
    BoundLibrary& operator=(const BoundLibrary&) = delete;

    // True when the library loaded and every name was bound.
    bool Bound() const;

    void* Handle = nullptr;
    TStart Start = nullptr;
    TGetAPIVer GetAPIVer = nullptr;
    TCheckVersion CheckVersion = nullptr;
    TUpdate Update = nullptr;
    TDownloadCallback DownloadCallback = nullptr;
};

} // namespace mendra_test
