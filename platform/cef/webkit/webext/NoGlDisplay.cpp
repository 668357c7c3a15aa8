/*
 * Hands libglvnd the vendor file one folder above this module through the process's environment,
 * unless vendors are already named there or the file cannot be read.
 */
#include "NoGlDisplay.h"
#include "platform/cef/webkit/ModuleFolder.h"

#include <glib.h>
#include <unistd.h>

#include <string>

namespace cefstub::webext {

void UseNoGlDisplay()
{
    if (g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES") || g_getenv("__EGL_VENDOR_LIBRARY_DIRS"))
        return;
    // This extension's folder is "webext" beside the vendor's file.
    const std::string folder =
        cefstub::webkit::ModuleFolderOf(reinterpret_cast<const void*>(&UseNoGlDisplay));
    if (folder.empty() || folder.front() != '/')
        return;
    // No separator is added, so the folder has to end in a slash: "/a/webext/" gives
    // "/a/webext/../cefstub-egl.json".
    const std::string file = folder + "../cefstub-egl.json";
    if (access(file.c_str(), R_OK) == 0)
        g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", file.c_str(), TRUE);
}

} // namespace cefstub::webext
