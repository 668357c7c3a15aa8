/*
 * Brings the process up in the order locale, arguments, init hooks, and takes it down with the
 * finalize hooks and then the locale. A hook has to be registered before the call that walks its
 * list.
 */
#include "base/core/BaseLibrary.h"

#include "base/text/LocaleUtil.h"

#include <vector>

namespace {
std::vector<std::string> g_args;
// A local static is built on first use, so registration from another source file's static
// initialisation finds a live list.
std::vector<BaseLibraryHook>& InitHooks()
{
    static std::vector<BaseLibraryHook> hooks;
    return hooks;
}
std::vector<BaseLibraryHook>& FinalizeHooks()
{
    static std::vector<BaseLibraryHook> hooks;
    return hooks;
}
} // namespace

void BaseLibraryInit(int argc, char** argv)
{
    // The fixed locale comes before anything else.
    InitFixedLocale();
    // A zero or negative argc gives an empty range.
    g_args.assign(argv, argv + (argc > 0 ? argc : 0));
    for (BaseLibraryHook h : InitHooks())
        h();
}

void BaseLibraryFinalize()
{
    auto& hooks = FinalizeHooks();
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        (*it)();
    FinalizeFixedLocale();
}

bool RegisterBaseLibraryFinalizeHook(BaseLibraryHook hook)
{
    FinalizeHooks().push_back(hook);
    return true;
}

const std::vector<std::string>& BaseLibraryArgs()
{
    return g_args;
}

bool RegisterBaseLibraryInitHook(BaseLibraryHook hook)
{
    InitHooks().push_back(hook);
    return true;
}
