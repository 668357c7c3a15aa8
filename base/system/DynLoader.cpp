/*
 * Settles the library's file name at construction, opens it on Load and resolves names through the
 * handle; failed_ carries the outcome of the look-ups to destruction, which decides whether to
 * unload.
 */
#include "base/system/DynLoader.h"

#include "base/debug/BaseDebug.h"
#include "base/io/PathUtil.h"
#include "base/text/Utf.h"

namespace {

// Every failure of the loader is an Error line of the process log.
void LogLoaderError(const UnicodeString& text)
{
    LogError(GlobalLogger.load(), text);
}

} // namespace

TDynLoader::TDynLoader(const TUnicodeFileName& path, const TUnicodeFileName& defaultName, bool pathIsFolder)
{
    // An empty path wins even when pathIsFolder is set.
    if (path.empty())
        fileName_ = defaultName;
    else if (pathIsFolder)
        fileName_ = IncludeTrailingPathDelimiter(path) + defaultName;
    else
        fileName_ = path;
}

bool TDynLoader::Load(uint32_t flags, bool quiet)
{
    if (handle_)
        return true;
    handle_ = LoadSharedLibrary(fileName_, flags);
    if (handle_)
        return true;
    if (!quiet)
        LogLoaderError(u"Unable to load " + fileName_);
    return false;
}

void* TDynLoader::GetProc(const RawByteString& name, bool quiet)
{
    if (!handle_) {
        LogLoaderError(u"Unloaded " + fileName_);
        failed_ = true;
        return nullptr;
    }
    void* proc = GetLibProc(handle_, name.c_str());
    // A quiet miss leaves failed_ clear, so probing for an optional entry point does not cause an
    // unload.
    if (!proc && !quiet) {
        LogLoaderError(u"Unable to resolve " + Utf8ToStr(name) + u" from " + fileName_);
        failed_ = true;
    }
    return proc;
}

void TDynLoader::BeforeDestruction()
{
    // failed_ is never reset: a look-up made before a successful Load still unloads the library
    // here.
    if (failed_ && handle_) {
        UnloadSharedLibrary(handle_);
        handle_ = nullptr;
    }
}
