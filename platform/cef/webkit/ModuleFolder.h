// The folder of the loaded module (library or extension) that holds a code
// address, from the dynamic loader: its path up to and with the last slash;
// empty when the loader does not know it. Header-only: the backend and the
// web-process extension are modules of their own.
#pragma once

#include <dlfcn.h>

#include <string>

namespace cefstub::webkit {

inline std::string ModuleFolderOf(const void* address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return {};
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace cefstub::webkit
