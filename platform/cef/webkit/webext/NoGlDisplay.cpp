#include "NoGlDisplay.h"

#include <dlfcn.h>
#include <glib.h>
#include <unistd.h>

#include <string>

namespace cefstub::webext {

namespace {

// The folder holding this extension's folder, with its slash; empty when
// unknown.
std::string ParentFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&UseNoGlDisplay), &info) || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    for (int up = 0; up < 2; ++up) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return {};
        path.resize(slash);
    }
    return path + "/";
}

} // namespace

void UseNoGlDisplay()
{
    if (g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES") || g_getenv("__EGL_VENDOR_LIBRARY_DIRS"))
        return;
    const std::string file = ParentFolder() + "cefstub-egl.json";
    if (file.size() > 1 && file.front() == '/' && access(file.c_str(), R_OK) == 0)
        g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", file.c_str(), TRUE);
}

} // namespace cefstub::webext
