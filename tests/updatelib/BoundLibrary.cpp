/*
 * Loads the library at LIBMENDRA_PATH, looks its functions up by name and keeps it loaded until
 * destruction. A failed load or a missing name leaves null pointers instead of throwing, so
 * Bound() has to be asked before a call, and the pointers must not outlive the object.
 */
#include "BoundLibrary.h"

#include <dlfcn.h>

namespace mendra_test {

namespace {

template <typename F> void Bind(void* handle, const char* name, F& out)
{
    out = reinterpret_cast<F>(dlsym(handle, name));
}

} // namespace

BoundLibrary::BoundLibrary()
{
    Handle = dlopen(LIBMENDRA_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!Handle)
        return;
    Bind(Handle, "Start", Start);
    Bind(Handle, "GetAPIVer", GetAPIVer);
    Bind(Handle, "CheckVersion", CheckVersion);
    Bind(Handle, "Update", Update);
    Bind(Handle, "DownloadCallback", DownloadCallback);
}

BoundLibrary::~BoundLibrary()
{
    if (Handle)
        dlclose(Handle);
}

bool BoundLibrary::Bound() const
{
    return Handle && Start && GetAPIVer && CheckVersion && Update && DownloadCallback;
}

} // namespace mendra_test
